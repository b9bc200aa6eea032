/*
 * Checks the default values of gameplay components and, at compile time, that each listed type is
 * accepted by MakeComponentInfo.
 */
#include "engine/core/components/gameplay_components.h"

#include <gtest/gtest.h>

#include "engine/core/ecs/component_info.h"

namespace kavo::core {
namespace {

// Never called: compiling it instantiates the template for each type, so a type that breaks a
// compile-time requirement stops the build instead of failing a test.
[[maybe_unused]] void CheckStorable() {
    (void)MakeComponentInfo<Character>();
    (void)MakeComponentInfo<Script>();
    (void)MakeComponentInfo<Pickup>();
    (void)MakeComponentInfo<Door>();
    (void)MakeComponentInfo<Interactable>();
    (void)MakeComponentInfo<StormVolume>();
    (void)MakeComponentInfo<SkinnedPose>();
    (void)MakeComponentInfo<MeshLOD>();
    (void)MakeComponentInfo<VFXComponent>();
    (void)MakeComponentInfo<VisualScriptComponent>();
    (void)MakeComponentInfo<Projectile>();
    (void)MakeComponentInfo<StatusEffect>();
    (void)MakeComponentInfo<Knockback>();
}

TEST(GameplayComponentsTest, Defaults) {
    EXPECT_EQ(Character{}.health, 100.0f);
    EXPECT_EQ(Script{}.instance, -1);
    EXPECT_TRUE(Script{}.enabled);
    EXPECT_EQ(Pickup{}.spinSpeed, 90.0f);
    EXPECT_EQ(Door{}.hingeAxis, glm::vec3(0.0f, 1.0f, 0.0f));
    const Interactable interactable;
    EXPECT_STREQ(interactable.prompt, "Interact");
    // A terminator at index 31 bounds any string read from the start of prompt to 31 characters.
    EXPECT_EQ(interactable.prompt[31], '\0');
    EXPECT_EQ(StormVolume{}.shrinkRate, 1.6f);
    // Unset indices are 0xFFFFFFFF here and -1 for the signed ones, so a fresh component can't be
    // taken for one that uses entry 0.
    EXPECT_EQ(VFXComponent{}.assetIndex, 0xFFFFFFFFu);
    EXPECT_EQ(VFXComponent{}.instanceIndex, 0xFFFFFFFFu);
    EXPECT_EQ(VisualScriptComponent{}.graphIndex, -1);
    EXPECT_TRUE(Projectile{}.target.IsNull());
}

}  // namespace
}  // namespace kavo::core
