#include "cardforms/JsonTree.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace cardforms {
namespace {

using json = nlohmann::ordered_json;

// Long input quoted back in a path is cut short.
std::string excerpt(std::string text, std::size_t limit = 60) {
    if (text.size() > limit) {
        text.resize(limit - 3);
        text += "...";
    }
    return text;
}

// nlohmann's SAX interface, building the tree as its own DOM parser does, with the checks that
// readJsonTree promises.
class TreeBuilder {
public:
    TreeBuilder(json& root, const JsonTreeLimits& limits, JsonTreeWork& work)
        : mRoot(root), mLimits(limits), mWork(work) {}

    bool null() { return add(nullptr) != nullptr; }
    bool boolean(bool value) { return add(value) != nullptr; }
    bool number_integer(json::number_integer_t value) { return add(value) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) { return add(value) != nullptr; }
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
        return add(value) != nullptr;
    }
    bool string(json::string_t& value) { return add(std::move(value)) != nullptr; }
    bool binary(json::binary_t& value) { return add(json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t /*size*/) {
        mOpen.push_back({add(json::object()), {}, {}, nullptr});
        return true;
    }

    bool key(json::string_t& name) {
        Open& object = mOpen.back();
        object.key = name;
        if (!object.keys.insert(name).second) {
            throw JsonTreeError(path(), "the key appears twice in one object");
        }
        // Known to be new: appended without the ordered map's search for an equal key.
        auto& members =
            static_cast<json::object_t::Container&>(*object.value->get_ptr<json::object_t*>());
        members.emplace_back(std::move(name), nullptr);
        object.member = &members.back().second;
        return true;
    }

    bool end_object() {
        mOpen.pop_back();
        return true;
    }

    bool start_array(std::size_t /*size*/) {
        mOpen.push_back({add(json::array()), {}, {}, nullptr});
        return true;
    }

    bool end_array() {
        mOpen.pop_back();
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const Exception& error) {
        // Drop the "[json.exception.parse_error.101] " tag; the rest says where and what. A
        // number quoted back can be as long as the input.
        std::string message = error.what();
        if (const auto tag = message.find("] "); tag != std::string::npos) {
            message.erase(0, tag + 2);
        }
        throw JsonTreeError("", excerpt(message, 200));
    }

private:
    struct Open {
        json* value;
        std::unordered_set<std::string> keys; // in an object: every key so far
        std::string key;                      // in an object: the member being read
        json* member;                         // in an object: where that member's value goes
    };

    // Puts a value where the reading is; returns it, for a container about to be filled. A
    // container's place stays put while it is open: its parent grows only once it is closed.
    json* add(json&& value) {
        json* parent = mOpen.empty() ? nullptr : mOpen.back().value;
        if (parent != nullptr && parent->is_array() && parent->size() == mLimits.maxArrayElements) {
            throw JsonTreeError(path(), "more than " + std::to_string(mLimits.maxArrayElements) +
                                            " elements: " + mLimits.tooManyElements);
        }
        ++mWork.values;
        if (parent == nullptr) {
            mRoot = std::move(value);
            return &mRoot;
        }
        if (parent->is_object()) {
            *mOpen.back().member = std::move(value);
            return mOpen.back().member;
        }
        auto& elements = *parent->get_ptr<json::array_t*>();
        elements.push_back(std::move(value));
        return &elements.back();
    }

    // Where the reading is; only built for a refusal.
    std::string path() const {
        std::string path;
        for (std::size_t i = 0; i < mOpen.size(); ++i) {
            const Open& open = mOpen[i];
            if (open.value->is_object()) {
                path = jsonMember(path, open.key);
            } else if (i + 1 < mOpen.size()) { // the element being read, its last
                path = jsonElement(path, open.value->get_ptr<const json::array_t*>()->size() - 1);
            }
        }
        return path;
    }

    json& mRoot;
    const JsonTreeLimits& mLimits;
    JsonTreeWork& mWork;
    std::vector<Open> mOpen;
};

} // namespace

json readJsonTree(const std::string& text, const JsonTreeLimits& limits, JsonTreeWork* work) {
    JsonTreeWork ignored;
    json root;
    TreeBuilder builder(root, limits, work != nullptr ? *work : ignored);
    json::sax_parse(text, &builder, json::input_format_t::json, true, false);
    return root;
}

std::string jsonMember(const std::string& path, const std::string& name) {
    const bool plain =
        !name.empty() && name.size() <= 60 &&
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
            std::string::npos;
    if (!plain) {
        return path + "[" +
               excerpt(json(name).dump(-1, ' ', true, json::error_handler_t::replace)) + "]";
    }
    return path.empty() ? name : path + "." + name;
}

std::string jsonElement(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

} // namespace cardforms
