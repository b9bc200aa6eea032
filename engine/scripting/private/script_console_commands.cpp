/*
 * Decides which console commands a script may run, by looking a name up in a fixed list.
 * ConsoleCommandName cuts that name out of a full console line, and its result is what
 * IsScriptConsoleCommand expects.
 */
#include "engine/scripting/private/script_console_commands.h"

#include <algorithm>
#include <iterator>

namespace kavo::scripting {
namespace {

// Names match whole, so "r.bloom" does not cover "r.bloom.radius"; each command needs its own
// entry.
constexpr std::string_view kScriptCommands[] = {
    // How the scene looks.
    "r.taa", "r.fxaa", "r.bloom", "r.bloom.intensity", "r.bloom.threshold", "r.bloom.radius", "r.lensflare", "r.ssr",
    "r.ssr.distance", "r.fog", "r.fog.density", "r.fog.height", "r.fog.godrays", "r.aerial", "r.aerial.maxdist",
    "r.aerial.density", "r.exposure", "r.ibl.specular", "r.ibl.diffuse", "r.grade.saturation", "r.grade.contrast",
    "r.vignette", "r.dither", "r.tonemap", "r.sun.elevation", "r.sun.azimuth", "r.sun.spin", "r.sun.reset",
    // What it costs (a settings menu).
    "r.renderScale", "r.upscale", "r.rt.ao", "r.rt.shadows", "r.rt.reflections", "r.rt.gi", "r.ddgi",
    "r.aurora.probes", "r.aurora.upsample",
    // Cinematics.
    "seq.play", "seq.pause", "seq.stop", "seq.scrub", "seq.info",
    // Read-outs.
    "stat.fps", "echo"};

// The console's white space (a text stream's in the C locale).
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// The comparison is exact and case-sensitive, and an empty name matches nothing.
bool IsScriptConsoleCommand(std::string_view name) {
    return std::find(std::begin(kScriptCommands), std::end(kScriptCommands), name) != std::end(kScriptCommands);
}

// For "  r.fog 0", start stops at 2 and end at 7, giving "r.fog". A blank line gives an empty
// view. The result points into `line`, which must outlive it.
std::string_view ConsoleCommandName(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && IsSpace(line[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < line.size() && !IsSpace(line[end])) {
        ++end;
    }
    return line.substr(start, end - start);
}

}  // namespace kavo::scripting
