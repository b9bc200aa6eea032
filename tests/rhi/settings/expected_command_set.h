/*
 * Holds the expected side of the command tests as one constant table and turns parts of it, or
 * lists of real commands, into a common shape. ExpectedHelpTexts looks names up in the table,
 * while HelpTexts flattens a list of Command objects. Both return owning name and help pairs, so a
 * test can compare the two results with a single EXPECT_EQ that checks length, order and text at
 * once. The table is the only shared state; it is built on the first call and not changed
 * afterwards, so the functions can be called in whatever order a test likes.
 */
#pragma once

// The renderer's complete r.* command set as data: each name and its help
// text in registration order. The whole-set test checks a live renderer
// against it, and the tests of one command family take their expected help
// texts from it by name, so each text is written down once.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/rhi/renderer.h"

namespace kavo::test {

// Name and help text of each command, in registration order. A command
// documented without a help text has an empty one.
inline const std::vector<std::pair<std::string_view, std::string_view>>& ExpectedCommandSet() {
    // Row order is part of the data: tests compare this list position by position with
    // RendererCommandTable() and with the live commands sorted by registration number. A correct
    // row in the wrong place therefore fails. Related names are not always neighbours:
    // r.vsm.sparse.maxtiles and r.vsm.sparse.maxdist have the r.aurora rows between them, so don't
    // sort or regroup. An empty text, as for r.pt, is an expectation too: the live check then
    // requires the registered help to be empty.
    static const std::vector<std::pair<std::string_view, std::string_view>> set = {
        {"r.taa", "Toggle Temporal Anti-Aliasing (0/1). Default 1."},
        {"r.taa.sharp", "TAA inline unsharp-mask strength (0.0 = off, ~0.3 default, ~0.6 strong)."},
        {"r.bloom", "Toggle bloom (inline threshold-Gaussian in composite). Default 1."},
        {"r.bloom.intensity", "Bloom intensity multiplier (default 0.6)."},
        {"r.bloom.threshold", "Bloom brightness threshold; HDR values above this contribute. Default 1.0."},
        {"r.bloom.radius", "Bloom kernel radius (pixel offset multiplier). Default 4.0."},
        {"r.debug.ground",
         "Draw a large gray plane at y=-0.5 (0/1). Gives shadows + SSAO + reflections something visible to fall on in "
         "the empty demo."},
        {"r.ground.plane",
         "Draw the default 100x100 grey ground plane at y=0 (0/1, default 1). Turn off for a game that draws its own "
         "ground, so objects resting at y=0 don't z-fight this plane."},
        {"r.debug.frustum",
         "Toggle camera-frustum wireframe debug viz. Captures the current view-projection on enable; the lines stay "
         "fixed in the world as you move the camera, so you can walk around what the camera was looking at."},
        {"r.fxaa",
         "Toggle FXAA in composite (0/1). Default 1. With TAA on, FXAA is usually redundant — disable for sharper "
         "output."},
        {"r.lensflare", "Anamorphic lens-flare streak strength (0 = off, ~0.45 default)."},
        {"r.ssr", "Toggle screen-space reflections (0/1). Default 1."},
        {"r.ssr.distance", "SSR ray-march max distance (default 50.0)."},
        {"r.material.metallic", "Global metallic override [0..1], or -1/off to use per-entity MaterialParams."},
        {"r.material.roughness", "Global roughness override [0..1], or -1/off to use per-entity MaterialParams."},
        {"r.material.emissive", "Global emissive override: <v> | <r> <g> <b> | off."},
        {"r.material.transmission", "Global transmission override [0..1], or -1/off for per-entity."},
        {"r.material.ior", "Global index-of-refraction override, or -1/off for per-entity."},
        {"r.fog", "Toggle volumetric height fog (0/1). Default 1."},
        {"r.fog.density", "Fog density (default 0.008). Higher = thicker."},
        {"r.fog.height", "Fog height-falloff exponent (default 0.15). Higher = stays low."},
        {"r.fog.godrays", "God-ray intensity in fog (0 = off, ~0.5 strong). Default 0."},
        {"r.aerial", "Toggle aerial perspective (depth-aware atmospheric haze). Default 1."},
        {"r.aerial.maxdist", "Aerial perspective LUT far-slice distance (metres). Default 32000."},
        {"r.aerial.density", "Aerial perspective density multiplier (default 1.0). Higher = thicker haze."},
        {"r.rt.ao", "Toggle hardware ray-traced AO. Default 1 (off when RT caps absent)."},
        {"r.rt.ao.viz", "Show raw AO as grayscale in composite (debug). Default 0."},
        {"r.rt.ao.radius", "RT AO ray tMax in metres (default 0.5)."},
        {"r.rt.reflections", "Toggle hardware RT reflections. Default 1 (off when RT caps absent)."},
        {"r.rt.refraction", "Toggle raster RT refraction / global glass. Default 0."},
        {"r.rt.refraction.ior", "RT refraction index of refraction (default 1.5)."},
        {"r.rt.reflections.maxdist", "RT reflection ray tMax in metres (default 100)."},
        {"r.rt.shadows", "Toggle hardware RT sun shadows. Default 1 (off when RT caps absent)."},
        {"r.rt.shadows.maxdist", "RT shadow ray tMax in metres (default 1000)."},
        {"r.rt.gi", "Toggle hardware RT GI (diffuse indirect). Default 1 (off when RT caps absent)."},
        {"r.rt.gi.maxdist", "RT GI ray tMax in metres (default 100)."},
        {"r.rt.gi.denoise", "Toggle the RT GI a-trous denoiser (default 1)."},
        {"r.ddgi", "Toggle DDGI probe-volume GI (replaces the per-pixel RT GI trace). Default 0."},
        {"r.ddgi.blend", "DDGI per-frame new-estimate weight [0..1] (default 0.30)."},
        {"r.ddgi.origin", "DDGI probe-grid origin (corner probe) <x> <y> <z>."},
        {"r.ddgi.spacing", "DDGI probe spacing in metres: <s> uniform, or <x> <y> <z>."},
        {"r.ddgi.relocate", ""},
        {"r.ddgi.glossy", "Toggle glossy DDGI (probe-volume specular reflections). Default 0."},
        {"r.pt", ""},
        {"r.primary.mode",
         "Primary visibility: 0=raster, 1=path-traced. Caps-gated; falls back to raster when RT is unavailable."},
        {"r.dh.demo", "Spawn a synthetic DigitalHuman face point cloud. 1 = spawn, 0 = stop spawning."},
        {"r.spotlight.test", "Inject a shadow-casting test spot light. 1 = on, 0 = off."},
        {"r.terrain.test", "Render the procedural test landscape (terrain/RVT harness scenarios). 1 = on, 0 = off."},
        {"r.async", "Report the async-compute submission plan + device queue availability."},
        {"r.async.skintest", "Self-test: run GPU skinning on the async-compute queue + compare to graphics."},
        {"r.async.skinning", "Run GPU skinning on the async-compute queue, overlapped. 1 = on, 0 = off."},
        {"r.async.skinning.arm", "Arm async-skinning frame-overlap verification (register a pending skinned cube)."},
        {"r.async.skinning.check", "Verify the armed cube was skinned correctly by the async-overlap path."},
        {"r.vrs", "Report attachment-VRS device support + a sample rate-map distribution."},
        {"r.vrs.enable", "Enable attachment-based VRS on the main mesh pass. 1 = on, 0 = off."},
        {"r.vrs.rate", "Uniform VRS rate: 0=1x1 (full), 1=2x2, 2=4x4."},
        {"r.pt.bounces", "Path tracer max bounces per path (default 8)."},
        {"r.pt.denoise", "Toggle the path-tracer spatial denoiser. Default 0."},
        {"r.pt.denoise.variance", "Path-tracer denoiser variance edge-stop: 0 off, 1 per-pass 3x3, 2 filtered."},
        {"r.pt.denoise.firefly", "Path-tracer denoiser firefly clamp threshold K (0 = off)."},
        {"r.pt.adaptive", "Path-tracer adaptive-sampling sensitivity (0 = off, every pixel traced)."},
        {"r.pt.adaptive.max", ""},
        {"r.pt.arealight", "Path-tracer area light: <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity>, or off."},
        {"r.pt.arealight.add",
         "Path-tracer: append another area light <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity>."},
        {"r.pt.arealight.clear", "Path-tracer: remove all area lights."},
        {"r.pt.arealight.color", "Path-tracer area light colour <r g b> (edits the last light)."},
        {"r.pt.arealight.visible", "Toggle whether the path-tracer area-light quad is directly visible. Default 0."},
        {"r.pt.arealight.mis", "Toggle multiple-importance sampling for the path-tracer area light. Default 0."},
        {"r.pt.meshlight", "Toggle path-tracer mesh-emitter lights (NEE for emissive geometry). Default 0."},
        {"r.pt.meshlight.mis", ""},
        {"r.pt.meshlight.pattern", "Path-tracer mesh-emitter procedural emissive pattern (0 = flat, 1 = checker)."},
        {"r.pt.thinglass", "Toggle path-tracer thin-walled glass (0 = solid dielectric, 1 = thin slab). Default 0."},
        {"r.particles.gpu", "Seed the GPU particle pool with a burst of <n> particles (0 = clear)."},
        {"r.particles.curl", "GPU particle curl-noise turbulence strength (0 = off)."},
        {"r.particles.shape", "GPU particle emitter shape: <0 point|1 sphere|2 box> [sx sy sz]."},
        {"r.particles.attractor", "GPU particle point attractor: <x y z> <strength> (+pull / -push, 0 = off)."},
        {"r.particles.cone", "GPU particle launch cone: <ax ay az> <angleDeg> <speedMin> <speedMax>."},
        {"r.particles.stretch", "GPU particle velocity-stretch factor (0 = round billboards)."},
        {"r.particles.soft", "GPU particle soft-fade distance vs scene depth (0 = hard / off)."},
        {"r.particles.gpu.vfx", "Apply the default VFX system asset to the GPU particle path."},
        {"r.particles.gpu.vfx.multi", "Apply a 2-emitter demo VFX system to the GPU particle path."},
        {"r.pt.sunsize", "Path-tracer sun disk half-angle in degrees (0 = delta sun)."},
        {"r.pt.envis", "Toggle path-tracer environment-map importance sampling. Default 0."},
        {"r.pt.clearcoat", "Global clearcoat override [0..1], or -1/off for per-entity."},
        {"r.pt.thinfilm", "Global thin-film thickness override in nm, or -1/off for per-entity."},
        {"r.pt.aniso", "Global anisotropy override [0..1], or -1/off for per-entity."},
        {"r.pt.sss", "Global SSS mean-free-path override (world units), or -1/off for per-entity."},
        {"r.pt.sss.g", "SSS Henyey-Greenstein phase asymmetry [-1,1] (0 = isotropic)."},
        {"r.pt.hair", "Global Kajiya-Kay hair exponent override, or -1/off for per-entity."},
        {"r.pt.cloth", "Global cloth sheen-roughness override [0..1], or -1/off for per-entity."},
        {"r.pt.albedotex", "Path-tracer albedo texture: 0 = untextured (white), 1 = built-in checker."},
        {"r.pt.emissivetex", "Path-tracer emissive texture: 0 = flat emissive, 1 = built-in checker."},
        {"r.pt.normaltex", "Path-tracer normal map: 0 = geometric normal, 1 = built-in wavy normal map."},
        {"r.pt.ormtex", "Path-tracer ORM texture: 0 = flat metal/roughness, 1 = built-in checker."},
        {"r.pt.dispersion", "Global chromatic-dispersion IOR-spread override, or -1/off for per-entity."},
        {"r.pt.dof.aperture", "Path-tracer depth-of-field aperture radius (world units), 0 = pinhole."},
        {"r.pt.dof.focus", "Path-tracer depth-of-field focus distance (world units)."},
        {"r.pt.dof.blades", "Path-tracer depth-of-field aperture blade count (N>=3 polygon, 0 = circular)."},
        {"r.pt.mblur", "Path-tracer camera motion-blur velocity <x y z> (world units/shutter), or off."},
        {"r.pt.fog", "Path-tracer global fog density (extinction per world unit), or 0/off to disable."},
        {"r.pt.fog.g", "Path-tracer fog Henyey-Greenstein anisotropy g [-1,1] (0 = isotropic)."},
        {"r.pt.fog.color", "Path-tracer fog scattering colour <r g b> (white = neutral)."},
        {"r.pt.fog.height", "Path-tracer fog height falloff per world unit (0 = uniform fog)."},
        {"r.pt.fog.albedo", "Path-tracer fog scattering albedo [0,1) for multiple scattering (0 = single-scatter)."},
        {"r.pt.light", "Path-tracer point light <x y z> <intensity> (replaces all), or off."},
        {"r.pt.light.add", "Path-tracer: append another point light <x y z> <intensity>."},
        {"r.pt.light.clear", "Path-tracer: remove all point lights."},
        {"r.pt.light.color", "Path-tracer point-light colour <r g b> (edits the last light)."},
        {"r.pt.light.radius", "Path-tracer point-light radius for soft shadows (edits the last light)."},
        {"r.pt.light.spot",
         "Path-tracer spotlight cone <dx dy dz> <outerDeg> [innerDeg], or off (edits the last light)."},
        {"r.pt.eye", "Global eye corneal-depth override in world units, or -1/off for per-entity."},
        {"r.reflection.probe", "Toggle PBR reflection probe (0 = sky-view LUT, 1 = cubemap probe)."},
        {"r.reflection.probe.refresh", "Re-capture the reflection probe (picks up new world entities)."},
        {"r.reflection.probe.count", "Set active reflection probe count [1..4]. Refresh to recapture."},
        {"r.upscale",
         "Toggle FSR2-lite temporal-spatial upscaler (0/1). Default 1. Only active when r.renderScale < 1."},
        {"r.renderScale", "Render resolution scale [0.25..1.0]. 1.0 = native. Default 1.0."},
        {"r.vsm", "Toggle Virtual Shadow Map atlas (0 = cascade shadows, 1 = VSM atlas). Default 0."},
        {"r.vsm.debug", "Overlay VSM atlas thumbnail in lower-right (default 0)."},
        {"r.vsm.stats", "Log per-tile VSM draw/cull counts each frame (default 0)."},
        {"r.vsm.sparse.maxtiles",
         "Cap the number of VSM clipmap tiles kept resident (1..4). Inactive tiles get unbound; sampling them reads "
         "undefined. Default = 4 (no eviction). No-op when sparse residency is off."},
        {"r.aurora.global",
         "Run the per-frame Aurora global SDF compute (default 1). When off, the SDF retains its last computed "
         "values."},
        {"r.aurora.probes",
         "Run the per-frame Aurora screen-probe gather (default 1). Visible via r.aurora.sdf.viz 7. When off, the "
         "probe image is stale."},
        {"r.aurora.probe.temporal",
         "Temporal exponential moving average on Aurora probe gather (default 1). Reduces per-probe noise; needs "
         "r.aurora.probes on."},
        {"r.aurora.probe.alpha",
         "Aurora probe temporal new-sample weight in [0, 1] (default 0.1). Smaller = stronger accumulation / more "
         "lag."},
        {"r.aurora.indirect",
         "PBR diffuse indirect term from Aurora upsample buffer (default 0). Needs r.aurora.probes + r.aurora.upsample "
         "on to have a signal."},
        {"r.aurora.surfacecache.enabled",
         "Probe gather samples the surface cache atlas at SDF hits (default 1). When 0, falls back to "
         "sky-LUT-at-normal placeholder."},
        {"r.surfacecache.refresh",
         "Force a re-bake of the Aurora surface cache atlas. Use after changing sun direction / time of day; the bake "
         "is deterministic for fixed inputs."},
        {"r.aurora.indirect.intensity",
         "Multiplier on the Aurora indirect-diffuse term (default 1.0). Use to dial the contribution up/down without "
         "disabling."},
        {"r.aurora.upsample",
         "Run the per-frame Aurora probe upsample (default 1). Visible via r.aurora.sdf.viz 8. When off, the upsample "
         "image is stale."},
        {"r.aurora.upsample.sigma",
         "Aurora probe upsample bilateral sigma in metres (default 1.0). Smaller = harder depth edges; larger = "
         "smoother blends."},
        {"r.aurora.sdf.viz",
         "Overlay debug image. 0=off, 1=cube, 2=plane, 3=sphere, 4=cylinder, 5=global slice, 6=fullscreen SDF "
         "ray-march, 7=screen-probe irradiance, 8=upsampled probe irradiance, 9=surface cache atlas, 10=meshlet "
         "visibility buffer (default 0)."},
        {"r.vsm.sparse.maxdist",
         "Evict VSM tiles whose inner boundary is past <meters>. Default 1000 (no eviction since outer extent is 200 "
         "m). Set smaller than your visible scene depth at your own risk."},
        {"r.vsm.sparse.maxpages",
         "Per-tile page cap for sparse VSM residency. Default = pagesPerTile (no per-page eviction). Smaller caps free "
         "per-page memory but unbound pages read undefined."},
        {"r.reflection.probe.dumpface",
         "Dump probe N face F to PNG. Usage: r.reflection.probe.dumpface <probe> <face> [path]"},
        {"r.reflection.probe.gizmo", "Toggle reflection-probe wireframe gizmo (default 0)."},
        {"r.reflection.probe.radius", "Set probe N influence radius. Usage: r.reflection.probe.radius <i> <r>"},
        {"r.reflection.probe.pos", "Set probe N world position. Usage: r.reflection.probe.pos <i> <x> <y> <z>"},
        {"r.exposure", "HDR exposure in log2 stops (0 = 1x, +1 = 2x brighter, -1 = 0.5x)."},
        {"r.ibl.specular",
         "Scale the procedural ambient specular IBL (sky reflection). 1 = default; lower (~0.1-0.3) for a matte, "
         "stylized look that won't blow flat surfaces white."},
        {"r.ibl.diffuse",
         "Scale the procedural ambient diffuse irradiance (sky SH). 1 = default; lower for less flat sky-fill so the "
         "sun + albedo carry the look."},
        {"r.ambient.mesh",
         "Flat ambient FLOOR for the standard mesh path (albedo * rgb * intensity, like the terrain shader). Fills "
         "shadowed/indirect surfaces so they don't crush to black when the sky SH fill is turned down. Off by default. "
         "Usage: r.ambient.mesh <v> | <r> <g> <b> [intensity]. 0 = off."},
        {"r.grade.saturation",
         "Post-tonemap colour saturation. 1 = neutral; >1 punches up a vivid, stylized look; <1 mutes toward "
         "grayscale."},
        {"r.grade.contrast",
         "Post-tonemap colour contrast about 0.5. 1 = neutral; >1 deepens shadows + brightens highlights for a "
         "punchier image; <1 flattens."},
        {"r.vignette", "Vignette intensity (0 = off, ~0.4 default, 1.0 strong). Applied pre-tonemap."},
        {"r.dither",
         "Output-space (post-gamma) dither strength (0 = off, ~1/255 = just enough). Breaks 8-bit banding."},
        {"r.sun.elevation",
         "Sun elevation in degrees above horizon (-90 below ground, 90 zenith). Drives both sky scattering and the IBL "
         "sky/ground gradient. Takes the sun out of TimeOfDay's control until r.sun.reset."},
        {"r.sun.spin",
         "Rotate sun azimuth at N degrees per real-time second (0 = off). Useful for visualizing IBL/sky changes "
         "through a day cycle. Takes the sun out of TimeOfDay's control until r.sun.reset."},
        {"r.sun.reset",
         "Hand sun direction back to TimeOfDay / WeatherSystem after r.sun.elevation / r.sun.azimuth / r.sun.spin "
         "pinned it."},
        {"r.sun.azimuth", "Sun azimuth in degrees around Y axis (0 = +X, 90 = +Z)."},
        {"r.tonemap", "Tonemap curve: aces|reinhard|agx|pbrneutral|linear (or 0-4). Default aces."},
    };
    // Hands out the table itself, not a copy. Because the vector is a function-local static in an
    // inline function, every source file that includes this header shares one object, and
    // references or iterators into it stay valid between calls. The rows are string_views that own
    // no characters; that works because they point at string literals, which last for the whole
    // program. A row made from a temporary std::string would be left dangling.
    return set;
}

/// The named commands with their help texts from the complete set, in the
/// order named; a name the set lacks fails the test.
inline std::vector<std::pair<std::string, std::string>> ExpectedHelpTexts(
    std::initializer_list<std::string_view> names) {
    // The result owns its strings, unlike the table's views, so that its type matches what tests
    // collect from Command::name and Command::help. Comparing a vector of views with a vector of
    // strings would not compile in EXPECT_EQ.
    std::vector<std::pair<std::string, std::string>> out;
    // The loop runs over the requested names and not over the table, so the caller decides the
    // order. Asking for r.bloom and then r.taa gives r.bloom first, although the table has r.taa
    // first. A test that compares whole vectors must therefore name its commands in registration
    // order, whereas one that looks texts up in a map may use another order, as the tone, fog and
    // sun test does. A name given twice yields two pairs.
    for (const std::string_view name : names) {
        // Binds a reference to the same static table on each pass. Only the first call in the
        // process pays for building it; writing plain auto here would copy the whole vector for
        // each name.
        const auto& set = ExpectedCommandSet();
        // Matches the complete name, case included: r.bloom finds only its own row and not
        // r.bloom.intensity, and R.Bloom finds nothing. The scan is linear and stops at the first
        // match, so a second row with the same name would never be reached from here. The lambda's
        // copy of name is just a pointer and a length, not the characters.
        const auto it = std::find_if(set.begin(), set.end(), [name](const auto& entry) { return entry.first == name; });
        // Tests for the end iterator before it is dereferenced below. A row with an empty help
        // text is still found, so r.ddgi.relocate takes the normal path; only a name without a row
        // counts as missing.
        if (it == set.end()) {
            // ADD_FAILURE records a failure and lets the function run on, so one run reports each
            // misspelt or removed name in the list. The fatal forms, FAIL and ASSERT_*, expand to
            // a plain return and would not compile in a function that returns a vector. The
            // failure is reported at this place in the header and not at the calling test's line,
            // which is why the message carries the name.
            ADD_FAILURE() << "no command " << name << " in the complete set";
            // Adds a pair even for a missing name, so the result keeps one entry per requested
            // name and later entries stay at their positions. With three names of which the second
            // is missing, the third is still at index 2. The empty text can't be told from the
            // real expectation of a command without help, so the failure recorded above is what
            // marks the miss, not the comparison made afterwards.
            out.emplace_back(std::string(name), std::string());
            // Skips the normal append. Without this the code would dereference the end iterator,
            // which is undefined behaviour, and would add a second pair for the same name.
            continue;
        }
        // Copies the characters out of the table, so the pair depends neither on the views in the
        // caller's list nor on the row it came from, and the caller may change its copy freely.
        out.emplace_back(std::string(it->first), std::string(it->second));
    }
    // Holds exactly as many pairs as names were passed, missing ones included; an empty list gives
    // an empty vector and records no failure.
    return out;
}

/// The name and help text of each command of a family, in its order.
inline std::vector<std::pair<std::string, std::string>> HelpTexts(const std::vector<rhi::Renderer::Command>& commands) {
    // This is the actual side of a comparison, so the expected table is not consulted and no
    // failure is recorded here; a wrong name or text shows only when the caller compares the
    // result. Since the strings are copied, the argument may be a temporary, such as the vector a
    // Make...Commands function returns, which is gone once the full expression ends.
    std::vector<std::pair<std::string, std::string>> out;
    // Goes through the commands in the order they were handed over and filters nothing. A family's
    // expected list must therefore cover each command in the argument; given the full settings
    // list, this returns all of it. The reference avoids copying each command together with its
    // callable body, which is not run here.
    for (const rhi::Renderer::Command& command : commands) {
        // Takes just the name and the help text, so commands that differ only in what their body
        // does look the same in this result. An empty help is passed on as an empty string and
        // equals an empty row of the table.
        out.emplace_back(command.name, command.help);
    }
    // The pairs stand in the argument's order, so comparing them with ExpectedHelpTexts also
    // catches two commands that have swapped places, a command too many and one too few. An empty
    // argument gives an empty vector.
    return out;
}

}  // namespace kavo::test
