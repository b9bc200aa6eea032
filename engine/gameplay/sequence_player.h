#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/ecs/entity_id.h"
#include "engine/core/hashing/fnv1a.h"
#include "engine/gameplay/sequence.h"

namespace kavo::core {
class World;
}

namespace kavo::gameplay {

/// Plays one Sequence: moves the entities its transform tracks name, and
/// hands events, audio cues, float properties, camera cuts and sub-sequence
/// lookups to its owner's callbacks (an empty callback is skipped). Owners
/// set the sequence, time, playing and loop fields directly. Main thread only.
class SequencePlayer {
public:
    using EventCallback = std::function<void(const std::string& name, float time)>;
    using AudioCueCallback = std::function<void(const std::string& sound, float volume)>;
    using PropertyCallback = std::function<void(EntityID entity, const std::string& property, float value)>;
    using CameraCutCallback = std::function<void(EntityID camera)>;
    /// The sequence of that name, or null when there is none; the returned
    /// sequence must outlive the update that asked for it.
    using SequenceResolver = std::function<const Sequence*(const std::string& name)>;

    /// Sub-sequences nested deeper than this are skipped, so a sequence that
    /// contains itself (directly or through others) ends.
    static constexpr std::uint32_t kMaxNestingDepth = 8;

    SequencePlayer();

    const Sequence* sequence = nullptr;  // not owned; null: nothing to play
    float time = 0.0f;                   // seconds
    bool playing = false;
    bool loop = true;

    EventCallback onEvent;
    AudioCueCallback onAudioCue;
    PropertyCallback onPropertyValue;
    CameraCutCallback onCameraCut;
    SequenceResolver resolveSequence;

    /// Moves the play head to t clamped to [0, duration] (0 for a number
    /// that is not one, or a sequence without length) and forgets the fired
    /// keys and the current camera. Nothing without a sequence.
    void Seek(float t);
    /// Forgets the fired keys and the current camera.
    void ResetCaches();
    /// Advances the play head by dt seconds when playing (wrapping or stopping
    /// at the end) and applies every enabled track at the new time; keys in
    /// the window (old time, new time] fire once. A step of 0 (or one that is
    /// no number) moves nothing and only applies the tracks.
    void Update(float dt, core::World& world);
    /// The first live entity, by slot index, whose Name is exactly `name`
    /// (cached until that entity dies); the null entity when none.
    EntityID ResolveEntity(const std::string& name, const core::World& world);

    /// Name of the camera of the last cut; empty at first.
    [[nodiscard]] const std::string& GetCurrentCamera() const { return m_currentCamera; }
    /// Whether the key of that track and index has fired since the last reset.
    [[nodiscard]] bool HasFired(std::uint32_t track, std::uint32_t key) const {
        return m_firedKeys.contains(FiredKey(track, key));
    }
    [[nodiscard]] std::size_t GetFiredCount() const { return m_firedKeys.size(); }

private:
    [[nodiscard]] static std::uint64_t FiredKey(std::uint32_t track, std::uint32_t key) {
        return (static_cast<std::uint64_t>(track) << 32) | key;
    }
    void ApplyTrack(const SequenceTrack& track, std::uint32_t index, float a, float b, core::World& world);
    void PlaySubSequences(const SequenceTrack& track, float a, float b, core::World& world);

    std::unordered_set<std::uint64_t> m_firedKeys;
    std::string m_currentCamera;
    std::unordered_map<std::string, EntityID, core::Fnv1a64Hash> m_entityCache;
    std::uint32_t m_depth = 0;  // nesting of this player inside sub-sequence tracks
};

}  // namespace kavo::gameplay
