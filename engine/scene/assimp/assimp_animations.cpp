/*
 * Turns assimp's separate position, rotation and scale tracks into clips whose keyframes each hold
 * a full transform. Channels find their bone by node name through the bone map, whose values index
 * the model's skeleton. The skeleton must therefore be filled before this runs, since its bind
 * pose also supplies the missing values. Times are converted from ticks to seconds.
 */
#include "engine/scene/assimp/assimp_animations.h"

#include <algorithm>
#include <string>

#include "engine/core/log.h"

namespace kavo::scene {

void ConvertAnimations(const aiScene& scene, const BoneMap& bones, ModelData& model) {
    for (unsigned i = 0; i < scene.mNumAnimations; ++i) {
        const aiAnimation* animation = scene.mAnimations[i];
        if (animation == nullptr) {
            continue;
        }
        AnimationClip clip;
        clip.name.assign(animation->mName.C_Str(), animation->mName.length);
        if (clip.name.empty()) {
            clip.name = "Animation_" + std::to_string(i);
        }
        const double ticksPerSecond = animation->mTicksPerSecond > 0.0 ? animation->mTicksPerSecond : 24.0;
        // A duration of 48 ticks in a file without a rate gives 48 / 24 = 2 seconds.
        clip.duration = static_cast<float>(animation->mDuration) / static_cast<float>(ticksPerSecond);

        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            const aiNodeAnim* source = animation->mChannels[c];
            if (source == nullptr) {
                continue;
            }
            const auto found = bones.find(std::string(source->mNodeName.C_Str(), source->mNodeName.length));
            if (found == bones.end()) {
                continue;
            }
            const Bone& bind = model.skeleton.bones[static_cast<std::size_t>(found->second)];
            AnimationChannel channel;
            channel.boneIndex = found->second;
            // A null array counts as zero keys, so the index tests below also keep null arrays
            // from being read.
            const unsigned positions = source->mPositionKeys != nullptr ? source->mNumPositionKeys : 0;
            const unsigned rotations = source->mRotationKeys != nullptr ? source->mNumRotationKeys : 0;
            const unsigned scales = source->mScalingKeys != nullptr ? source->mNumScalingKeys : 0;
            // The longest track sets the key count; if all three are empty, the channel is still
            // stored, without keys.
            const unsigned count = std::max({positions, rotations, scales});
            channel.keys.resize(count);
            for (unsigned j = 0; j < count; ++j) {
                Keyframe& key = channel.keys[j];
                double time = 0.0;
                // The time comes from the first track that reaches j, in the order position,
                // rotation, scale. With 2 positions, 5 rotations and 3 scales, keys 0 and 1 take
                // position times and keys 2 to 4 rotation times.
                if (j < positions) {
                    time = source->mPositionKeys[j].mTime;
                } else if (j < rotations) {
                    time = source->mRotationKeys[j].mTime;
                } else {
                    time = source->mScalingKeys[j].mTime;
                }
                key.time = static_cast<float>(time) / static_cast<float>(ticksPerSecond);
                if (j < positions) {
                    const aiVector3D& t = source->mPositionKeys[j].mValue;
                    key.translation = {t.x, t.y, t.z};
                } else {
                    // Keeps the bone at its bind offset when a channel only rotates or scales,
                    // instead of pulling it to its parent's origin.
                    key.translation = bind.translation;
                }
                if (j < rotations) {
                    const aiQuaternion& r = source->mRotationKeys[j].mValue;
                    // This glm constructor takes w first.
                    key.rotation = glm::quat(r.w, r.x, r.y, r.z);
                } else {
                    key.rotation = bind.rotation;
                }
                if (j < scales) {
                    const aiVector3D& s = source->mScalingKeys[j].mValue;
                    key.scale = {s.x, s.y, s.z};
                } else {
                    key.scale = bind.scale;
                }
            }
            clip.channels.push_back(std::move(channel));
        }
        core::Log(core::LogLevel::Info, "Rendering", "  Animation '{}': {:.2f}s, {} channels", clip.name,
                  clip.duration, clip.channels.size());
        // The move leaves clip unspecified, so the log call has to come before it.
        model.clips.push_back(std::move(clip));
    }
}

}  // namespace kavo::scene
