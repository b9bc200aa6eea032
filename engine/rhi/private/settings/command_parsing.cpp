/*
 * Turns console words into values and values into reply lines. The number parsers hand the word to
 * the core console readers and write through the output reference only on success, so a caller may
 * preset a default and keep it on failure. The functions share no state and can be called in any
 * order.
 */
#include "engine/rhi/private/settings/command_parsing.h"

#include <cctype>
#include <climits>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "engine/core/console/console_args.h"

namespace kavo::rhi {

bool ParseToggleArgument(const std::string& text) {
    return text != "0";
}

bool IsOffWord(const std::string& text) {
    return text == "off";
}

std::string Reply(std::string_view name, bool value) {
    return fmt::format("{} = {}", name, value ? 1 : 0);
}

std::string Reply(std::string_view name, float value, int decimals) {
    return fmt::format("{} = {:.{}f}", name, value, decimals);
}

std::string Reply(std::string_view name, std::int64_t value) {
    return fmt::format("{} = {}", name, value);
}

std::string ReplyUnsigned(std::string_view name, std::uint64_t value) {
    return fmt::format("{} = {}", name, value);
}

std::string UsageReply(std::string_view name, std::string_view synopsis) {
    return fmt::format("usage: {} {}", name, synopsis);
}

float ClampSetting(float value, float low, float high) {
    // Written as a negated test because any comparison with a NaN is false, so value < low would
    // let it through. With low 0.1, both 0.05 and a NaN give 0.1.
    if (!(value >= low)) {  // also a NaN
        return low;
    }
    return value > high ? high : value;
}

bool ParseFloatWord(const std::string& text, float& value) {
    const std::optional<float> parsed = core::ParseFloatArgument(text);
    if (!parsed) {
        return false;
    }
    value = *parsed;
    return true;
}

bool ParseFloatWordOrNaN(const std::string& text, float& value) {
    std::string_view word = text;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        word.remove_prefix(1);
    }
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    if (word.size() == 3 && lower(word[0]) == 'n' && lower(word[1]) == 'a' && lower(word[2]) == 'n') {
        value = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    // Only the view lost its sign; the full text is parsed, so "-0.5" stays negative.
    return ParseFloatWord(text, value);
}

bool ParseInt32Word(const std::string& text, std::int32_t& value) {
    const std::optional<std::int64_t> parsed = core::ParseIntArgument(text, INT32_MIN, INT32_MAX);
    if (!parsed) {
        return false;
    }
    value = static_cast<std::int32_t>(*parsed);
    return true;
}

bool ParseUnsignedWord(const std::string& text, std::uint64_t& value) {
    const std::optional<std::int64_t> parsed = core::ParseIntArgument(text);
    if (!parsed) {
        return false;
    }
    // "-1" becomes 18446744073709551615 here.
    value = static_cast<std::uint64_t>(*parsed);
    return true;
}

}  // namespace kavo::rhi
