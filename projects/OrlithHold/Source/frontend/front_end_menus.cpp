// The front end's eight menus: what each shows and what each row does. The
// rows only call the module's flows (front_end_flows.cpp); the screen
// manager owns the menus once registered.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/screens/screen_manager.h"
#include "projects/OrlithHold/Source/frontend/menu_ids.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"

namespace orlith {

namespace {

using kavo::screens::MenuScreen;

constexpr float kMenuBackdrop = 0.55f;
constexpr float kPauseBackdrop = 0.6f;
constexpr float kPageBackdrop = 0.85f;

const std::vector<std::string> kTitleHowToPlay = {
    "Hold orliths to charge your team's spire. A full spire wins;",
    "when the clock runs out, the higher spire wins.",
    "Stand on a orlith to capture it. Rivals on it too: contested.",
    "",
    "WASD move    Mouse look    Space jump (twice to double-jump)",
    "Shift dash    Left mouse pulse: knock rivals back",
    "Knock a rival off the ruins for a ring-out.",
    "Tab shows the roster    Esc pauses",
};

const std::vector<std::string> kPauseHowToPlay = {
    "WASD move    Mouse look    Space jump (twice to double-jump)",
    "Shift dash    Left mouse pulse: knock rivals back",
    "Hold orliths to charge your spire; knock rivals off for ring-outs.",
    "Tab shows the roster",
};

const std::vector<std::string> kCredits = {
    "ORLITH HOLD",
    "A sample game of KavoEngine",
    "",
    "Code, models, music and sound: generated for this sample",
    "(see Art/make_models.py and Art/make_audio.py)",
    "",
    "Made with KavoEngine, a C++20 game engine on Vulkan",
};

// Values other than 0 and 2, including any outside 0..2, read as "Normal", so a difficulty always
// has a name.
const char* DifficultyName(std::int32_t difficulty) {
    switch (difficulty) {
        case 0:
            return "Easy";
        case 2:
            return "Hard";
        default:
            return "Normal";
    }
}

// A volume as the settings show it: whole percent, rounded to nearest.
std::string VolumeText(float volume) { return std::to_string(static_cast<int>(volume * 100.0f + 0.5f)) + "%"; }

// Moves the value by whole steps in the given direction and stops at the range's ends instead of
// wrapping. A volume of 0.95 stepped up by 0.1 becomes 1.0, and stepping down from there gives
// 0.9.
float Step(float value, float step, std::int32_t direction, float low, float high) {
    return std::clamp(value + step * static_cast<float>(direction), low, high);
}

// The raw pointer is taken before the menu moves into the screen manager, because the unique_ptr
// is empty afterwards. Callers get a non-owning pointer that is good only as long as the manager
// keeps the screen.
MenuScreen* Register(kavo::screens::ScreenManager& screens, std::uint8_t id, const char* title, float backdrop) {
    auto menu = std::make_unique<MenuScreen>(id, title, backdrop);
    MenuScreen* raw = menu.get();
    screens.RegisterScreen(std::move(menu));
    return raw;
}

}  // namespace

const char* DifficultyLabel(std::int32_t difficulty) { return DifficultyName(difficulty); }

// Registers each menu first and then fills it, since the Build methods write through the member
// pointers set here. Texts are mostly handed over as callbacks, so rows and status lines follow
// the module's state without a rebuild; only the join menu is rebuilt.
void OrlithHold::SetupMenus() {
    kavo::screens::ScreenManager* screens = m_context.screens;
    if (screens == nullptr) {
        return;
    }
    // Comes before BuildTitleMenu, which tests the official server's address once to decide
    // whether the Play Online row exists.
    LoadOnlineConfig();
    m_titleMenu = Register(*screens, kTitleMenuId, "ORLITH HOLD", kMenuBackdrop);
    BuildTitleMenu();
    m_playMenu = Register(*screens, kPlayMenuId, "PLAY VS BOTS", kMenuBackdrop);
    BuildPlayMenu();
    // Only the back action is set here. The rows come from RebuildJoinMenu, which the title's Join
    // Game row calls before showing the menu.
    m_joinMenu = Register(*screens, kJoinMenuId, "JOIN GAME", kMenuBackdrop);
    m_joinMenu->SetOnBack([this] { SwitchScreen(kTitleMenuId); });

    m_joiningMenu = Register(*screens, kJoiningMenuId, "JOINING", kMenuBackdrop);
    // The text is made anew on each call, so it follows m_joinLabel and m_joinTimer. snprintf cuts
    // it at 159 characters, so a very long label costs the end of the line, not memory past the
    // buffer.
    m_joiningMenu->SetStatus([this] {
        char text[160];
        std::snprintf(text, sizeof(text), "Connecting to %s ...  %.0f s", m_joinLabel.c_str(),
                      static_cast<double>(m_joinTimer));
        return std::string(text);
    });
    m_joiningMenu->AddItem("Cancel", [this] { EndJoin("Cancelled"); });
    // Going back must end the join attempt just as the Cancel row does; merely changing the screen
    // would leave the attempt running.
    m_joiningMenu->SetOnBack([this] { EndJoin("Cancelled"); });

    m_pauseMenu = Register(*screens, kPauseMenuId, "PAUSED", kPauseBackdrop);
    BuildPauseMenu();
    m_settingsMenu = Register(*screens, kSettingsMenuId, "SETTINGS", kPageBackdrop);
    BuildSettingsMenu();

    // One menu serves both How to Play pages and the credits, so its title stays empty until
    // ShowInfoScreen fills it. It is pushed over the menu that opened it, and popping returns
    // there, be it title or pause.
    m_infoMenu = Register(*screens, kInfoMenuId, "", kPageBackdrop);
    m_infoMenu->AddItem("Back", [this] { m_context.screens->PopScreen(); });
    m_infoMenu->SetOnBack([this] { m_context.screens->PopScreen(); });

    // ShowResult supplies the title and m_resultLine before it pushes this menu; the status
    // callback reads the line from the member.
    m_resultMenu = Register(*screens, kResultMenuId, "", kMenuBackdrop);
    m_resultMenu->SetStatus([this] { return m_resultLine; });
    m_resultMenu->AddItem("Play Again", [this] { StartOfflineMatch(); });
    m_resultMenu->AddItem("Main Menu", [this] { EnterTitle(""); });

    for (MenuScreen* menu : {m_titleMenu, m_playMenu, m_joinMenu, m_joiningMenu, m_pauseMenu, m_settingsMenu,
                             m_infoMenu, m_resultMenu}) {
        SetMenuSounds(*menu);
    }
}

void OrlithHold::SetMenuSounds(MenuScreen& menu) {
    menu.SetSounds([this] { PlayUiSound("ui_move", 0.35f); }, [this] { PlayUiSound("ui_select", 0.5f); });
}

void OrlithHold::BuildTitleMenu() {
    m_titleMenu->SetStatus([this] { return m_titleStatus; });
    // Without an official address the row is left out altogether. The action reads m_official when
    // chosen, not when the row is built.
    if (!m_official.address.empty()) {
        m_titleMenu->AddItem("Play Online", [this] { Join(m_official.address, m_official.key, m_official.name); });
    }
    m_titleMenu->AddItem("Play vs Bots", [this] { SwitchScreen(kPlayMenuId); });
    // Drops the message of an earlier attempt so the menu opens with its editing hint, and
    // rebuilds the rows first so that the recent servers match the profile.
    m_titleMenu->AddItem("Join Game", [this] {
        m_joinStatus.clear();
        RebuildJoinMenu();
        SwitchScreen(kJoinMenuId);
    });
    m_titleMenu->AddItem("How to Play", [this] { ShowInfoScreen("HOW TO PLAY", kTitleHowToPlay); });
    // Pushed, not switched to, because the settings are shared with the pause menu and their Back
    // row pops to whichever menu opened them.
    m_titleMenu->AddItem("Settings", [this] { m_context.screens->PushScreen(kSettingsMenuId); });
    m_titleMenu->AddItem("Credits", [this] { ShowInfoScreen("CREDITS", kCredits); });
    m_titleMenu->AddItem("Quit", [this] {
        // The host may leave this callback unset; the row then does nothing.
        if (m_context.requestQuit) {
            m_context.requestQuit(0);
        }
    });
}

void OrlithHold::BuildPlayMenu() {
    m_playMenu->SetStatus([] { return std::string("You and three bots against four bots"); });
    // Shared by the Back row and the back action, so the chosen difficulty and length are saved
    // whichever way the player leaves.
    const auto leave = [this] {
        SaveProfile();
        SwitchScreen(kTitleMenuId);
    };
    m_playMenu->SetOnBack(leave);
    // Wraps around the three difficulties. The added 3 keeps the sum from going negative: left
    // from Easy is (0 - 1 + 3) % 3 = 2, Hard, and right from Hard is (2 + 1 + 3) % 3 = 0, Easy.
    m_playMenu->AddOption(
        "Difficulty", [this] { return std::string(DifficultyName(m_profile.difficulty)); },
        [this](std::int32_t direction) { m_profile.difficulty = (m_profile.difficulty + direction + 3) % 3; });
    // Unlike the difficulty this stops at its ends: 2 minutes stepped down stays 2, and 15 stepped
    // up stays 15.
    m_playMenu->AddOption(
        "Match Length", [this] { return std::to_string(m_profile.matchMinutes) + " min"; },
        [this](std::int32_t direction) { m_profile.matchMinutes = std::clamp(m_profile.matchMinutes + direction, 2, 15); });
    m_playMenu->AddItem("Start", [this] {
        SaveProfile();
        StartOfflineMatch();
    });
    m_playMenu->AddItem("Back", leave);
}

void OrlithHold::BuildPauseMenu() {
    // One pause menu serves both roles, so the role is read on each call: opening the menu does
    // not halt a match for a client.
    m_pauseMenu->SetStatus([this] {
        return std::string(m_role == GameRole::Client ? "Online: the match goes on while this menu is open"
                                                      : "The match is paused");
    });
    // Both the Resume row and the back action run this. It acts only in the Paused state, so a
    // call in another state cannot bring up the HUD or capture the mouse.
    const auto resume = [this] {
        if (m_state != FrontEndState::Paused) {
            return;
        }
        m_state = FrontEndState::InMatch;
        SwitchScreen(kavo::screens::kHudScreenId);
        SetMouseCaptured(true);
    };
    m_pauseMenu->SetOnBack(resume);
    m_pauseMenu->AddItem("Resume", resume);
    m_pauseMenu->AddItem("How to Play", [this] { ShowInfoScreen("HOW TO PLAY", kPauseHowToPlay); });
    m_pauseMenu->AddItem("Settings", [this] { m_context.screens->PushScreen(kSettingsMenuId); });
    m_pauseMenu->AddItem("Leave Match", [this] {
        kavo::core::Log(kavo::core::LogLevel::Info, "App", "Orlith Hold: left the match");
        EnterTitle("");
    });
    m_pauseMenu->AddItem("Quit to Desktop", [this] {
        if (m_context.requestQuit) {
            m_context.requestQuit(0);
        }
    });
}

void OrlithHold::BuildSettingsMenu() {
    // The rows' callbacks outlive this function, but the reference they capture names the module's
    // own m_profile, not a local, so it holds as long as the module does.
    Profile& p = m_profile;
    // Builds one volume row for whichever profile field it is given. The inner callbacks copy the
    // member pointer because this helper's parameters are gone when they run. Steps of 0.1 collect
    // small float errors, which VolumeText's rounding hides: 0.70000005 still reads "70%".
    const auto volume = [this](const char* label, float Profile::*field) {
        m_settingsMenu->AddOption(
            label, [this, field] { return VolumeText(m_profile.*field); },
            [this, field](std::int32_t direction) {
                m_profile.*field = Step(m_profile.*field, 0.1f, direction, 0.0f, 1.0f);
                ApplySettings();
            });
    };
    volume("Master Volume", &Profile::masterVolume);
    volume("Music", &Profile::musicVolume);
    volume("Effects", &Profile::effectsVolume);
    // Runs from 0.25 to 3.0 in quarters, so one step up from 1.0 shows "1.25x".
    m_settingsMenu->AddOption(
        "Mouse Sensitivity",
        [&p] {
            char text[32];
            std::snprintf(text, sizeof(text), "%.2fx", static_cast<double>(p.mouseSensitivity));
            return std::string(text);
        },
        // Read live by the camera: nothing to apply.
        [&p](std::int32_t direction) { p.mouseSensitivity = Step(p.mouseSensitivity, 0.25f, direction, 0.25f, 3.0f); });
    // A two-way choice, so the direction is ignored and either one flips it.
    m_settingsMenu->AddOption(
        "Invert Look", [&p] { return std::string(p.invertY ? "On" : "Off"); },
        [&p](std::int32_t) { p.invertY = !p.invertY; });
    // Steps by 5 between 55 and 100. The label drops any fraction, so a stored 72.5 shows as 72.
    m_settingsMenu->AddOption(
        "Field of View", [&p] { return std::to_string(static_cast<int>(p.fieldOfView)); },
        [this, &p](std::int32_t direction) {
            p.fieldOfView = Step(p.fieldOfView, 5.0f, direction, 55.0f, 100.0f);
            ApplySettings();
        });
    m_settingsMenu->AddOption(
        "Display", [&p] { return std::string(p.fullscreen ? "Fullscreen" : "Windowed"); },
        [this, &p](std::int32_t) {
            p.fullscreen = !p.fullscreen;
            ApplySettings();
        });
    // Used by the Back row and the back action alike, so either way out saves the profile before
    // returning to the menu below.
    const auto back = [this] {
        SaveProfile();
        m_context.screens->PopScreen();
    };
    m_settingsMenu->AddItem("Back", back);
    m_settingsMenu->SetOnBack(back);
}

// Throws away the rows and makes them again, because the number of recent servers can differ from
// one opening to the next. Everything Clear removes must be set again here.
void OrlithHold::RebuildJoinMenu() {
    if (m_joinMenu == nullptr) {
        return;
    }
    m_joinMenu->Clear();
    SetMenuSounds(*m_joinMenu);
    // Clear drops the back action with the rows, so every rebuild sets it again.
    m_joinMenu->SetOnBack([this] { SwitchScreen(kTitleMenuId); });
    // The typing hint comes first, then the message in m_joinStatus, and the general hint only
    // when there is none.
    m_joinMenu->SetStatus([this] {
        if (m_editingField != EditField::None) {
            return std::string("Type, then Enter to finish");
        }
        return m_joinStatus.empty() ? std::string("Enter on a field to edit it") : m_joinStatus;
    });
    // The underscore stands in for a cursor while the name is being edited. A step in either
    // direction starts the editing.
    m_joinMenu->AddOption(
        "Name", [this] { return m_profile.name + (m_editingField == EditField::Name ? "_" : ""); },
        [this](std::int32_t) { StartEditing(EditField::Name); });
    // The editing test comes first so that an empty field being typed into shows "_" and not the
    // placeholder. The placeholder is display text only; m_serverText stays empty.
    m_joinMenu->AddOption(
        "Server",
        [this] {
            if (m_editingField == EditField::Server) {
                return m_serverText + "_";
            }
            return m_serverText.empty() ? std::string("host or IP[:port]") : m_serverText;
        },
        [this](std::int32_t) { StartEditing(EditField::Server); });
    m_joinMenu->AddItem("Connect", [this] { Join(m_serverText, "", ""); });
    for (const std::string& server : m_profile.recentServers) {
        // Captures a copy of the address, since the loop's reference points into the profile's
        // list, which may change while the row exists. Choosing the row also puts the address in
        // the Server field.
        m_joinMenu->AddItem("Recent: " + server, [this, server] {
            m_serverText = server;
            Join(server, "", "");
        });
    }
    m_joinMenu->AddItem("Back", [this] { SwitchScreen(kTitleMenuId); });
}

// Takes the lines by value, so the constant pages are copied and stay intact when the copy is
// moved into the menu. Title and lines are set before the push, so the page never opens with the
// previous text.
void OrlithHold::ShowInfoScreen(const std::string& title, std::vector<std::string> lines) {
    if (m_infoMenu == nullptr) {
        return;
    }
    m_infoMenu->title = title;
    m_infoMenu->SetInfo(std::move(lines));
    m_context.screens->PushScreen(kInfoMenuId);
}

}  // namespace orlith
