/*
 * Edits a join menu field in place: typed characters are filtered and appended one by one, and
 * backspaces take them off the end.
 */
#include "projects/OrlithHold/Source/frontend/text_entry.h"

#include "projects/OrlithHold/Source/profile/profile.h"

namespace orlith {

namespace {

bool IsServerChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':';
}

}  // namespace

void AppendTypedText(EditField field, std::string& text, std::string_view typed) {
    if (field == EditField::None) {
        return;
    }
    const bool name = field == EditField::Name;
    const std::size_t limit = name ? kMaxTypedName : kMaxTypedServer;
    // The limit is tested for each character, so a 15-character name given "ab" takes the "a" and
    // drops the "b". Refused characters use up no room.
    for (const char c : typed) {
        // Bytes of multi-byte characters are above 127 and never allowed.
        if (text.size() < limit && (name ? IsPlayerNameChar(c) : IsServerChar(c))) {
            text.push_back(c);
        }
    }
}

void ApplyBackspaces(std::string& text, std::int32_t presses) {
    for (std::int32_t i = 0; i < presses && !text.empty(); ++i) {
        text.pop_back();
    }
}

}  // namespace orlith
