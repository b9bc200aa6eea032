// Cooker registration: the format texts and the lines every cook and every
// engine start logs.

#include "engine/tools/production_cookers.h"

#include <gtest/gtest.h>

#include "engine/tools/cook_settings.h"
#include "engine/tools/importer_registry.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

// Checks the text built for a texture format mask and the log lines written when the cookers are
// registered. In the mask 1 is BC7, 2 is ASTC and 4 is ETC2, and the names are joined in that
// order, so 5 = 1 + 4 gives "BC7 DDS,ETC2 KTX2". The registration test compares the whole log, in
// order, and then looks the importers up in the global registry. As a repeated registration logs
// nothing, that test needs to be the first to register in its process.
TEST(ProductionCookers, FormatTexts) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "verbatim copy only"}, {1, "BC7 DDS"},           {2, "ASTC KTX2"},
        {3, "BC7 DDS,ASTC KTX2"},  {5, "BC7 DDS,ETC2 KTX2"}, {7, "BC7 DDS,ASTC KTX2,ETC2 KTX2"},
    };
    for (const auto& [mask, text] : cases) {
        EXPECT_EQ(tools::DescribeCookTextureFormats(mask), text) << mask;
    }
}

TEST(ProductionCookers, RegisterOnceWithTheFormatsThisBuildHas) {
    // The expected lines follow from mask 3: BC7 is asked for but reported as skipped, which
    // leaves ASTC in the closing line.
    ASSERT_EQ(tools::GetCookSettings().textureFormats, 3u);  // the default
    LogCapture log;
    tools::RegisterProductionCookers();
    // The second call must add no line; a duplicate would break the exact comparison below.
    tools::RegisterProductionCookers();
    std::vector<std::string> lines;
    for (const LogCapture::Line& line : log.Lines()) {
        lines.push_back(line.message);
    }
    const std::vector<std::string> expected = {
        "Registered global importer for extension '.png'",
        "Registered global importer for extension '.jpg'",
        "Registered global importer for extension '.tga'",
        "Registered global importer for extension '.bmp'",
        "Texture cook formats unavailable on this host and skipped: BC7 DDS (BC7 needs DirectXTex, ETC2 needs Basis "
        "Universal)",
        "Registered global importer for extension '.gltf'",
        "Registered global importer for extension '.glb'",
        "Registered global importer for extension '.fbx'",
        "Registered global importer for extension '.obj'",
        "Production cookers registered (textures: ASTC KTX2, models: KMSH)",
    };
    EXPECT_EQ(lines, expected);
    for (const char* extension : {".png", ".jpg", ".tga", ".bmp", ".gltf", ".glb", ".fbx", ".obj"}) {
        EXPECT_NE(tools::ImporterRegistry::Global().Find(extension), nullptr) << extension;
    }
    // Lookup compares the extension as given, so a caller has to pass it in lower case.
    EXPECT_EQ(tools::ImporterRegistry::Global().Find(".PNG"), nullptr);
}

}  // namespace
}  // namespace kavo::test
