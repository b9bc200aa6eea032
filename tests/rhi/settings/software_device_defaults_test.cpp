/*
 * Checks that one call both clears the costly effect flags in the caller's settings and returns a
 * message naming exactly the flags it cleared, on default, already switched and partly switched
 * settings.
 */
#include "engine/rhi/private/settings/software_device_defaults.h"

#include <gtest/gtest.h>

#include "engine/rhi/renderer_settings.h"

namespace kavo::test {
namespace {

using rhi::RendererSettings;

TEST(SoftwareDeviceDefaults, SwitchesOffOnlyTheCostlyEffectsThatAreOn) {
    RendererSettings settings;
    // The exact text relies on all six flags defaulting to on, because a flag that is already off
    // is left out of the list.
    EXPECT_EQ(rhi::SwitchOffCostlyEffectsForSoftwareDevice(settings),
              "Software Vulkan device: costly effects start off (r.rt.ao, r.rt.shadows, r.rt.reflections, r.rt.gi, "
              "r.aurora.probes, r.aurora.upsample; each command with 1 switches it on)");
    EXPECT_FALSE(settings.rtAo || settings.rtShadows || settings.rtReflections || settings.rtGi ||
                 settings.auroraProbes || settings.auroraUpsample);
    // Everything else keeps its default: the cheaper distance-field passes stay on.
    const RendererSettings defaults;
    // Comparing with a fresh object rather than literals lets these defaults change without
    // breaking the test.
    EXPECT_EQ(settings.auroraGlobal, defaults.auroraGlobal);
    EXPECT_EQ(settings.auroraSurfaceCache, defaults.auroraSurfaceCache);
    EXPECT_EQ(settings.taa, defaults.taa);

    // A second start-up (or a tier that already switched them) has nothing to say.
    EXPECT_EQ(rhi::SwitchOffCostlyEffectsForSoftwareDevice(settings), "");

    RendererSettings partly;
    // Dropping the first name and the last two shows that the separators stay right at both ends
    // of the shortened list.
    partly.rtAo = false;
    partly.auroraProbes = false;
    partly.auroraUpsample = false;
    EXPECT_EQ(rhi::SwitchOffCostlyEffectsForSoftwareDevice(partly),
              "Software Vulkan device: costly effects start off (r.rt.shadows, r.rt.reflections, r.rt.gi; each "
              "command with 1 switches it on)");
}

}  // namespace
}  // namespace kavo::test
