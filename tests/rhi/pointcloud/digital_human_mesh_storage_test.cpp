// The point-cloud storage: the uploader's bounded copy and the dirty marks,
// and the GPU copies written once per marked id.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rhi/private/pointcloud/digital_human_gpu_meshes.h"
#include "engine/rhi/private/pointcloud/digital_human_mesh_storage.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "tests/rhi/rhi_test_support.h"

namespace kavo::test {
namespace {

using rhi::DigitalHumanGPUMeshes;
using rhi::DigitalHumanMeshStorage;

// Each point gets its own x, so a copy that slips by an index or mixes two sources fails an exact
// comparison. The bases used here keep paired ramps apart: Ramp(2000, 7) has x from 7 to 2006,
// Ramp(2000, 100000) from 100000 to 101999. Whole numbers of this size are exact in a float, so ==
// is reliable.
std::vector<glm::vec3> Ramp(std::uint32_t count, float base) {
    std::vector<glm::vec3> points(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        points[i] = glm::vec3(base + static_cast<float>(i), -static_cast<float>(i), 0.5f);
    }
    return points;
}

TEST(DigitalHumanMeshStorageTest, UploaderCopiesAtMostTheRecordsCountAndKeepsTheRest) {
    struct Case {
        std::uint32_t uploaded;
        std::uint32_t expectOverwritten;
    };
    // Longer than, shorter than and equal to the record's 2000 points. With 3000 the copy must
    // stop at 2000; with 500, points 500 to 1999 must still hold their old values.
    for (const Case c : {Case{3000, 2000}, Case{500, 500}, Case{2000, 2000}}) {
        SCOPED_TRACE(c.uploaded);
        DigitalHumanMeshStorage storage;
        const std::uint32_t id = storage.AllocateId();
        EXPECT_EQ(id, 1u);
        // The reference is read again after the upload, so the uploader has to write into this
        // same record.
        DigitalHumanMeshStorage::MeshRecord& record = storage.AddRecord(id, 2000);
        const std::vector<glm::vec3> before = Ramp(2000, 100000.0f);
        record.positions = before;
        const std::vector<glm::vec3> points = Ramp(c.uploaded, 7.0f);
        storage.MakeUploader()(id, points.data(), c.uploaded);

        ASSERT_EQ(record.positions.size(), 2000u);
        EXPECT_EQ(record.vertexCount, 2000u);
        for (std::uint32_t i = 0; i < 2000; ++i) {
            // The uploaded ramp is indexed only below expectOverwritten, which never exceeds its
            // length, so the 500-point case does not read past its end.
            const glm::vec3 expected = i < c.expectOverwritten ? points[i] : before[i];
            ASSERT_EQ(record.positions[i], expected) << "point " << i;
        }
        EXPECT_EQ(storage.GetDirty(), std::vector<std::uint32_t>{id});
    }
}

TEST(DigitalHumanMeshStorageTest, UploaderIgnoresNullEmptyAndUnknownInput) {
    DigitalHumanMeshStorage storage;
    const std::uint32_t id = storage.AllocateId();
    storage.AddRecord(id, 4);
    const std::vector<glm::vec3> points = Ramp(4, 1.0f);
    const auto upload = storage.MakeUploader();
    upload(id, nullptr, 4);
    upload(id, points.data(), 0);
    // Only one id was allocated, so id + 1 has no record.
    upload(id + 1, points.data(), 4);
    EXPECT_TRUE(storage.GetDirty().empty());
    // A new record starts with its full count of zeroed points, and the refused uploads leave them
    // so.
    EXPECT_EQ(storage.Find(id)->positions, std::vector<glm::vec3>(4, glm::vec3(0.0f)));
    EXPECT_EQ(storage.Find(id + 1), nullptr);
}

TEST(DigitalHumanMeshStorageTest, DirtyListKeepsFirstMarkingOrderOnceAndAddingKeepsAnExistingRecord) {
    DigitalHumanMeshStorage storage;
    const std::uint32_t a = storage.AllocateId();
    const std::uint32_t b = storage.AllocateId();
    EXPECT_EQ(b, a + 1);
    storage.AddRecord(a, 3);
    storage.AddRecord(b, 3);
    const std::vector<glm::vec3> points = Ramp(3, 1.0f);
    const auto upload = storage.MakeUploader();
    // The higher id is marked first, so a list sorted by id would give {a, b} and fail. The third
    // upload must neither add b again nor move it behind a.
    upload(b, points.data(), 3);
    upload(a, points.data(), 3);
    upload(b, points.data(), 3);
    EXPECT_EQ(storage.GetDirty(), (std::vector<std::uint32_t>{b, a}));
    EXPECT_EQ(storage.TakeDirty(), (std::vector<std::uint32_t>{b, a}));
    EXPECT_TRUE(storage.GetDirty().empty());
    // Taken ids can be marked again: the set was cleared with the list.
    upload(a, points.data(), 3);
    EXPECT_EQ(storage.GetDirty(), std::vector<std::uint32_t>{a});

    // Adding an id that exists returns its record unchanged: the 99 is ignored, and the uploaded
    // points survive.
    EXPECT_EQ(storage.AddRecord(a, 99).vertexCount, 3u);
    EXPECT_EQ(storage.Find(a)->positions, points);
}

TEST(DigitalHumanGPUMeshesTest, WithoutADeviceTheMarksAreDroppedAndNothingIsWritten) {
    DigitalHumanMeshStorage storage;
    const std::uint32_t id = storage.AllocateId();
    storage.AddRecord(id, 2);
    const std::vector<glm::vec3> points = Ramp(2, 1.0f);
    storage.MakeUploader()(id, points.data(), 2);
    DigitalHumanGPUMeshes meshes(nullptr);
    EXPECT_FALSE(meshes.CreateBuffer(id, 2));
    // The storage's list is emptied even though there is no buffer to write, so marks do not pile
    // up without a device.
    EXPECT_EQ(meshes.UploadDirty(storage), 0u);
    EXPECT_TRUE(storage.GetDirty().empty());
}

class DigitalHumanGPUMeshesDeviceTest : public RhiDeviceTest {};

TEST_F(DigitalHumanGPUMeshesDeviceTest, AnIdMarkedTwiceIsWrittenOnceWithItsPositions) {
    DigitalHumanMeshStorage storage;
    DigitalHumanGPUMeshes meshes(device);
    const std::uint32_t drawn = storage.AllocateId();
    const std::uint32_t cpuOnly = storage.AllocateId();
    storage.AddRecord(drawn, 2000);
    storage.AddRecord(cpuOnly, 10);
    ASSERT_TRUE(meshes.CreateBuffer(drawn, 2000));
    ASSERT_NE(meshes.Find(drawn), nullptr);
    // 2000 points of three 4-byte floats, 12 bytes each.
    EXPECT_EQ(meshes.Find(drawn)->GetSize(), 24000u);
    EXPECT_TRUE(meshes.Find(drawn)->IsHostVisible());
    EXPECT_EQ(meshes.Find(cpuOnly), nullptr);

    const auto upload = storage.MakeUploader();
    const std::vector<glm::vec3> first = Ramp(2000, 1.0f);
    // x runs from 5000 to 6999 here and from 1 to 2000 in the first ramp, so the readback shows
    // which upload reached the buffer.
    const std::vector<glm::vec3> second = Ramp(2000, 5000.0f);
    upload(drawn, first.data(), 2000);
    upload(cpuOnly, first.data(), 10);
    upload(drawn, second.data(), 2000);
    // One buffer written: the id marked twice counts once, the id without a
    // buffer not at all.
    EXPECT_EQ(meshes.UploadDirty(storage), 1u);
    // The first call also used up the mark of the id without a buffer; it is not kept for a later
    // try.
    EXPECT_EQ(meshes.UploadDirty(storage), 0u);

    std::vector<glm::vec3> read(2000);
    ASSERT_TRUE(meshes.Find(drawn)->ReadbackData(read.data(), 24000, 0));
    EXPECT_EQ(read, second);
}

}  // namespace
}  // namespace kavo::test
