// The runtime virtual texture's commands, registered by Initialize right
// after the GPU profiler's: two settings the terrain and scene draws read,
// the statistics cadence, and four that act on the page cache at once.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/private/virtual_texture/rvt_commands.h"
#include "engine/rhi/private/virtual_texture/rvt_feedback_decode.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

/// Page coordinates of a request: both arguments must be base-10 numbers;
/// false leaves x and y alone.
bool ParsePageArguments(const ConsoleArgs& args, std::int32_t& x, std::int32_t& y) {
    // Parsing goes into locals so that a bad second argument cannot leave the caller with a new x
    // and an old y.
    std::int32_t parsedX = 0;
    std::int32_t parsedY = 0;
    // The size test comes first, because args[0] and args[1] exist only once it has passed.
    // Arguments after the second are ignored.
    if (args.size() < 2 || !ParseInt32Word(args[0], parsedX) || !ParseInt32Word(args[1], parsedY)) {
        return false;
    }
    x = parsedX;
    y = parsedY;
    return true;
}

// Slots of the page cache that hold no page, narrowed to 32 bits for the replies. Like the
// handlers below it dereferences r.rvt unchecked, so the virtual texture must exist before one of
// these commands runs.
std::uint32_t FreeSlots(const Renderer& r) {
    return static_cast<std::uint32_t>(r.rvt->Cache().freeSlots.size());
}

}  // namespace

// Builds the command list without touching a renderer: the handlers written out here capture
// nothing and are given the renderer when they run, so the list may be made before the virtual
// texture is ready.
std::vector<Renderer::Command> MakeRVTCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    // Takes the same route as a real read-back, from a word in mapped staging memory through
    // decoding to the cache, but with a word written by the CPU instead of the GPU.
    commands.push_back(
        {"r.rvt.feedback.demo",
         "Write a single encoded page request into the feedback staging buffer + drain it through ProcessRVTFeedback. "
         "Demos the A3a consumer chain before A3b wires the real terrain.frag MRT writes + per-frame readback.",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             std::int32_t x = 0;
             std::int32_t y = 0;
             if (!ParsePageArguments(args, x, y)) {
                 return "usage: r.rvt.feedback.demo <pageX> <pageY>";
             }
             RVTFeedbackRingEntry& entry = r.rvt->FeedbackRing()[0];
             // The mapping is null until CreateFeedback has made the ring's buffers, so this is
             // the guard for the write below.
             if (entry.staging.mapped == nullptr) {
                 return "r.rvt.feedback.demo: feedback infra not initialised";
             }
             auto* words = static_cast<std::uint32_t*>(entry.staging.mapped);
             words[0] = EncodeRVTFeedbackWord(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 0);
             VirtualTextureSystem& cache = r.rvt->Cache();
             // One more than the current stamp makes this a newer pass than the last one, which is
             // how ProcessPendingFeedback numbers its passes too.
             r.ProcessRVTFeedback(words, 1, cache.stamp + 1);
             // The next read-back of this entry must not see the word again.
             words[0] = 0;
             return fmt::format("r.rvt.feedback.demo: requested ({}, {}); resident={} free={}",
                                static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), cache.residentCount,
                                FreeSlots(r));
         }});
    // Asks the cache directly, with no encoding, decoding or staging buffer, so it also works
    // while the feedback target does not exist.
    commands.push_back(
        {"r.rvt.request",
         "Force-request an RVT page by virtual coords (x y). Demo of the A1+A2 producer+sampler chain before A3 wires "
         "the real feedback round-trip.",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             std::int32_t x = 0;
             std::int32_t y = 0;
             if (!ParsePageArguments(args, x, y)) {
                 return "usage: r.rvt.request <pageX> <pageY>";
             }
             VirtualTextureSystem& cache = r.rvt->Cache();
             // A pass of its own, as each per-frame feedback pass is.
             ++cache.stamp;
             // Requests left from an earlier pass are dropped, so ProcessRequests below works on
             // this page alone, just as ProcessFeedback starts each of its passes with an empty
             // queue.
             cache.requestQueue.clear();
             VTPageId page;
             // Coordinates are narrowed to 16 bits here, and the reply prints the narrowed values:
             // an argument of 65537 is requested and reported as page 1.
             page.x = static_cast<std::uint16_t>(x);
             page.y = static_cast<std::uint16_t>(y);
             cache.RequestPage(page);
             cache.ProcessRequests();
             return fmt::format("r.rvt.request: page ({}, {}) requested; resident={} free={}", page.x, page.y,
                                cache.residentCount, FreeSlots(r));
         }});
    // The two toggles name a settings field by member pointer and leave the page cache alone;
    // resident pages survive switching the sampling off and on.
    commands.push_back(
        Toggle("r.rvt.enabled", "Toggle RVT sampling in terrain.frag (0=splatmap blend, 1=RVT). Default 0.",
               &S::rvtSamplingEnabled));
    commands.push_back(Toggle("r.lightmap.enabled",
                              "C1h: toggle baked-lightmap multiply in triangle_bindless.frag (0=fall back to "
                              "SH/Aurora/RT-GI, 1=lightmap_baker output). Default 0.",
                              &S::lightmapEnabled));
    // Reads the cache without starting a pass: neither the stamp nor the queue changes, so it can
    // be run at any time without disturbing which page is evicted next.
    commands.push_back({"r.rvt.stats", "Print RVT residency stats (resident / pending / free slots).",
                        [](Renderer& r, const ConsoleArgs&) -> std::string {
                            const VirtualTextureSystem& cache = r.rvt->Cache();
                            return fmt::format("r.rvt.stats: resident={} pending={} free={}", cache.residentCount,
                                               cache.requestQueue.size(), FreeSlots(r));
                        }});
    commands.push_back({"r.rvt.invalidate", "Invalidate the RVT cache (drops all resident pages).",
                        [](Renderer& r, const ConsoleArgs&) -> std::string {
                            // This also zeroes the CPU page table and raises its dirty flag, so
                            // the GPU copy follows at the next UploadPageTable.
                            r.rvt->Invalidate();
                            return "r.rvt.invalidate: cache cleared";
                        }});
    commands.push_back(
        {"r.rvt.visualize",
         "Set RVT stats log cadence in frames (0 = off). When non-zero, Renderer logs r.rvt.stats every N frames so "
         "the producer / sampler / feedback loop can be observed without opening the editor. Default 0.",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             // Without an argument the command only reports the current cadence. A word that does
             // not parse returns the usage text and leaves the setting as it was.
             if (!args.empty()) {
                 std::int32_t value = 0;
                 if (!ParseInt32Word(args[0], value)) {
                     return UsageReply("r.rvt.visualize", "<frames>");
                 }
                 // Negative numbers mean off, like 0. The clamp must come before the cast, which
                 // would turn -1 into 4294967295 frames.
                 r.settings.rvtVisualizeCadence = value < 0 ? 0u : static_cast<std::uint32_t>(value);
             }
             return fmt::format("r.rvt.visualize = {} (frames per log)", r.settings.rvtVisualizeCadence);
         }});
    return commands;
}

}  // namespace kavo::rhi
