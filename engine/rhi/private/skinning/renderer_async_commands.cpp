// The async-compute and GPU-skinning commands: the submission plan report,
// the switch that moves the frame's skinning to the async-compute queue, and
// two self-tests of the skinning (one-shot dispatches on both queues, and an
// armed cube checked after a rendered frame).

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/skinning/async_commands.h"
#include "engine/rhi/private/skinning/async_plan.h"
#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/skinning/skinning_one_shot.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

// The test bone moves the unit cube by this much.
constexpr glm::vec3 kTestTranslation{5.0f, 0.0f, 0.0f};

// A missing device also counts as no queue, so r.async and r.async.skinning can still answer when
// renderer.device is null.
bool HasAsyncQueue(const Renderer& renderer) {
    return renderer.device && renderer.device->GetAsyncComputeQueue() != VK_NULL_HANDLE;
}

// The unit cube with every vertex bound fully to bone 0.
MeshData MakeSkinnedTestCube() {
    // Full weight on one bone keeps the expected result simple: source position plus the bone's
    // translation. Influences other than the first stay as CreateBox left them.
    MeshData cube = MeshData::CreateBox(1.0f);
    for (MeshVertex& vertex : cube.vertices) {
        vertex.boneIndices[0] = 0;
        vertex.boneWeights[0] = 1.0f;
    }
    return cube;
}

std::string Vec3Text(const glm::vec3& v) {
    return fmt::format("({:.2f},{:.2f},{:.2f})", v.x, v.y, v.z);
}

// Position of the first vertex of a slot's megabuffer range; nothing when the
// slot has no range or the read fails.
enum class VertexRead { Ok, NotInMegabuffer, ReadbackFailed };
// Writes position only on Ok, so on any other result the caller keeps the value it passed in. The
// slot is used as an index without a check here; callers must have it below kMeshSlotCount.
VertexRead ReadFirstMegabufferVertex(Renderer& renderer, std::uint32_t slot, glm::vec3& position) {
    // A negative megabufferVertexBase marks a slot without a range. Testing it first also keeps
    // the cast to size_t below from turning it into a huge offset.
    if (!renderer.meshes->VertexMegabuffer() || renderer.meshes->Slots()[slot].megabufferVertexBase < 0) {
        return VertexRead::NotInMegabuffer;
    }
    MeshVertex vertex;
    // The base counts vertices while the readback takes bytes: with 100-byte vertices, base 24
    // gives offset 2400. The cast comes before the multiplication so the product is formed in
    // size_t.
    const std::size_t offset =
        static_cast<std::size_t>(renderer.meshes->Slots()[slot].megabufferVertexBase) * sizeof(vertex);
    if (!renderer.meshes->VertexMegabuffer()->ReadbackData(&vertex, sizeof(vertex), offset)) {
        return VertexRead::ReadbackFailed;
    }
    position = vertex.position;
    return VertexRead::Ok;
}

}  // namespace

// The handlers capture nothing and receive the renderer on every call, so whatever must last
// between commands lives in the renderer: the switch in settings, the armed slot in skinning. That
// is how arm hands its cube to check.
std::vector<Renderer::Command> MakeAsyncCommands() {
    std::vector<Command> commands;

    commands.push_back({"r.async", "Report the async-compute submission plan + device queue availability.",
                        [](Renderer& r, const ConsoleArgs&) {
                            // The plan is built without the renderer or the r.async.skinning
                            // switch, so it can list async batches on a device that has no such
                            // queue; the reply reports the device's queue separately.
                            const AsyncPlan plan = PlanAsyncSubmission(MakeFrameAsyncGraph());
                            std::size_t asyncBatches = 0;
                            for (const AsyncPlanBatch& batch : plan.batches) {
                                asyncBatches += batch.queue == AsyncPlanQueue::AsyncCompute ? 1 : 0;
                            }
                            return fmt::format(
                                "r.async: device async queue={}, plan batches={}, async batches={}, "
                                "semaphore edges={}",
                                HasAsyncQueue(r) ? "yes" : "no (falls back to graphics)", plan.batches.size(),
                                asyncBatches, plan.edges.size());
                        }});

    commands.push_back(
        {"r.async.skintest", "Self-test: run GPU skinning on the async-compute queue + compare to graphics.",
         [](Renderer& r, const ConsoleArgs&) -> std::string {
             if (!r.device) {
                 return "r.async.skintest: no device";
             }
             if (!r.skinning->Pipeline()) {
                 return "r.async.skintest: skinning pipeline unavailable";
             }
             if (!r.meshes->VertexMegabuffer()) {
                 return "r.async.skintest: no megabuffer";
             }
             // Every run registers another cube, which takes a runtime mesh slot and counts
             // towards kMaxSkinnedMeshes. Once that limit is reached, registration is refused and
             // the test ends with the failure reply.
             const MeshData cube = MakeSkinnedTestCube();
             const glm::vec3 p0 = cube.vertices.empty() ? glm::vec3(0.0f) : cube.vertices[0].position;
             const std::uint32_t slot = r.RegisterSkinnedMesh(cube);
             if (slot == Renderer::kNoMeshSlot) {
                 return "r.async.skintest: RegisterSkinnedMesh failed";
             }
             (void)r.skinning->MarkPending(slot, glm::translate(glm::mat4(1.0f), kTestTranslation));
             // MarkPending has written the bone matrix that both dispatches below read. The entry
             // is only reached through a const pointer here, so its pending mark stays set and the
             // next frame's Dispatch skins it too.
             const SkinnedMeshEntry* entry = nullptr;
             for (const SkinnedMeshEntry& candidate : r.skinning->Entries()) {
                 if (candidate.meshSlot == slot) {
                     entry = &candidate;
                 }
             }
             // The range test on the slot has to come before the slot table is indexed with it
             // just below.
             if (entry == nullptr || entry->meshSlot >= Renderer::kMeshSlotCount) {
                 return "r.async.skintest: entry lost";
             }
             if (r.meshes->Slots()[slot].megabufferVertexBase < 0) {
                 return "r.async.skintest: mesh not in megabuffer";
             }
             // Without an async-compute queue both runs use the graphics queue, and the reply says
             // so.
             const bool dedicated = HasAsyncQueue(r);
             glm::vec3 gfx(0.0f);
             glm::vec3 async(0.0f);
             // Both runs write the same megabuffer range, so the graphics result must be read back
             // before the second dispatch overwrites it.
             SkinEntryAndWait(*r.device, *r.skinning->Pipeline(), *entry, r.meshes->VertexMegabuffer()->GetHandle(),
                              r.device->GetGraphicsQueue(), r.device->GetGraphicsFamily());
             (void)ReadFirstMegabufferVertex(r, slot, gfx);
             SkinEntryAndWait(*r.device, *r.skinning->Pipeline(), *entry, r.meshes->VertexMegabuffer()->GetHandle(),
                              dedicated ? r.device->GetAsyncComputeQueue() : r.device->GetGraphicsQueue(),
                              dedicated ? r.device->GetAsyncComputeFamily() : r.device->GetGraphicsFamily());
             (void)ReadFirstMegabufferVertex(r, slot, async);
             // Agreement alone is not enough, so the result is also checked against the source
             // position plus the translation: (0.5, -0.5, -0.5) becomes (5.5, -0.5, -0.5). If both
             // reads fail, gfx and async stay zero and match, but zero lies about 5.5 from the
             // target, so the verdict is FAIL.
             const bool same = glm::length(gfx - async) < 0.0001f;
             const bool skinned = glm::length(async - (p0 + kTestTranslation)) < 0.001f;
             return fmt::format(
                 "r.async.skintest: dedicated queue={} | gfx={} async={} | async==gfx:{} skinned-correctly:{} -> {}",
                 dedicated ? "yes" : "no(fallback to graphics)", Vec3Text(gfx), Vec3Text(async), same ? "yes" : "NO",
                 skinned ? "yes" : "NO", same && skinned ? "PASS" : "FAIL");
         }});

    commands.push_back({"r.async.skinning", "Run GPU skinning on the async-compute queue, overlapped. 1 = on, 0 = off.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            std::string reply;
                            // Without an argument the command only reports and leaves the setting
                            // unchanged.
                            if (args.empty()) {
                                reply = Reply("r.async.skinning", r.settings.asyncSkinning);
                                if (!HasAsyncQueue(r)) {
                                    reply += " (no dedicated async queue — will fall back to sync)";
                                }
                                return reply;
                            }
                            r.settings.asyncSkinning = ParseToggleArgument(args[0]);
                            reply = Reply("r.async.skinning", r.settings.asyncSkinning);
                            // The setting stays on even without the queue; Dispatch tests for the
                            // queue itself and records into the frame's command buffer instead.
                            if (r.settings.asyncSkinning && !HasAsyncQueue(r)) {
                                reply += " (no dedicated async queue — running sync)";
                            }
                            return reply;
                        }});

    commands.push_back(
        {"r.async.skinning.arm", "Arm async-skinning frame-overlap verification (register a pending skinned cube).",
         [](Renderer& r, const ConsoleArgs&) -> std::string {
             if (!r.skinning->Pipeline()) {
                 return "arm: skinning pipeline unavailable";
             }
             const std::uint32_t slot = r.RegisterSkinnedMesh(MakeSkinnedTestCube());
             if (slot == Renderer::kNoMeshSlot) {
                 return "arm: RegisterSkinnedMesh failed";
             }
             (void)r.skinning->MarkPending(slot, glm::translate(glm::mat4(1.0f), kTestTranslation));
             // Only one slot is remembered, so arming again makes check look at the newer cube.
             r.skinning->Arm(slot);
             // Nothing in check turns this back off; it holds until r.async.skinning changes it.
             r.settings.asyncSkinning = true;
             return fmt::format(
                 "r.async.skinning.arm: mesh {} pending, async on — render a frame then r.async.skinning.check", slot);
         }});

    commands.push_back(
        {"r.async.skinning.check", "Verify the armed cube was skinned correctly by the async-overlap path.",
         [](Renderer& r, const ConsoleArgs&) -> std::string {
             // The unarmed value 0xFFFFFFFF fails this test as well, so one comparison covers both
             // "never armed" and a slot unfit for indexing.
             if (r.skinning->ArmedMesh() >= Renderer::kMeshSlotCount) {
                 return "r.async.skinning.check: not armed";
             }
             glm::vec3 position(0.0f);
             // A frame has to run between arm and check. Before that the range still holds the
             // uploaded cube, whose x of 0.5 is 5 away from the expected 5.5, and the result is
             // FAIL.
             switch (ReadFirstMegabufferVertex(r, r.skinning->ArmedMesh(), position)) {
                 case VertexRead::NotInMegabuffer:
                     return "r.async.skinning.check: mesh not in megabuffer";
                 case VertexRead::ReadbackFailed:
                     return "r.async.skinning.check: readback failed";
                 case VertexRead::Ok:
                     break;
             }
             // Vertex 0 of the unit cube is (0.5, -0.5, -0.5).
             const bool pass = glm::length(position - glm::vec3(5.5f, -0.5f, -0.5f)) < 0.001f;
             return fmt::format("r.async.skinning.check: pos={} expected=(5.50,-0.50,-0.50) -> {}", Vec3Text(position),
                                pass ? "PASS (async-overlap skinning correct)" : "FAIL");
         }});
    return commands;
}

}  // namespace kavo::rhi
