/*
 * Feeds synthetic key and pointer events to an X server over one connection that the constructor
 * opens and the destructor closes. Type turns characters into keysym names and hands them to Tap,
 * which goes through Press and Release to Send, where the name becomes a keycode. Without a
 * connection the senders quietly do nothing, so callers check IsOpen first.
 */
#include "tests/common/x_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace kavo::test {
namespace {

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

std::string KeysymOf(char c) {
    switch (c) {
        case ' ': return "space";
        case '.': return "period";
        default: return std::string(1, c);
    }
}

XKeyboard::XKeyboard() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return;
    }
    m_display = display;
    // Auto-repeat is a server-wide setting that outlives this connection, so the old value is kept
    // for the destructor to put back.
    XKeyboardState state{};
    XGetKeyboardControl(display, &state);
    m_autoRepeatWasOn = state.global_auto_repeat == AutoRepeatModeOn;
    XAutoRepeatOff(display);
    XSync(display, False);
}

XKeyboard::~XKeyboard() {
    if (m_display != nullptr) {
        if (m_autoRepeatWasOn) {
            XAutoRepeatOn(AsDisplay(m_display));
        }
        XCloseDisplay(AsDisplay(m_display));
    }
}

void XKeyboard::MovePointer(int x, int y) {
    if (m_display == nullptr) {
        return;
    }
    XTestFakeMotionEvent(AsDisplay(m_display), -1, x, y, CurrentTime);
    XSync(AsDisplay(m_display), False);
}

void XKeyboard::Send(const std::string& key, bool down) {
    if (m_display == nullptr) {
        return;
    }
    Display* display = AsDisplay(m_display);
    const KeySym sym = XStringToKeysym(key.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    // An unknown keysym name, or one that no key of the current layout carries, is dropped without
    // an error.
    if (code == 0) {
        return;
    }
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    // XSync waits until the server has handled the event, so a call returns only after that.
    XSync(display, False);
}

void XKeyboard::Press(const std::string& key) { Send(key, true); }

void XKeyboard::Release(const std::string& key) { Send(key, false); }

void XKeyboard::Tap(const std::string& key) {
    Press(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    Release(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

void XKeyboard::Type(const std::string& text) {
    for (const char c : text) {
        Tap(KeysymOf(c));
    }
}

}  // namespace kavo::test
