/*
 * Checks how Name cuts and pads its text, that the tag components take one byte, and that the
 * listed types are accepted by MakeComponentInfo.
 */
#include "engine/core/components/identity_components.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/ecs/component_info.h"

namespace kavo::core {
namespace {

// Every record must be storable in archetype columns.
[[maybe_unused]] void CheckStorable() {
    (void)MakeComponentInfo<Name>();
    (void)MakeComponentInfo<Layer>();
    (void)MakeComponentInfo<Replicated>();
    (void)MakeComponentInfo<PrefabInstance>();
    (void)MakeComponentInfo<Transient>();
    (void)MakeComponentInfo<PhysicsBodyTag>();
    (void)MakeComponentInfo<PhysicsBodyCreated>();
    (void)MakeComponentInfo<NetRepTestMoverComponent>();
}

TEST(IdentityComponentsTest, NameKeepsAtMost63CharactersAndZeroFills) {
    // 100 characters go in and 63 come out, which leaves index 63 for the terminator.
    const std::string longText(100, 'k');
    const Name cut(longText.c_str());
    EXPECT_EQ(std::string(cut.name), longText.substr(0, 63));
    EXPECT_EQ(cut.name[63], '\0');

    const Name shortName("crate");
    EXPECT_STREQ(shortName.name, "crate");
    // "crate" fills indices 0 to 4. Every byte after it must be zero, not just the terminator, so
    // equal names are also equal byte for byte.
    for (std::size_t i = 5; i < sizeof(shortName.name); ++i) {
        EXPECT_EQ(shortName.name[i], '\0') << i;
    }
    // A null pointer gives an empty name, the same as the default constructor.
    EXPECT_STREQ(Name(nullptr).name, "");
    EXPECT_STREQ(Name().name, "");
}

TEST(IdentityComponentsTest, TagsAreOneByte) {
    EXPECT_EQ(sizeof(Transient), 1u);
    EXPECT_EQ(sizeof(PhysicsBodyTag), 1u);
    EXPECT_EQ(sizeof(PhysicsBodyCreated), 1u);
}

}  // namespace
}  // namespace kavo::core
