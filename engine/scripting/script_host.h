#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/ecs/entity_id.h"
#include "engine/ui/screens/menu_screen.h"

namespace kavo::scripting {

/// Script menus there may be at once (they take the screen ids 64 to 255).
inline constexpr std::size_t kMaxScriptMenus = 192;
/// Rows and information lines one script menu may hold: every row's value is
/// read and drawn on every frame the menu is shown.
inline constexpr std::size_t kMaxScriptMenuItems = 64;
inline constexpr std::size_t kMaxScriptMenuInfoLines = 16;
/// Bytes of a menu's name; of its title and of each row's label; of its
/// status line, each information line and each row's value. A text given
/// past its cap is an error of kavo.defineMenu; a text a callback returns
/// past it is cut.
inline constexpr std::size_t kMaxScriptMenuNameBytes = 64;
inline constexpr std::size_t kMaxScriptMenuLabelBytes = 256;
inline constexpr std::size_t kMaxScriptMenuTextBytes = 1024;
/// Largest file of saved numbers: larger ones are neither read nor written.
inline constexpr std::uint64_t kMaxSavedNumbersBytes = std::uint64_t{1} << 20;

/// A menu a script defined with kavo.defineMenu. Every callback holds a
/// reference into the Lua state: once the state is closed they do nothing and
/// text callbacks return "".
struct MenuSpec {
    std::string title;
    float backdrop = 0.6f;  // opacity of the backdrop behind the menu
    std::function<std::string()> status;
    std::vector<std::string> info;
    std::vector<screens::MenuItem> items;
    std::function<void()> back;
    std::function<void()> onMove;
    std::function<void()> onSelect;
};

/// What scripts reach through the application shell. Any slot may be empty;
/// the kavo function that calls an empty slot takes its fallback.
struct ScriptHost {
    std::function<void(const glm::vec3& position, const glm::vec3& target, float fov)> setCamera;
    std::function<void()> releaseCamera;
    std::function<void(int which, const std::string& text)> hudText;  // which 0 = status, 1 = second text
    std::function<void(float fraction)> hudHealth;
    std::function<void(int score)> hudScore;
    std::function<void(const std::string& label)> hudScoreLabel;
    std::function<void(const std::string& text, float seconds)> hudBanner;
    std::function<bool(const std::string& element, bool visible)> hudShow;  // false: unknown element
    std::function<void(EntityID, const glm::vec4& rgba)> setColor;
    std::function<void(EntityID, const glm::vec3& rgb)> setEmissive;
    std::function<void(EntityID, bool visible)> setVisible;
    std::function<bool(const std::string& path)> loadScene;
    std::function<void()> quit;
    std::function<EntityID(const std::string& prefab, const glm::vec3& position, float yaw)> spawn;
    std::function<glm::vec2()> mousePosition;
    std::function<bool(float planeY, glm::vec3& hit)> mouseToWorld;
    // "" once the value is in the file; else why it is not, in a few words
    // the script's error repeats ("lock busy (...)", "the saved numbers would
    // pass 1048576 bytes", ...)
    std::function<std::string(const std::string& key, double value)> saveNumber;
    // true with the value; false for a key never saved, with `error` set when
    // the values cannot be read at all (the script's error then)
    std::function<bool(const std::string& key, double& value, std::string& error)> loadNumber;
    // false: a new name and kMaxScriptMenus menus already
    std::function<bool(const std::string& name, MenuSpec spec)> defineMenu;
    std::function<bool(const std::string& name, bool push)> showMenu;  // false: no such menu
    std::function<void()> popMenu;
    std::function<void()> hideMenus;
    std::function<void(bool paused)> setPaused;
    std::function<bool()> isPaused;
    std::function<void(bool fullscreen)> setFullscreen;
    std::function<bool()> isFullscreen;
};

/// Copies the host's callbacks into the scripting module, slot by slot; an
/// empty record clears them all.
void SetScriptHost(const ScriptHost& host);

}  // namespace kavo::scripting
