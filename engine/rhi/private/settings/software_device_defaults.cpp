/*
 * Clears six costly renderer settings in place and reports in one line which of them had been on.
 * A table pairs each setting's member pointer with its console command, so a single loop both
 * switches off and builds the list.
 */
#include "engine/rhi/private/settings/software_device_defaults.h"

#include <array>

#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

std::string SwitchOffCostlyEffectsForSoftwareDevice(RendererSettings& settings) {
    struct Effect {
        bool RendererSettings::* flag;
        const char* command;
    };
    // Ordered as the commands are listed to the user.
    static constexpr std::array<Effect, 6> kEffects{{
        {&RendererSettings::rtAo, "r.rt.ao"},
        {&RendererSettings::rtShadows, "r.rt.shadows"},
        {&RendererSettings::rtReflections, "r.rt.reflections"},
        {&RendererSettings::rtGi, "r.rt.gi"},
        {&RendererSettings::auroraProbes, "r.aurora.probes"},
        {&RendererSettings::auroraUpsample, "r.aurora.upsample"},
    }};
    std::string switchedOff;
    for (const Effect& effect : kEffects) {
        // A flag that is already off stays out of the reply: with only rtAo and rtGi on, the list
        // reads "r.rt.ao, r.rt.gi".
        if (!(settings.*effect.flag)) {
            continue;
        }
        settings.*effect.flag = false;
        if (!switchedOff.empty()) {
            switchedOff += ", ";
        }
        switchedOff += effect.command;
    }
    if (switchedOff.empty()) {
        return {};
    }
    return "Software Vulkan device: costly effects start off (" + switchedOff + "; each command with 1 switches it on)";
}

}  // namespace kavo::rhi
