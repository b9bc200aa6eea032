// The game module without a renderer (a dedicated server, a headless run):
// its sound functions stay silent and its local input stays zero, whatever
// the audio engine and the keyboard offer.
#include "projects/OrlithHold/Source/module/orlith_hold.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/audio/audio_config.h"
#include "engine/audio/audio_engine.h"
#include "engine/core/command_line.h"
#include "engine/core/ecs/world.h"
#include "engine/core/input/input_system.h"
#include "engine/physics/physics_world.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace orlith {
namespace {

using test::CountContaining;
using test::CountOf;
using test::SourceRoot;

// The context gets an audio engine and keys are held down, so silence and zero input can come only
// from the module having no renderer.
TEST(OrlithHoldWithoutRenderer, PlaysNoSoundAndReadsNoInput) {
    kavo::test::ScopedVfsRoot root(SourceRoot());
    kavo::core::CommandLine::Get().Parse(0, nullptr);
    kavo::physics::PhysicsWorld physics;
    ASSERT_TRUE(physics.Init({}));
    kavo::core::World world;
    kavo::audio::AudioEngine audio;
    kavo::audio::AudioConfig config;
    // Init still succeeds without a device, so the engine is ready and could load clips if the
    // module asked.
    config.noDevice = true;
    ASSERT_TRUE(audio.Init(config));
    kavo::test::TempDir saved;
    kavo::test::LogCapture log;

    OrlithHold module;
    kavo::app::GameContext context;
    context.world = &world;
    context.physics = &physics;
    context.audio = &audio;
    context.savedDir = saved.Str();
    ASSERT_TRUE(module.Initialize(context));
    ASSERT_EQ(module.GetState(), FrontEndState::InMatch);

    module.StartAmbience();
    module.PlayUiSound("ui_select", 0.5f);
    module.PlaySound("sfx_victory", 0.9f);
    module.PlaySoundAt("sfx_pulse", glm::vec3(1.0f), 0.7f, 1.05f);
    InputCommand jump;
    jump.jump = true;
    jump.dash = true;
    module.PlayLocalActionSounds(jump);
    module.Update();
    // The count and the log are both checked: no clip is held now, and none was loaded along the
    // way.
    EXPECT_EQ(audio.GetSoundCount(), 0u);
    EXPECT_FALSE(log.Contains("Loaded audio clip"));

    kavo::core::InputSystem& input = kavo::core::InputSystem::Get();
    // Keys are set first and the actions and axes updated after, so the forward axis and the jump
    // action have input to report when the module reads them.
    input.SetKeyDown(kavo::core::KeyCode::W, true);
    input.SetKeyDown(kavo::core::KeyCode::Space, true);
    input.UpdateActions();
    input.UpdateAxes();
    const InputCommand command = module.ReadLocalInput();
    // The input system is one object for the whole process. The keys are released and a new frame
    // begun so that a later test does not find them held.
    input.SetKeyDown(kavo::core::KeyCode::W, false);
    input.SetKeyDown(kavo::core::KeyCode::Space, false);
    input.BeginFrame();
    EXPECT_EQ(command.moveZ, 0.0f);
    EXPECT_FALSE(command.jump);
    EXPECT_EQ(module.GetChaseCamera(), -1);
    EXPECT_TRUE(module.GetUnitVisuals().empty());

    // The module goes first because it was given a pointer to the audio engine.
    module.Shutdown();
    audio.Shutdown();
}

}  // namespace
}  // namespace orlith
