#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::scene {

/// One input binding of a project: feeds the action or axis `name` from the
/// source text (a key name, "Mouse:<button>", "Pad:<button>" or
/// "PadAxis:<axis>"), parsed when the engine builds the project's input map.
struct ProjectInputBinding {
    std::string name;
    bool axis = false;  // true: axis binding; false: action (button) binding
    std::string source;
    float scale = 1.0f;  // axes combine two keys into one axis with +1 and -1
};

/// The "settings" object of a project descriptor.
struct ProjectSettings {
    std::string companyName;
    std::string version = "1.0.0";
    std::string description;
    std::string gameModule;    // registry name of the game module; empty for none
    std::string startupScene;  // loaded when the project has no game module
    std::string icon;
    std::vector<ProjectInputBinding> inputBindings;
    std::vector<std::string> startupCommands;  // console lines run once before the first frame
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};     // m/s^2
    std::int32_t solverIterations = 6;
    // One mask per physics object layer 0..7; bit j of mask i set means layers
    // i and j collide. Layer 4 does not collide with itself.
    std::uint8_t collisionMatrix[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xFF, 0xFF};
    std::int32_t aaMethod = 0;       // 1 FXAA, 2 TAA, 3 neither; other values change nothing
    std::int32_t shadowQuality = 2;  // 0, 1, 2: one, two, four shadow cascades
};

/// A project as read from its ".kavoproj" file. The system reads descriptors
/// and never writes them.
struct ProjectDescriptor {
    std::string name;
    std::string directory;  // directory of the descriptor file, set by the reader
    std::string path;       // descriptor path as passed to the reader
    std::string engineVersion = "0.1.0";
    std::string lastOpenScene;
    std::vector<std::string> recentScenes;
    ProjectSettings settings;
};

}  // namespace kavo::scene
