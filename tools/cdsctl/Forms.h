#pragma once

// cdsctl speaks the card's forms (cardforms/) as its own: its parts name them (the errors, the
// times, the JSON vocabulary) without the library's prefix.
namespace cardforms {}

namespace cdsctl {
using namespace cardforms;
} // namespace cdsctl
