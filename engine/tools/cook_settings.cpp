/*
 * Holds the settings object shared by the whole process and turns a comma list of format names
 * into bits; the parser writes only the caller's mask, not the shared settings.
 */
#include "engine/tools/cook_settings.h"

#include <cctype>
#include <string>

namespace kavo::tools {

CookSettings& GetCookSettings() {
    static CookSettings settings;
    return settings;
}

bool ParseCookTextureFormats(std::string_view text, std::uint32_t& mask) {
    std::uint32_t result = 0;
    std::size_t start = 0;
    // With <=, text that is empty or ends in a comma gets one last pass with an empty item, which
    // adds nothing.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        std::string item;
        for (char c : text.substr(start, comma - start)) {
            if (!std::isspace(static_cast<unsigned char>(c))) {
                item.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        if (item == "bc7") {
            result |= kCookBC7;
        } else if (item == "astc") {
            result |= kCookASTC;
        } else if (item == "etc2") {
            result |= kCookETC2;
        } else if (item == "all") {
            result |= kCookBC7 | kCookASTC | kCookETC2;
        } else if (item == "default") {
            result |= kCookBC7 | kCookASTC;
        } else if (item != "none" && !item.empty()) {
            return false;
        }
        start = comma + 1;
    }
    // Written only once every item was accepted: "BC7, none, etc2" gives 1 | 4 = 5, since "none"
    // neither adds nor clears bits.
    mask = result & 7u;
    return true;
}

}  // namespace kavo::tools
