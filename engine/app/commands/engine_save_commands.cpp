// Save and load from the console and from the save/load screen: thin
// bindings over the save system. Screen slot i is the save named "slot<i>".
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/diagnostics/telemetry.h"
#include "engine/scene/save_system.h"
#include "engine/ui/screens/save_load_screen.h"
#include "engine/ui/screens/screen_manager.h"

namespace kavo::app {
namespace {

// Connects the save system to two front ends, the console commands and the save/load screen, and
// turns its outcomes into text. Console commands reply on success and failure alike, while the
// screen callbacks return an empty notice on success. Saving and loading first ask SaveRefusal,
// through which the running game module can veto both; listing and deleting do not. Both front
// ends work on the same saves, so a console save named "slot0" shows up as the screen's Slot 1.
// The screen has to be registered with the screen manager before InstallSaveLoadCallbacks runs, or
// no callbacks are set.
constexpr std::int32_t kScreenSlotCount = 8;

// Save names count from 0 while the labels shown to the player count from 1: slot 2 is stored as
// "slot2" and displayed as "Slot 3". Changing this format would detach the screen from saves
// already written.
std::string SlotSaveName(std::int32_t slot) { return "slot" + std::to_string(slot); }

// What the screen shows under its title when an action failed; empty when
// it succeeded.
std::string ScreenNotice(const char* action, std::int32_t slot, const scene::SaveOutcome& outcome) {
    // The outcome converts to true on success, and the empty string is what tells the screen there
    // is nothing to report.
    if (outcome) {
        return {};
    }
    return fmt::format("Could not {} Slot {}: {}", action, slot + 1, outcome.Describe());
}

// A save time as local "%Y-%m-%d %H:%M"; empty when it cannot be converted.
std::string FormatSaveTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r fills the caller's struct rather than a shared static one, and returns null when
    // the time has no calendar form.
    if (localtime_r(&t, &local) == nullptr) {
        return {};
    }
    char text[32] = {};
    // A four-digit year takes 16 characters, well within the buffer. strftime returns 0 if the
    // text does not fit, which would make the result empty.
    const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

// The eight screen slots, marked from the save system's list.
std::vector<screens::SaveLoadSlot> ListScreenSlots() {
    // The list is fetched once per call and searched for each slot, so all slots reflect the same
    // snapshot. Saves under other names, such as those made by the console command, match no slot
    // and are left out.
    const std::vector<scene::SaveListing> saves = scene::SaveSystem::Get().ListSaves();
    std::vector<screens::SaveLoadSlot> slots;
    for (std::int32_t i = 0; i < kScreenSlotCount; ++i) {
        screens::SaveLoadSlot slot;
        slot.label = fmt::format("Slot {}", i + 1);
        const std::string name = SlotSaveName(i);
        for (const scene::SaveListing& save : saves) {
            // Needs an exact match: "slot1" does not pick up a save called "slot10". Slots without
            // a match keep only their label.
            if (name == save.name) {
                slot.used = true;
                slot.scene = "Saved game";
                slot.time = FormatSaveTime(save.timestamp);
                break;
            }
        }
        slots.push_back(std::move(slot));
    }
    return slots;
}

}  // namespace

// Save and load check the world, then the argument, then SaveRefusal, so the save system is not
// touched until all three pass. The listing and deleting commands need no world and capture
// nothing from the engine.
void Engine::RegisterSaveCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("save", "Save the current world to a slot. Usage: save <slot>",
                            [this](const core::ConsoleArgs& args) -> std::string {
                                if (!m_world) {
                                    return "no ECS world";
                                }
                                if (args.empty()) {
                                    return "usage: save <slot>";
                                }
                                // An empty refusal means the save may go ahead; otherwise its text
                                // is the reply.
                                if (std::string refusal = SaveRefusal(false); !refusal.empty()) {
                                    return refusal;
                                }
                                // The count is what the file holds: transient entities are never written.
                                m_lastSaveEntityCount = 0;
                                // The save runs between clearing the count and reading it for the
                                // reply, so the number reported cannot be left over from an
                                // earlier save.
                                const scene::SaveOutcome saved = scene::SaveSystem::Get().Save(*m_world, args[0]);
                                // The specific failures come before the general test below, which
                                // would otherwise swallow them. The limit is in bytes, so a name
                                // with multi-byte characters reaches it with fewer characters.
                                if (saved.failure == scene::SaveFailure::NameTooLong) {
                                    return fmt::format("save failed: name too long ({} bytes, at most {})",
                                                       args[0].size(), scene::SaveSystem::kMaxSlotNameBytes);
                                }
                                // A write failure without detail falls through to the plain
                                // message, which avoids a reply ending in an empty reason.
                                if (saved.failure == scene::SaveFailure::WriteFailed && !saved.detail.empty()) {
                                    return "save failed: " + args[0] + ": " + saved.detail;
                                }
                                if (!saved) {
                                    return "save failed: " + args[0];
                                }
                                (void)diagnostics::Telemetry::Get().RecordSaveCommit("named", args[0]);
                                return fmt::format("saved '{}' ({} entities)", args[0], m_lastSaveEntityCount);
                            });
    console.RegisterCommand("load", "Load a save slot, replacing the current world. Usage: load <slot>",
                            [this](const core::ConsoleArgs& args) -> std::string {
                                if (!m_world) {
                                    return "no ECS world";
                                }
                                if (args.empty()) {
                                    return "usage: load <slot>";
                                }
                                // Asked before Load, because loading replaces the contents of the
                                // current world.
                                if (std::string refusal = SaveRefusal(true); !refusal.empty()) {
                                    return refusal;
                                }
                                const scene::SaveOutcome loaded = scene::SaveSystem::Get().Load(*m_world, args[0]);
                                // A missing save gets its own wording, as a mistyped name is the
                                // likely cause; other failures carry the outcome's description.
                                if (loaded.failure == scene::SaveFailure::Missing) {
                                    return "load failed (no such save?): " + args[0];
                                }
                                if (!loaded) {
                                    return fmt::format("load failed ({}): {}", loaded.Describe(), args[0]);
                                }
                                // Counts the entities alive in the world after the load, unlike
                                // the save reply, which uses the count kept for the file.
                                return fmt::format("loaded '{}' ({} entities)", args[0], m_world->GetAliveCount());
                            });
    console.RegisterCommand("saves", "List save slots.", [](const core::ConsoleArgs&) -> std::string {
        const std::vector<scene::SaveListing> saves = scene::SaveSystem::Get().ListSaves();
        if (saves.empty()) {
            return "no saves";
        }
        std::string reply = "save slots:";
        // Each name brings its own leading space, so two saves read "save slots: slot0 test".
        for (const scene::SaveListing& save : saves) {
            reply += ' ';
            reply += save.name;
        }
        return reply;
    });
    console.RegisterCommand("savedel", "Delete a save slot. Usage: savedel <slot>",
                            [](const core::ConsoleArgs& args) -> std::string {
                                if (args.empty()) {
                                    return "usage: savedel <slot>";
                                }
                                const scene::SaveOutcome deleted = scene::SaveSystem::Get().DeleteSave(args[0]);
                                // A save that exists but could not be removed is told apart from
                                // the remaining failures, which are answered as an unknown name.
                                // The detail is preferred, with the general description as
                                // fallback.
                                if (deleted.failure == scene::SaveFailure::DeleteFailed) {
                                    return fmt::format("delete failed: {} ({})", args[0],
                                                       deleted.detail.empty() ? deleted.Describe() : deleted.detail);
                                }
                                if (!deleted) {
                                    return "no such save: " + args[0];
                                }
                                return "deleted '" + args[0] + "'";
                            });
}

// Returns the reason a save or load is refused, or an empty string when it is allowed. Without a
// game module nothing objects. CanSaveState decides both directions; `loading` only selects the
// wording.
std::string Engine::SaveRefusal(bool loading) const {
    if (!m_gameModule || m_gameModule->CanSaveState()) {
        return {};
    }
    return loading ? "load refused: the running game cannot be replaced by a save"
                   : "save refused: the running game cannot be saved";
}

void Engine::RegisterSaveScreenCommand() {
    core::ConsoleSystem::Get().RegisterCommand(
        "screen.saveload", "Open the save/load screen. Usage: screen.saveload [save|load]",
        [this](const core::ConsoleArgs& args) -> std::string {
            if (!m_screens) {
                return "no screen manager (render-test/headless?)";
            }
            // dynamic_cast passes a null pointer through as null, so the single check below covers
            // both an unregistered screen and one of another type.
            auto* screen = dynamic_cast<screens::SaveLoadScreen*>(m_screens->FindScreen(screens::kSaveLoadScreenId));
            if (screen == nullptr) {
                return "no save/load screen registered";
            }
            // Only the exact word "save" selects saving; no argument or any other word opens the
            // screen for loading, the mode that overwrites no file.
            const bool saving = !args.empty() && args[0] == "save";
            // The mode is set before the push, so the screen is already in it when it opens.
            screen->mode = saving ? screens::SaveLoadMode::Save : screens::SaveLoadMode::Load;
            m_screens->PushScreen(screens::kSaveLoadScreenId);
            return fmt::format("opened save/load (mode={})", saving ? "save" : "load");
        });
}

// Hands the screen its slot list and actions. It dereferences m_screens directly, so the screen
// manager must exist by then. The callbacks that capture the engine must not be called after it is
// gone.
void Engine::InstallSaveLoadCallbacks() {
    auto* screen = dynamic_cast<screens::SaveLoadScreen*>(m_screens->FindScreen(screens::kSaveLoadScreenId));
    if (screen == nullptr) {
        return;
    }
    screen->SetSlotProvider(&ListScreenSlots);
    // Gives the screen the refusal text for a mode without attempting the action; an empty string
    // leaves the action open.
    screen->SetActionGate(
        [this](screens::SaveLoadMode mode) { return SaveRefusal(mode == screens::SaveLoadMode::Load); });
    // Each action tells the screen what went wrong, which it shows.
    screen->SetOnSave([this](std::int32_t slot) -> std::string {
        // Checked again when the action runs, apart from the gate. A refusal here returns an empty
        // notice and leaves the save system untouched.
        if (!m_world || !SaveRefusal(false).empty()) {
            return {};
        }
        const std::string name = SlotSaveName(slot);
        const scene::SaveOutcome saved = scene::SaveSystem::Get().Save(*m_world, name);
        // Only a successful save is recorded in telemetry, under the same "named" kind as the
        // console command.
        if (saved) {
            (void)diagnostics::Telemetry::Get().RecordSaveCommit("named", name);
        }
        return ScreenNotice("save to", slot, saved);
    });
    screen->SetOnLoad([this](std::int32_t slot) -> std::string {
        if (!m_world || !SaveRefusal(true).empty()) {
            return {};
        }
        return ScreenNotice("load", slot, scene::SaveSystem::Get().Load(*m_world, SlotSaveName(slot)));
    });
    // Needs neither the world nor SaveRefusal, since deleting leaves the running game as it is.
    screen->SetOnDelete([](std::int32_t slot) {
        return ScreenNotice("delete", slot, scene::SaveSystem::Get().DeleteSave(SlotSaveName(slot)));
    });
    screen->SetOnBack([this] {
        // Tested at call time because this runs from a later screen event, when the manager may no
        // longer be set.
        if (m_screens) {
            m_screens->PopScreen();
        }
    });
}

}  // namespace kavo::app
