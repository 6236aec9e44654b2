#pragma once

#include <stdexcept>
#include <string>

namespace cardforms {

// The faults of input that the forms refuse, each program answering them its own way (cdsctl
// with the exit statuses below).

// The command line does not fit the command: exit status 2 with the usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A missing device, channel or record, or input that does not validate: exit status 1.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// User input quoted back in a message: whole when it is short, else its first 60 characters and
// its length, so that a long argument, path or file value cannot flood the terminal or a log:
//   quoteInput("abc") == "\"abc\"", quoteInput(100000 x) == "\"xxx...xxx...\" (100000 characters)"
std::string quoteInput(const std::string& text);
// The same without the quotes, for input shown bare (an option, a settings key, a path).
std::string showInput(const std::string& text);

} // namespace cardforms
