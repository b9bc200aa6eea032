#pragma once

#include <string>

namespace kavo::test {

/// Key presses and pointer moves sent to the X display of the test (DISPLAY)
/// through the XTest extension, as a person at the keyboard makes them: they
/// reach whichever window has the focus. Keys are X keysym names ("grave",
/// "Return", "BackSpace", "a"). While one exists, the display's key
/// auto-repeat is off, so a held key stays one press however long it is held
/// (by this object or by another program such as xdotool).
class XKeyboard {
public:
    XKeyboard();
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    /// False when the display or its XTest extension is missing.
    [[nodiscard]] bool IsOpen() const { return m_display != nullptr; }

    void MovePointer(int x, int y);
    void Press(const std::string& key);
    void Release(const std::string& key);
    /// Press and release at once.
    void Tap(const std::string& key);
    /// Taps the key of every character (letters, digits, space, '.').
    void Type(const std::string& text);

private:
    void Send(const std::string& key, bool down);

    void* m_display = nullptr;  // Display*
    bool m_autoRepeatWasOn = false;
};

/// The keysym name of a character XKeyboard::Type and xdotool understand.
[[nodiscard]] std::string KeysymOf(char c);

}  // namespace kavo::test
