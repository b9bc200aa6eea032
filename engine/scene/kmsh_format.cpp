/*
 * Converts a model to and from one flat run of bytes. SerializeModel appends the fields through
 * ByteWriter, and DeserializeModel checks the magic and version, then lets ReadBody pull the same
 * fields back through a Cursor that knows how many bytes are left. Nothing in the stream names a
 * field, so each Write function and its Read partner must keep the same order and widths; a change
 * to one side needs the same change to the other and a new kKmshVersion. The first failed read
 * ends the whole parse, and the half-filled model is dropped.
 */
#include "engine/scene/kmsh_format.h"

#include <bit>
#include <cstring>
#include <string>

#include "engine/core/log.h"

namespace kavo::scene {

namespace {

// The file stores the in-memory records byte for byte, so it is only
// readable as is on a little-endian host.
static_assert(std::endian::native == std::endian::little);

constexpr char kMagic[4] = {'K', 'M', 'S', 'H'};

// Limits on every count in the file.
constexpr std::uint32_t kMaxMaterials = 4096;
constexpr std::uint32_t kMaxMeshes = 65536;
constexpr std::uint32_t kMaxVertices = 0x4000000;
constexpr std::uint32_t kMaxIndices = 0x4000000;
constexpr std::uint32_t kMaxClips = 4096;
constexpr std::uint32_t kMaxChannels = 256;
constexpr std::uint32_t kMaxKeys = 0x4000000;
constexpr std::uint32_t kMaxExtraTracks = 65536;
constexpr std::uint32_t kMaxExtraItems = 0x4000000;

// Smallest encoding of each record (every string and array empty), used to
// refuse a count that the remaining bytes cannot hold before anything is
// allocated for it.
constexpr std::size_t kMinMaterialBytes = 4 + 16 + 4 + 4 + 3 * 4;
constexpr std::size_t kMinMeshBytes = 4 + 4 + 1 + 4 + 4;
constexpr std::size_t kMinClipBytes = 4 + 4 + 4 + 4;
constexpr std::size_t kMinChannelBytes = 4 + 4;
constexpr std::size_t kMinExtraTrackBytes = 4 + 4;

using ExtraItem = std::array<std::uint8_t, 8>;
static_assert(sizeof(ExtraItem) == 8);
static_assert(sizeof(glm::vec4) == 16);

// Appends raw values to a vector it only refers to, so that vector must outlive the writer.
// Multi-byte values go out in host order, which the assertion above fixes as little-endian: the
// number 1 becomes 01 00 00 00.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    void Bytes(const void* bytes, std::size_t count) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        m_out.insert(m_out.end(), p, p + count);
    }
    void U8(std::uint8_t value) { m_out.push_back(value); }
    void U32(std::uint32_t value) { Bytes(&value, sizeof(value)); }
    void I32(std::int32_t value) { Bytes(&value, sizeof(value)); }
    void F32(float value) { Bytes(&value, sizeof(value)); }
    // A 32-bit length followed by the characters, with no terminator: "Mesh" takes 4 + 4 = 8 bytes
    // and an empty string takes 4.
    void String(const std::string& text) {
        U32(static_cast<std::uint32_t>(text.size()));
        Bytes(text.data(), text.size());
    }
    // Copies the elements as they lie in memory, so T must be trivially copyable and hold no
    // pointers, and a change to its layout changes the file format.
    template <typename T>
    void Array(const std::vector<T>& items) {
        U32(static_cast<std::uint32_t>(items.size()));
        Bytes(items.data(), items.size() * sizeof(T));
    }

private:
    std::vector<std::uint8_t>& m_out;
};

// Reads forward through the file; every read checks the bytes left first.
class Cursor {
public:
    // Keeps a pointer into the caller's bytes without copying them, so they must stay alive while
    // the cursor is used.
    Cursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}

    [[nodiscard]] bool Bytes(void* out, std::size_t count) {
        if (count > m_left) {
            return false;
        }
        // An empty vector may hand over a null data pointer, which memcpy does not allow even for
        // zero bytes.
        if (count != 0) {
            std::memcpy(out, m_data, count);
        }
        m_data += count;
        m_left -= count;
        return true;
    }
    [[nodiscard]] bool U8(std::uint8_t& value) { return Bytes(&value, sizeof(value)); }
    [[nodiscard]] bool U32(std::uint32_t& value) { return Bytes(&value, sizeof(value)); }
    [[nodiscard]] bool I32(std::int32_t& value) { return Bytes(&value, sizeof(value)); }
    [[nodiscard]] bool F32(float& value) { return Bytes(&value, sizeof(value)); }
    [[nodiscard]] bool String(std::string& text) {
        std::uint32_t length = 0;
        // The length is compared with the bytes left before the string is assigned, so a corrupt
        // length cannot cause a huge allocation or a read past the end.
        if (!U32(length) || length > m_left) {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(m_data), length);
        m_data += length;
        m_left -= length;
        return true;
    }
    // A count within its limit whose elements (each at least minBytes long)
    // can still fit in the bytes left.
    [[nodiscard]] bool Count(std::uint32_t& count, std::uint32_t limit, std::size_t minBytes) {
        // Dividing the bytes left avoids the overflow that count * minBytes could hit. With 100
        // bytes left and 17 per mesh, 100 / 17 gives 5, so a count of 6 is refused. The bytes left
        // are those after the count itself, since U32 has already moved the cursor.
        return U32(count) && count <= limit && count <= m_left / minBytes;
    }
    // An array of raw records: count, then count x sizeof(T) bytes copied in
    // one block into storage sized once.
    template <typename T>
    [[nodiscard]] bool Array(std::vector<T>& items, std::uint32_t limit) {
        std::uint32_t count = 0;
        if (!Count(count, limit, sizeof(T))) {
            return false;
        }
        items.resize(count);
        return Bytes(items.data(), std::size_t{count} * sizeof(T));
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

void WriteMaterial(ByteWriter& out, const ModelMaterial& material) {
    out.String(material.name);
    out.Bytes(&material.baseColor, sizeof(material.baseColor));
    out.F32(material.metallic);
    out.F32(material.roughness);
    out.String(material.baseColorTexture);
    out.String(material.normalTexture);
    out.String(material.metallicTexture);
}

void WriteMesh(ByteWriter& out, const ModelMesh& mesh) {
    out.String(mesh.name);
    out.U32(mesh.materialIndex);
    out.U8(mesh.skinned ? 1 : 0);
    out.Array(mesh.mesh.vertices);
    out.Array(mesh.mesh.indices);
}

void WriteSkeleton(ByteWriter& out, const Skeleton& skeleton) {
    // Capped at kMaxBones, because ReadSkeleton refuses a larger count. The same capped count
    // governs both the bones and the matrices.
    const std::uint32_t count = skeleton.boneCount < kMaxBones ? skeleton.boneCount : kMaxBones;
    out.U32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The name always ends in a NUL on disk, whatever the record holds.
        Bone bone = skeleton.bones[i];
        bone.name[sizeof(bone.name) - 1] = '\0';
        out.Bytes(&bone, sizeof(bone));
    }
    // The matrices follow as one block after the last bone, not interleaved with the bones, and
    // ReadSkeleton reads them in that order.
    out.Bytes(skeleton.inverseBind.data(), std::size_t{count} * sizeof(glm::mat4));
}

void WriteClip(ByteWriter& out, const AnimationClip& clip) {
    out.String(clip.name);
    out.F32(clip.duration);
    out.U32(static_cast<std::uint32_t>(clip.channels.size()));
    for (const AnimationChannel& channel : clip.channels) {
        out.I32(channel.boneIndex);
        out.Array(channel.keys);
    }
    out.U32(static_cast<std::uint32_t>(clip.extraTracks.size()));
    for (const ExtraTrack& track : clip.extraTracks) {
        out.U32(track.targetIndex);
        out.Array(track.items);
    }
}

[[nodiscard]] bool ReadMaterial(Cursor& in, ModelMaterial& material) {
    return in.String(material.name) && in.Bytes(&material.baseColor, sizeof(material.baseColor)) &&
           in.F32(material.metallic) && in.F32(material.roughness) && in.String(material.baseColorTexture) &&
           in.String(material.normalTexture) && in.String(material.metallicTexture);
}

// Fills one mesh and fails if any index points past its vertices. A mesh with no indices passes,
// while one with indices but no vertices is refused. The material index is taken as stored,
// without comparing it to the material count.
[[nodiscard]] bool ReadMesh(Cursor& in, ModelMesh& mesh) {
    std::uint8_t skinned = 0;
    if (!in.String(mesh.name) || !in.U32(mesh.materialIndex) || !in.U8(skinned) ||
        !in.Array(mesh.mesh.vertices, kMaxVertices) || !in.Array(mesh.mesh.indices, kMaxIndices)) {
        return false;
    }
    mesh.skinned = skinned != 0;
    // An index past the vertices would make every later user of the mesh
    // (bounds, meshlets, the GPU) read outside it.
    const std::size_t vertexCount = mesh.mesh.vertices.size();
    for (const std::uint32_t index : mesh.mesh.indices) {
        if (index >= vertexCount) {
            return false;
        }
    }
    return true;
}

// Every parent is -1 or another bone, and following parents always reaches
// a root: a loop would hang every walk up the hierarchy.
[[nodiscard]] bool BoneParentsFormTrees(const Skeleton& skeleton) {
    // Walks up from each bone and counts the steps. A valid chain visits at most count bones, so
    // reaching step number count proves a loop. With two bones that are each other's parent, steps
    // 0 and 1 pass and step 2 fails. Each parent is range-checked before it becomes the next array
    // index.
    const auto count = static_cast<std::int32_t>(skeleton.boneCount);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t bone = i;
        for (std::int32_t steps = 0; bone != -1; ++steps) {
            const std::int32_t parent = skeleton.bones[static_cast<std::size_t>(bone)].parent;
            if (parent < -1 || parent >= count || steps >= count) {
                return false;
            }
            bone = parent;
        }
    }
    return true;
}

// Reads straight into the skeleton's fixed arrays, so the count must be checked against kMaxBones
// before either copy.
[[nodiscard]] bool ReadSkeleton(Cursor& in, Skeleton& skeleton) {
    std::uint32_t count = 0;
    if (!in.U32(count) || count > kMaxBones || !in.Bytes(skeleton.bones.data(), std::size_t{count} * sizeof(Bone)) ||
        !in.Bytes(skeleton.inverseBind.data(), std::size_t{count} * sizeof(glm::mat4))) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // The bytes come from a file that may lack the terminator, so it is forced here as well as
        // on writing.
        skeleton.bones[i].name[sizeof(skeleton.bones[i].name) - 1] = '\0';
    }
    // Must be set before the parent check, which takes the number of bones from the skeleton.
    skeleton.boneCount = count;
    return BoneParentsFormTrees(skeleton);
}

// Needs the bone count of a skeleton that has already been read, as each channel must name a bone
// from 0 to boneCount - 1. Both lists are sized only after Count has shown that the remaining
// bytes could hold them.
[[nodiscard]] bool ReadClip(Cursor& in, AnimationClip& clip, std::uint32_t boneCount) {
    std::uint32_t channelCount = 0;
    if (!in.String(clip.name) || !in.F32(clip.duration) || !in.Count(channelCount, kMaxChannels, kMinChannelBytes)) {
        return false;
    }
    clip.channels.resize(channelCount);
    for (AnimationChannel& channel : clip.channels) {
        if (!in.I32(channel.boneIndex) || !in.Array(channel.keys, kMaxKeys)) {
            return false;
        }
        // A channel drives a bone of this model's skeleton.
        if (channel.boneIndex < 0 || static_cast<std::uint32_t>(channel.boneIndex) >= boneCount) {
            return false;
        }
    }
    std::uint32_t trackCount = 0;
    if (!in.Count(trackCount, kMaxExtraTracks, kMinExtraTrackBytes)) {
        return false;
    }
    clip.extraTracks.resize(trackCount);
    for (ExtraTrack& track : clip.extraTracks) {
        if (!in.U32(track.targetIndex) || !in.Array(track.items, kMaxExtraItems)) {
            return false;
        }
    }
    return true;
}

// Everything after the version; false on the first structural fault.
[[nodiscard]] bool ReadBody(Cursor& in, ModelData& model) {
    std::uint8_t hasSkeleton = 0;
    if (!in.String(model.name) || !in.U8(hasSkeleton)) {
        return false;
    }
    model.hasSkeleton = hasSkeleton != 0;

    std::uint32_t materialCount = 0;
    if (!in.Count(materialCount, kMaxMaterials, kMinMaterialBytes)) {
        return false;
    }
    model.materials.resize(materialCount);
    for (ModelMaterial& material : model.materials) {
        if (!ReadMaterial(in, material)) {
            return false;
        }
    }

    std::uint32_t meshCount = 0;
    if (!in.Count(meshCount, kMaxMeshes, kMinMeshBytes)) {
        return false;
    }
    model.meshes.resize(meshCount);
    for (ModelMesh& mesh : model.meshes) {
        if (!ReadMesh(in, mesh)) {
            return false;
        }
    }

    // The section exists only when the flag near the start of the file was set. Without it the
    // next bytes are already the clip count, so reading a skeleton regardless would misplace
    // everything after it. It also has to come before the clips, which are checked against its
    // bones.
    if (model.hasSkeleton && !ReadSkeleton(in, model.skeleton)) {
        return false;
    }

    std::uint32_t clipCount = 0;
    if (!in.Count(clipCount, kMaxClips, kMinClipBytes)) {
        return false;
    }
    model.clips.resize(clipCount);
    for (AnimationClip& clip : model.clips) {
        if (!ReadClip(in, clip, model.skeleton.boneCount)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> SerializeModel(const ModelData& model) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(1024);
    ByteWriter out(bytes);
    out.Bytes(kMagic, sizeof(kMagic));
    out.U32(kKmshVersion);
    out.String(model.name);
    out.U8(model.hasSkeleton ? 1 : 0);
    out.U32(static_cast<std::uint32_t>(model.materials.size()));
    for (const ModelMaterial& material : model.materials) {
        WriteMaterial(out, material);
    }
    out.U32(static_cast<std::uint32_t>(model.meshes.size()));
    for (const ModelMesh& mesh : model.meshes) {
        WriteMesh(out, mesh);
    }
    if (model.hasSkeleton) {
        WriteSkeleton(out, model.skeleton);
    }
    out.U32(static_cast<std::uint32_t>(model.clips.size()));
    for (const AnimationClip& clip : model.clips) {
        WriteClip(out, clip);
    }
    return bytes;
}

ModelData DeserializeModel(const std::uint8_t* data, std::size_t size) {
    // The size test comes before memcmp so that fewer than four bytes are never compared.
    if (data == nullptr || size < sizeof(kMagic) || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) {
        return {};
    }
    std::uint32_t version = 0;
    // Input of 4 to 7 bytes has the magic but no full version; version then stays 0 and is
    // reported as unsupported.
    if (size >= 8) {
        std::memcpy(&version, data + 4, sizeof(version));
    }
    if (size < 8 || version != kKmshVersion) {
        core::Log(core::LogLevel::Error, "Rendering", "DeserializeModel: unsupported KMSH version {}", version);
        return {};
    }
    // Skips the 4 bytes of magic and the 4 of version.
    Cursor in(data + 8, size - 8);
    ModelData model;
    // A fresh empty model is returned instead of the partly filled one, so callers never see half
    // a file.
    if (!ReadBody(in, model)) {
        return {};
    }
    // Bytes after the last clip are ignored.
    model.loaded = true;
    return model;
}

}  // namespace kavo::scene
