#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace cardforms {

// What readJsonTree refuses as it reads, beyond JSON's own syntax.
struct JsonTreeLimits {
    // An array with more elements stops the reading there; `tooManyElements` says why.
    std::size_t maxArrayElements = std::numeric_limits<std::size_t>::max();
    std::string tooManyElements;
};

// A fault of JSON text: where it is (a path as jsonMember and jsonElement make it, empty for the
// text as a whole) and what it is.
class JsonTreeError : public std::runtime_error {
public:
    JsonTreeError(std::string path, const std::string& what)
        : std::runtime_error(what), mPath(std::move(path)) {}
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// What one read did, for tests that check its work rather than time it.
struct JsonTreeWork {
    std::size_t values = 0; // values taken into the tree, containers included
};

// The text as a tree that keeps members in the order written, built in time linear in the
// text's size (nlohmann's own ordered parse searches each object for every key it adds, and its
// parse with a callback scans each array again at the end of every object in it). Refuses, with
// the path: a syntax error or a number beyond a double, a key given twice in one object (one of
// them would be dropped unseen), and an array longer than the limit, before reading further.
nlohmann::ordered_json readJsonTree(const std::string& text, const JsonTreeLimits& limits = {},
                                    JsonTreeWork* work = nullptr);

// Path steps as in "schedule_service.battery_test[0]": a name that is not a plain identifier is
// quoted (ASCII-escaped and cut short, so that a long one cannot flood a message).
std::string jsonMember(const std::string& path, const std::string& name);
std::string jsonElement(const std::string& path, std::size_t index);

} // namespace cardforms
