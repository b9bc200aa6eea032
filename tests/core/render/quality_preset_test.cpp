/*
 * Pins the quality presets' names and full settings as literal tables, so a changed value shows as
 * a failing row.
 */
#include "engine/core/render/quality_preset.h"

#include <gtest/gtest.h>

namespace kavo::core {
namespace {

TEST(QualityPresetTest, NamesIncludingUnknownValues) {
    EXPECT_STREQ(QualityPresetName(QualityPreset::Low), "Low");
    EXPECT_STREQ(QualityPresetName(QualityPreset::Medium), "Medium");
    EXPECT_STREQ(QualityPresetName(QualityPreset::High), "High");
    // None of the three presets above has the value 3, so the name falls back to "?".
    EXPECT_STREQ(QualityPresetName(static_cast<QualityPreset>(3)), "?");
}

TEST(QualityPresetTest, SettingsTable) {
    struct Row {
        QualityPreset preset;
        QualitySettings expected;
    };
    //                 aurora godray ssr    bloom  taa    aerial postFx lite   gpuCul shadow casc scale
    const Row rows[] = {
        {QualityPreset::Low, {false, false, false, false, false, false, false, true, false, 512, 4, 0.5f}},
        {QualityPreset::Medium, {false, false, false, true, false, true, false, false, false, 1024, 4, 0.67f}},
        {QualityPreset::High, {false, true, false, true, true, true, true, false, false, 2048, 4, 1.0f}},
        {static_cast<QualityPreset>(3), {false, false, false, true, false, false, false, false, false, 1024, 4, 1.0f}},
    };
    // Rows are compared as whole structs; the number after << tells which preset failed.
    for (const Row& row : rows) {
        EXPECT_EQ(MakeQualitySettings(row.preset), row.expected) << static_cast<int>(row.preset);
    }
    // 200 lies well past the fallback row for 3 and must give exactly a default-constructed
    // QualitySettings.
    EXPECT_EQ(MakeQualitySettings(static_cast<QualityPreset>(200)), QualitySettings{});
}

}  // namespace
}  // namespace kavo::core
