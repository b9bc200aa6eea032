/*
 * Keeps screens in a map by id and shows them through a stack of plain pointers into that map. A
 * screen is on the stack before its OnEnter runs and still there during its OnExit. Those calls
 * and Update may change the stack themselves, so loops that make them walk a copy, and removal
 * searches by pointer instead of assuming a position.
 */
#include "engine/ui/screens/screen_manager.h"

#include <algorithm>

#include "engine/core/log.h"

namespace kavo::screens {

using core::Log;
using core::LogLevel;

ScreenManager::ScreenManager() = default;

// The stack only points into the registry; screens go without OnExit.
ScreenManager::~ScreenManager() = default;

// Compares pointers without following them, so UpdateScreens can ask about a screen that was
// replaced and destroyed meanwhile.
bool ScreenManager::IsStacked(const Screen* screen) const {
    return std::find(m_stack.begin(), m_stack.end(), screen) != m_stack.end();
}

void ScreenManager::RegisterScreen(std::unique_ptr<Screen> screen) {
    if (!screen) {
        return;
    }
    const std::uint8_t id = screen->GetId();
    Log(LogLevel::Info, "App", "ScreenManager: registering screen id={}", id);
    // Creates an empty entry for a new id. A map reference stays valid when other ids are added,
    // so it holds across the OnExit call below.
    std::unique_ptr<Screen>& slot = m_registry[id];
    if (slot && IsStacked(slot.get())) {
        Log(LogLevel::Warning, "App", "ScreenManager: screen id={} replaced while on the stack; taking it off first",
            id);
        Screen* old = slot.get();
        old->OnExit();
        m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), old), m_stack.end());
    }
    // Destroys the old screen, so its stack entry had to go first. The new one is not stacked
    // until it is pushed or switched to.
    slot = std::move(screen);
}

void ScreenManager::PushScreen(std::uint8_t id) {
    std::uint64_t held = 0;
    Screen* screen = FindScreen(id);
    if (screen == nullptr) {
        // Both kinds of refusal share this throttle, so the count of held back lines can mix them.
        if (m_refusedPushes.Allow(held)) {
            Log(LogLevel::Warning, "App", "ScreenManager::PushScreen: screen id={} not registered{}", id,
                held > 0 ? " (" + std::to_string(held) + " more refusals held back)" : std::string());
        }
        return;
    }
    if (IsStacked(screen)) {
        if (m_refusedPushes.Allow(held)) {
            Log(LogLevel::Warning, "App", "ScreenManager::PushScreen: screen id={} already on stack{}", id,
                held > 0 ? " (" + std::to_string(held) + " more refusals held back)" : std::string());
        }
        return;
    }
    Log(LogLevel::Info, "App", "ScreenManager: pushing screen id={}", id);
    // Stacked before OnEnter, so a screen pushed from within OnEnter lands above this one.
    m_stack.push_back(screen);
    screen->OnEnter();
}

void ScreenManager::PopScreen() {
    if (m_stack.empty()) {
        Log(LogLevel::Warning, "App", "ScreenManager::PopScreen: stack is empty");
        return;
    }
    Screen* top = m_stack.back();
    Log(LogLevel::Info, "App", "ScreenManager: popping screen id={}", top->GetId());
    top->OnExit();
    // OnExit may itself have changed the stack; remove this screen wherever it is.
    m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), top), m_stack.end());
}

void ScreenManager::SwitchTo(std::uint8_t id) {
    Screen* target = FindScreen(id);
    if (target == nullptr) {
        Log(LogLevel::Warning, "App", "ScreenManager::SwitchTo: screen id={} not registered", id);
        return;
    }
    Log(LogLevel::Info, "App", "ScreenManager: switching to screen id={}", id);
    // Copied top first: a stack of A, B, C exits C, B, A. A target that is already stacked is
    // exited too and then entered afresh.
    const std::vector<Screen*> leaving(m_stack.rbegin(), m_stack.rend());
    for (Screen* screen : leaving) {
        screen->OnExit();
    }
    m_stack.clear();
    m_stack.push_back(target);
    target->OnEnter();
}

Screen* ScreenManager::FindScreen(std::uint8_t id) const {
    // A lookup with find adds no empty entry for an unknown id, which GetRegisteredCount would
    // count.
    const auto it = m_registry.find(id);
    return it != m_registry.end() ? it->second.get() : nullptr;
}

void ScreenManager::UpdateScreens(double dt) {
    // A screen's update may push, pop or switch (a splash that finishes, a
    // menu action): walk a copy and skip screens that have left meanwhile.
    const std::vector<Screen*> snapshot(m_stack.rbegin(), m_stack.rend());
    // A screen pushed during this walk is not in the copy and gets its first update in the next
    // call.
    for (Screen* screen : snapshot) {
        if (IsStacked(screen)) {
            screen->Update(dt);
        }
    }
}

void ScreenManager::DrawScreens(ui::DrawList& list) {
    if (m_stack.empty()) {
        return;
    }
    std::size_t first = 0;
    // The test reads i before lowering it, so the unsigned index stops after 0 without wrapping.
    for (std::size_t i = m_stack.size(); i-- > 0;) {
        if (m_stack[i]->IsOpaque()) {
            first = i;
            break;
        }
    }
    // With A, B, C stacked and only B opaque, drawing starts at index 1: B is marked covered, C is
    // not, and A is skipped with its covered flag unchanged.
    for (std::size_t i = first; i < m_stack.size(); ++i) {
        m_stack[i]->covered = i + 1 < m_stack.size();
        m_stack[i]->Draw(list);
    }
}

}  // namespace kavo::screens
