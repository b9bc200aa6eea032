#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kavo::core {
class World;
}
namespace kavo::rhi {
class Renderer;
class ParticleManager;
class ParticleForceManager;
class VFXManager;
class DecalManager;
}  // namespace kavo::rhi
namespace kavo::physics {
class PhysicsWorld;
class ClothSystem;
class RopeSystem;
}  // namespace kavo::physics
namespace kavo::audio {
class AudioEngine;
class AudioGraph;
class AudioMixer;
}  // namespace kavo::audio
namespace kavo::editor {
class VisualScriptRuntime;
}
namespace kavo::scripting {
class LuaEngine;
}
namespace kavo::screens {
class ScreenManager;
}
namespace kavo::gameplay {
class CameraManager;
}
namespace kavo::net {
class NetworkManager;
class ReplicationManager;
class RPCManager;
}  // namespace kavo::net

namespace kavo::app {

class Engine;
class WeatherSystem;

/// What a game module gets when its project opens: non-owning pointers to the
/// engine's subsystems (null where the engine runs without one), the Saved
/// directory, the mobile render tier and a way to ask the engine to quit
/// (after the current frame, the process then exiting with the given code).
/// Valid only during Initialize: a module keeps its own copy.
struct GameContext {
    core::World* world = nullptr;
    rhi::Renderer* renderer = nullptr;  // null when headless
    physics::PhysicsWorld* physics = nullptr;
    physics::ClothSystem* cloth = nullptr;
    physics::RopeSystem* rope = nullptr;
    rhi::ParticleManager* particles = nullptr;
    rhi::ParticleForceManager* particleForces = nullptr;
    rhi::VFXManager* vfx = nullptr;
    rhi::DecalManager* decals = nullptr;
    WeatherSystem* weather = nullptr;
    audio::AudioEngine* audio = nullptr;
    audio::AudioGraph* audioGraph = nullptr;
    audio::AudioMixer* audioMixer = nullptr;
    editor::VisualScriptRuntime* visualScripts = nullptr;
    scripting::LuaEngine* lua = nullptr;
    void* reserved = nullptr;  // always null
    screens::ScreenManager* screens = nullptr;  // null when headless or in render-test mode
    gameplay::CameraManager* cameras = nullptr;
    Engine* engine = nullptr;
    net::NetworkManager* network = nullptr;
    net::ReplicationManager* replication = nullptr;
    net::RPCManager* rpc = nullptr;
    std::string savedDir;
    std::int32_t mobileTier = -1;  // -1: no mobile tier
    std::function<void(int exitCode)> requestQuit;  // 0 for an ordinary end
};

}  // namespace kavo::app
