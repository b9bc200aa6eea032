/*
 * Checks the KMSH model format from both sides: the writer against bytes laid out by hand, and the
 * reader against those bytes intact, cut short or patched. One model and its hand-written bytes
 * describe the same content and must be changed together. While the bytes are built, the start
 * offsets of chosen fields are recorded under labels, and the corruption and skeleton tests look
 * them up instead of repeating the arithmetic. Refused input must give back an empty model, and
 * the log is captured to tell version errors, which are reported, from refusals that stay silent.
 */
#include "engine/scene/kmsh_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/log_line_checks.h"

namespace kavo::test {
namespace {

using scene::AnimationClip;
using scene::Bone;
using scene::ModelData;

// Builds expected file bytes field by field, remembering where named fields
// start so corruption cases can patch them.
class Bytes {
public:
    void U8(std::uint8_t v) { data.push_back(v); }
    // Least significant byte first, whatever the host's own order: 257 is stored as 1, 1, 0, 0.
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    // Copies the bit pattern, so the value is not converted to an integer: 1.0f is 0x3F800000 and
    // goes out as 00 00 80 3F.
    void F32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Floats(std::initializer_list<float> values) {
        for (const float v : values) {
            F32(v);
        }
    }
    // A string is a 32-bit length and then its characters, with no terminator. An empty string is
    // therefore four zero bytes, not nothing.
    void Str(const std::string& s) {
        U32(static_cast<std::uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
    }
    // Must be called just before the field is written, since it stores the current end of the
    // data. Using a label twice keeps the later offset.
    void Mark(const std::string& label) { at[label] = data.size(); }

    std::vector<std::uint8_t> data;
    std::map<std::string, std::size_t> at;
};

// Overwrites four bytes in place, in the same byte order as U32, so later fields keep their
// offsets. There is no bounds check: offset + 4 must not exceed the size. For example, 0x4000001
// becomes 01 00 00 04.
void Patch32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Only the x position varies, which tells the vertices apart and shows a changed order. The
// constants must match those in AppendVertex.
rhi::MeshVertex Vertex(float x) {
    rhi::MeshVertex v;
    v.position = {x, 2.0f, 3.0f};
    v.normal = {0.0f, 1.0f, 0.0f};
    v.texCoord = {0.25f, 0.75f};
    v.tangent = {1.0f, 0.0f, 0.0f};
    v.color = {1.0f, 0.5f, 0.25f, 1.0f};
    v.boneIndices = {1u, 0u, 0u, 0u};
    v.boneWeights = {1.0f, 0.0f, 0.0f, 0.0f};
    v.lightmapUV = {0.5f, 0.125f};
    return v;
}

// Writes one vertex as 25 four-byte fields, 100 bytes: 15 floats for position, normal, texture
// coordinate, tangent and colour, four bone indices, then six floats for bone weights and lightmap
// coordinates. The indices go through U32 because they are stored as integers; 1 written as a
// float would give other bytes.
void AppendVertex(Bytes& b, float x) {
    b.Floats({x, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f, 0.25f, 0.75f, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.25f, 1.0f});
    b.U32(1);
    b.U32(0);
    b.U32(0);
    b.U32(0);
    b.Floats({1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.125f});
}

// A model that uses every part of the format, and its file bytes written
// out by hand from the layout.
ModelData FullModel() {
    ModelData m;
    m.name = "models/robot.glb";
    scene::ModelMaterial mat;
    mat.name = "Steel";
    // The fractions in this model are exact in binary floating point, so the tests can compare
    // them with plain equality.
    mat.baseColor = {0.5f, 0.25f, 1.0f, 1.0f};
    mat.metallic = 1.0f;
    mat.roughness = 0.25f;
    mat.baseColorTexture = "models/steel.png";
    // normalTexture stays unset, so the file holds an empty string between the two paths: a
    // missing texture still takes its place in the layout.
    mat.metallicTexture = "m.png";
    m.materials.push_back(mat);
    scene::ModelMesh mesh;
    mesh.name = "Body";
    mesh.materialIndex = 0;
    mesh.skinned = true;
    mesh.mesh.vertices = {Vertex(1.0f), Vertex(-1.0f), Vertex(4.0f)};
    // Not in ascending order, so sorted or renumbered indices would be noticed.
    mesh.mesh.indices = {0, 2, 1};
    m.meshes.push_back(mesh);
    m.hasSkeleton = true;
    m.skeleton.boneCount = 2;
    scene::SetBoneName(m.skeleton.bones[0], "root");
    scene::SetBoneName(m.skeleton.bones[1], "arm");
    // Bone 0 keeps its default parent, -1, which marks a root.
    m.skeleton.bones[1].parent = 0;
    m.skeleton.bones[1].translation = {0.0f, 1.5f, 0.0f};
    // The glm constructor takes w first, while the file stores x, y, z, w. Four equal components
    // cannot show a mix-up, but bone 0's identity rotation, written as 0, 0, 0, 1, does.
    m.skeleton.bones[1].rotation = glm::quat(0.5f, 0.5f, 0.5f, 0.5f);
    m.skeleton.bones[1].scale = {2.0f, 2.0f, 2.0f};
    m.skeleton.inverseBind[0] = glm::mat4(1.0f);
    m.skeleton.inverseBind[1] = glm::mat4(1.0f);
    // Index 3 is the matrix's fourth column, the translation.
    m.skeleton.inverseBind[1][3] = {0.0f, -1.5f, 0.0f, 1.0f};
    AnimationClip clip;
    clip.name = "Wave";
    clip.duration = 2.0f;
    scene::AnimationChannel channel;
    channel.boneIndex = 1;
    // Key 0 keeps its defaults: time 0, no translation, identity rotation and unit scale, as its
    // row of floats in FullModelBytes spells out.
    channel.keys.resize(2);
    channel.keys[1].time = 2.0f;
    channel.keys[1].translation = {0.0f, 3.0f, 0.0f};
    clip.channels.push_back(channel);
    scene::ExtraTrack track;
    track.targetIndex = 7;
    track.items.push_back({1, 2, 3, 4, 5, 6, 7, 8});
    clip.extraTracks.push_back(track);
    m.clips.push_back(clip);
    return m;
}

// Written without calling the serializer, so a mistake that writer and reader share still shows.
// The order of the calls is the layout itself: nothing but its position identifies a field.
Bytes FullModelBytes() {
    Bytes b;
    b.data = {'K', 'M', 'S', 'H'};
    b.Mark("version");
    b.U32(1);
    b.Str("models/robot.glb");
    b.Mark("hasSkeleton");
    b.U8(1);
    b.Mark("materialCount");
    b.U32(1);
    b.Str("Steel");
    b.Floats({0.5f, 0.25f, 1.0f, 1.0f, 1.0f, 0.25f});
    // The offset is that of the string's length, so patching it changes the length and leaves the
    // characters alone.
    b.Mark("baseColorTexture");
    b.Str("models/steel.png");
    b.Str("");
    b.Str("m.png");
    b.Mark("meshCount");
    b.U32(1);
    b.Str("Body");
    b.U32(0);
    b.U8(1);
    b.Mark("vertexCount");
    b.U32(3);
    AppendVertex(b, 1.0f);
    AppendVertex(b, -1.0f);
    AppendVertex(b, 4.0f);
    b.Mark("indexCount");
    b.U32(3);
    b.U32(0);
    // The second index has the value 2, the last vertex. Patched to 3, it names a vertex past the
    // three that exist.
    b.Mark("index1");
    b.U32(2);
    b.U32(1);
    b.Mark("boneCount");
    b.U32(2);
    b.Mark("bone0");
    const std::string names[] = {"root", "arm"};
    for (int i = 0; i < 2; ++i) {
        const std::size_t start = b.data.size();
        b.data.insert(b.data.end(), names[i].begin(), names[i].end());
        // Pads the name with zeros to its fixed 64 bytes: "root" is four characters and 60 zeros.
        // With the parent and ten floats, a bone record is 64 + 4 + 40 = 108 bytes.
        b.data.resize(start + 64, 0);
        if (i == 1) {
            b.Mark("bone1Parent");
        }
        // A parent of -1 is stored as its two's complement bits, 0xFFFFFFFF.
        b.U32(i == 0 ? 0xFFFFFFFF : 0);
        if (i == 0) {
            b.Floats({0, 0, 0, 0, 0, 0, 1, 1, 1, 1});
        } else {
            b.Floats({0, 1.5f, 0, 0.5f, 0.5f, 0.5f, 0.5f, 2, 2, 2});
        }
    }
    // The inverse bind matrices follow both bone records instead of sitting inside them. They are
    // written column by column, which puts the translation in elements 12 to 14.
    b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.5f, 0, 1});
    b.Mark("clipCount");
    b.U32(1);
    b.Str("Wave");
    b.F32(2.0f);
    b.Mark("channelCount");
    b.U32(1);
    b.Mark("channelBone");
    b.U32(1);
    b.Mark("keyCount");
    b.U32(2);
    // A key is 11 floats, 44 bytes: the time, three for translation, four for rotation and three
    // for scale.
    b.Floats({0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1});
    b.Floats({2, 0, 3, 0, 0, 0, 0, 1, 1, 1, 1});
    b.Mark("trackCount");
    b.U32(1);
    b.U32(7);
    b.Mark("itemCount");
    b.U32(1);
    for (std::uint8_t i = 1; i <= 8; ++i) {
        b.U8(i);
    }
    return b;
}

// Makes sure a refusal leaves nothing half-read behind, not even the name, which is read long
// before most of the fields that can be corrupt.
void ExpectEmpty(const ModelData& m) {
    EXPECT_FALSE(m.loaded);
    EXPECT_TRUE(m.name.empty());
    EXPECT_TRUE(m.meshes.empty());
    EXPECT_TRUE(m.materials.empty());
    EXPECT_TRUE(m.clips.empty());
    EXPECT_FALSE(m.hasSkeleton);
    EXPECT_EQ(m.skeleton.boneCount, 0u);
}

TEST(KmshFormat, EmptyModelGoldenBytes) {
    ModelData m;
    m.name = "abc";
    const std::vector<std::uint8_t> bytes = scene::SerializeModel(m);
    const std::vector<std::uint8_t> expected = {'K', 'M', 'S', 'H', 1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b',
                                                'c', 0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,   0};
    // Magic, version, name, skeleton flag and three zero counts make 28 bytes. Without a skeleton
    // there is no bone count, so the clip count directly follows the mesh count.
    EXPECT_EQ(bytes.size(), 4u + 4u + (4u + 3u) + 1u + 4u + 4u + 4u);
    EXPECT_EQ(bytes, expected);
    const ModelData back = scene::DeserializeModel(bytes.data(), bytes.size());
    EXPECT_TRUE(back.loaded);
    EXPECT_EQ(back.name, "abc");
    EXPECT_FALSE(back.hasSkeleton);
}

TEST(KmshFormat, FullModelGoldenBytesAndRoundTrip) {
    const ModelData model = FullModel();
    const std::vector<std::uint8_t> bytes = scene::SerializeModel(model);
    EXPECT_EQ(bytes, FullModelBytes().data);

    const ModelData back = scene::DeserializeModel(bytes.data(), bytes.size());
    ASSERT_TRUE(back.loaded);
    EXPECT_EQ(back.name, "models/robot.glb");
    ASSERT_EQ(back.materials.size(), 1u);
    EXPECT_EQ(back.materials[0].name, "Steel");
    EXPECT_EQ(back.materials[0].baseColor, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(back.materials[0].roughness, 0.25f);
    EXPECT_EQ(back.materials[0].baseColorTexture, "models/steel.png");
    EXPECT_EQ(back.materials[0].normalTexture, "");
    EXPECT_EQ(back.materials[0].metallicTexture, "m.png");
    ASSERT_EQ(back.meshes.size(), 1u);
    EXPECT_EQ(back.meshes[0].name, "Body");
    EXPECT_TRUE(back.meshes[0].skinned);
    ASSERT_EQ(back.meshes[0].mesh.vertices.size(), 3u);
    // Three vertices of 100 bytes make 300. The size assertion just before keeps memcmp inside the
    // returned array.
    EXPECT_EQ(std::memcmp(back.meshes[0].mesh.vertices.data(), model.meshes[0].mesh.vertices.data(), 300), 0);
    EXPECT_EQ(back.meshes[0].mesh.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    ASSERT_TRUE(back.hasSkeleton);
    ASSERT_EQ(back.skeleton.boneCount, 2u);
    EXPECT_STREQ(back.skeleton.bones[1].name, "arm");
    EXPECT_EQ(back.skeleton.bones[0].parent, -1);
    EXPECT_EQ(back.skeleton.bones[1].parent, 0);
    EXPECT_EQ(back.skeleton.bones[1].rotation.w, 0.5f);
    EXPECT_EQ(back.skeleton.inverseBind[1], model.skeleton.inverseBind[1]);
    ASSERT_EQ(back.clips.size(), 1u);
    EXPECT_EQ(back.clips[0].name, "Wave");
    EXPECT_EQ(back.clips[0].duration, 2.0f);
    ASSERT_EQ(back.clips[0].channels.size(), 1u);
    EXPECT_EQ(back.clips[0].channels[0].boneIndex, 1);
    ASSERT_EQ(back.clips[0].channels[0].keys.size(), 2u);
    EXPECT_EQ(back.clips[0].channels[0].keys[1].translation, glm::vec3(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(back.clips[0].channels[0].keys[0].rotation.w, 1.0f);
    ASSERT_EQ(back.clips[0].extraTracks.size(), 1u);
    EXPECT_EQ(back.clips[0].extraTracks[0].targetIndex, 7u);
    EXPECT_EQ(back.clips[0].extraTracks[0].items, model.clips[0].extraTracks[0].items);

    // Serialising again gives the same bytes.
    EXPECT_EQ(scene::SerializeModel(back), bytes);
}

TEST(KmshFormat, NoSkeletonBlockWithoutFlag) {
    ModelData model = FullModel();
    // boneCount stays at 2, so this shows that the flag alone decides whether the bone block is
    // written.
    model.hasSkeleton = false;
    model.clips.clear();  // channels need bones
    const std::vector<std::uint8_t> bytes = scene::SerializeModel(model);
    const Bytes full = FullModelBytes();
    // Everything up to the bone count, then straight to a zero clip count.
    ASSERT_EQ(bytes.size(), full.at.at("boneCount") + 4);
    const ModelData back = scene::DeserializeModel(bytes.data(), bytes.size());
    EXPECT_TRUE(back.loaded);
    EXPECT_FALSE(back.hasSkeleton);
    EXPECT_EQ(back.skeleton.boneCount, 0u);
}

TEST(KmshFormat, BoneNamesEndInNul) {
    ModelData model;
    model.hasSkeleton = true;
    model.skeleton.boneCount = 2;
    // Seventy characters are cut to 63, which leaves the last of the 64 bytes for the terminator.
    scene::SetBoneName(model.skeleton.bones[0], std::string(70, 'x'));
    EXPECT_EQ(std::string(model.skeleton.bones[0].name), std::string(63, 'x'));
    model.skeleton.bones[0].parent = -1;
    // A record filled without a terminator is written with one.
    std::memset(model.skeleton.bones[1].name, 'y', sizeof(model.skeleton.bones[1].name));
    model.skeleton.bones[1].parent = 0;
    std::vector<std::uint8_t> bytes = scene::SerializeModel(model);
    // Offset of the second bone's name, 133: magic, version, the length of the empty model name,
    // the skeleton flag, the material, mesh and bone counts, and the 108 bytes of bone 0. The name
    // fills bytes 133 to 196, so adding 63 gives its last byte.
    const std::size_t bone1 = 4 + 4 + 4 + 1 + 4 + 4 + 4 + 108;
    EXPECT_EQ(bytes[bone1 + 63], 0);
    EXPECT_EQ(bytes[bone1 + 62], 'y');
    // And a file without one is read with one.
    bytes[bone1 + 63] = 'y';
    const ModelData back = scene::DeserializeModel(bytes.data(), bytes.size());
    ASSERT_TRUE(back.loaded);
    EXPECT_EQ(std::string(back.skeleton.bones[1].name), std::string(63, 'y'));
}

TEST(KmshFormat, TrailingBytesAreIgnored) {
    std::vector<std::uint8_t> bytes = FullModelBytes().data;
    // Unlike missing bytes, extra ones are no error: the reader needs enough data, not an exact
    // size.
    bytes.insert(bytes.end(), {9, 9, 9, 9, 9});
    EXPECT_TRUE(scene::DeserializeModel(bytes.data(), bytes.size()).loaded);
}

TEST(KmshFormat, VersionErrors) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // Fewer than four bytes after the magic count as version 0, even when the first of them is 1.
    // A wrong or incomplete magic is refused without a message, which the empty string stands for
    // here.
    const Case cases[] = {
        {{'K', 'M', 'S', 'H'}, "DeserializeModel: unsupported KMSH version 0"},
        {{'K', 'M', 'S', 'H', 1, 0, 0}, "DeserializeModel: unsupported KMSH version 0"},
        {{'K', 'M', 'S', 'H', 2, 0, 0, 0, 0, 0, 0, 0}, "DeserializeModel: unsupported KMSH version 2"},
        {{'K', 'M', 'S', 'X', 1, 0, 0, 0}, ""},
        {{'K', 'M', 'S'}, ""},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a line from an earlier one cannot satisfy a later one.
        LogCapture log;
        ExpectEmpty(scene::DeserializeModel(c.bytes.data(), c.bytes.size()));
        ExpectLineOrNone(log, "Rendering", c.message, core::LogLevel::Error);
    }
    // The size claims 100 bytes, so the pointer itself has to be checked before anything is read.
    ExpectEmpty(scene::DeserializeModel(nullptr, 100));
}

TEST(KmshFormat, EveryTruncationFailsSilently) {
    const std::vector<std::uint8_t> bytes = FullModelBytes().data;
    LogCapture log;
    // Starts at 8 because a file cut inside its version is reported as an unsupported version, as
    // VersionErrors expects. From there the loop covers each length up to one byte short of the
    // whole file.
    for (std::size_t size = 8; size < bytes.size(); ++size) {
        // Copied into a buffer of exactly this size, so that a memory checker can notice a read
        // past the cut. Passing a smaller size with the full buffer would hide it.
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        const ModelData m = scene::DeserializeModel(cut.data(), cut.size());
        EXPECT_FALSE(m.loaded) << size;
        EXPECT_TRUE(m.meshes.empty()) << size;
    }
    EXPECT_TRUE(log.LinesIn("Rendering").empty());
}

TEST(KmshFormat, RefusesCorruptCountsAndIndices) {
    struct Case {
        const char* name;
        const char* field;
        std::uint32_t value;
    };
    // Many counts are tried twice: just above the limit, and at the limit, where the number is
    // allowed but the file is too short for it. A small excess is enough: three keys need 132
    // bytes where 108 remain after the key count. The bits of -1 mean a root as a bone's parent,
    // but are refused as a channel's bone.
    const Case cases[] = {
        {"material count over limit", "materialCount", 4097},
        {"material count over the bytes", "materialCount", 4096},
        {"string longer than the file", "baseColorTexture", 0xFFFFFFFF},
        {"mesh count over limit", "meshCount", 65537},
        {"mesh count over the bytes", "meshCount", 65536},
        {"vertex count over limit", "vertexCount", 0x4000001},
        {"vertex count over the bytes", "vertexCount", 0x4000000},
        {"index count over the bytes", "indexCount", 1000},
        {"index past the vertices", "index1", 3},
        {"257 bones", "boneCount", 257},
        {"bone count over the bytes", "boneCount", 256},
        {"bone parent out of range", "bone1Parent", 2},
        {"bone parent below -1", "bone1Parent", 0xFFFFFFFE},
        {"bone is its own parent", "bone1Parent", 1},
        {"clip count over limit", "clipCount", 4097},
        {"clip count over the bytes", "clipCount", 4096},
        {"channel count over limit", "channelCount", 257},
        {"channel bone out of range", "channelBone", 2},
        {"channel bone negative", "channelBone", 0xFFFFFFFF},
        {"key count over limit", "keyCount", 0x4000001},
        {"key count over the bytes", "keyCount", 3},
        {"track count over limit", "trackCount", 65537},
        {"item count over limit", "itemCount", 0x4000001},
        {"item count over the bytes", "itemCount", 2},
    };
    const Bytes full = FullModelBytes();
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the intact bytes, so each case has a single wrong field.
        std::vector<std::uint8_t> bytes = full.data;
        Patch32(bytes, full.at.at(c.field), c.value);
        ExpectEmpty(scene::DeserializeModel(bytes.data(), bytes.size()));
    }
    EXPECT_TRUE(log.LinesIn("Rendering").empty());
}

TEST(KmshFormat, RefusesParentLoop) {
    ModelData model;
    model.hasSkeleton = true;
    model.skeleton.boneCount = 3;
    model.skeleton.bones[0].parent = -1;
    // Bones 1 and 2 name each other. Both indices are in range and neither bone is its own parent,
    // so the loop shows only when the chain is followed: 1, 2, 1 and so on, without reaching -1.
    model.skeleton.bones[1].parent = 2;
    model.skeleton.bones[2].parent = 1;
    const std::vector<std::uint8_t> bytes = scene::SerializeModel(model);
    ExpectEmpty(scene::DeserializeModel(bytes.data(), bytes.size()));
    // Parents later in the array are fine as long as they reach a root.
    model.skeleton.bones[2].parent = -1;
    const std::vector<std::uint8_t> good = scene::SerializeModel(model);
    EXPECT_TRUE(scene::DeserializeModel(good.data(), good.size()).loaded);
}

}  // namespace
}  // namespace kavo::test
