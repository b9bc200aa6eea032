// Texture paths named by models: joined to the model's folder, normalised,
// and refused when they would leave the content tree.

#include "engine/scene/texture_path.h"

#include <gtest/gtest.h>

#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

TEST(TexturePath, JoinsNormalisesAndRefusesPathsOutsideTheContent) {
    struct Case {
        const char* directory;
        const char* texture;
        const char* expected;  // "" = refused or empty
        bool warned;
    };
    const Case cases[] = {
        {"Models", "", "", false},
        {"Models", "stone.png", "Models/stone.png", false},
        {"", "stone.png", "stone.png", false},
        {"Models", "./maps/stone.png", "Models/maps/stone.png", false},
        {"Models", "../Textures/stone.png", "Textures/stone.png", false},
        {"Models/Props", "..\\..\\Textures\\stone.png", "Textures/stone.png", false},
        {"Models", "*0", "Models/*0", false},  // an embedded reference is a plain name
        {"Models", "../../stone.png", "", true},
        {"Models", "/etc/passwd", "", true},
        {"Models", "C:\\Textures\\stone.png", "", true},
        {"Models", "//server/share/stone.png", "", true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(scene::ResolveTexturePath(c.directory, c.texture), c.expected) << c.texture;
        EXPECT_EQ(log.Contains("VFS: refused path '"), c.warned) << c.texture;
    }
}

}  // namespace
}  // namespace kavo::test
