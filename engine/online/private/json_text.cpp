#include "engine/online/private/json_text.h"

#include <cstdint>
#include <string>

#include <simdjson.h>

namespace kavo::online {
namespace {

// Answers above this size are rare and parsed by nlohmann directly, so the
// reusable parser never keeps buffers for megabytes of text.
constexpr std::size_t kFastPathMaxBytes = 64 * 1024;

nlohmann::json Convert(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
        case Type::OBJECT: {
            nlohmann::json object = nlohmann::json::object();
            auto& members = object.get_ref<nlohmann::json::object_t&>();
            for (const auto [key, value] : simdjson::dom::object(element)) {
                // A repeated key keeps its last value, as nlohmann does.
                members.insert_or_assign(std::string(key), Convert(value));
            }
            return object;
        }
        case Type::ARRAY: {
            nlohmann::json array = nlohmann::json::array();
            auto& items = array.get_ref<nlohmann::json::array_t&>();
            for (const simdjson::dom::element value : simdjson::dom::array(element)) {
                items.push_back(Convert(value));
            }
            return array;
        }
        case Type::STRING:
            return std::string(std::string_view(element));
        case Type::INT64: {
            // nlohmann keeps every integer written without a minus sign as unsigned.
            const auto value = std::int64_t(element);
            return value >= 0 ? nlohmann::json(static_cast<std::uint64_t>(value)) : nlohmann::json(value);
        }
        case Type::UINT64:
            return std::uint64_t(element);
        case Type::DOUBLE:
            return double(element);
        case Type::BOOL:
            return bool(element);
        case Type::NULL_VALUE:
            break;
    }
    return nullptr;
}

std::optional<nlohmann::json> ParseWithNlohmann(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool JsonNestsDeeperThan(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            if (--depth <= 0) {
                return false;  // the first value closed (or the text is no JSON)
            }
        }
    }
    return false;
}

std::optional<nlohmann::json> ParseJsonText(std::string_view text) {
    // "-0" is the one spelling whose number type simdjson cannot report
    // (nlohmann keeps it signed); such text, and everything simdjson refuses
    // (a byte-order mark, integers beyond 64 bits, which nlohmann reads as
    // doubles), gets nlohmann's own verdict.
    if (text.size() <= kFastPathMaxBytes && text.find("-0") == std::string_view::npos) {
        thread_local simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(text.data(), text.size()).get(root) == simdjson::SUCCESS) {
            return Convert(root);
        }
    }
    return ParseWithNlohmann(text);
}

}  // namespace kavo::online
