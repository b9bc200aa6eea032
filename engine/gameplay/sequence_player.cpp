/*
 * Moves a play head along a sequence and applies its tracks to a world. Update turns the old and
 * new time into a window (a, b], stores the new time, then hands each enabled track to ApplyTrack:
 * poses and float values are sampled at b, events and audio cues fire when their time lies in the
 * window, and camera cuts and sub-sequences are picked by the span that holds b. The set of fired
 * keys stops a second firing until Seek or a loop wrap clears it. Targets are found by name
 * through a cache, and sub-sequences run in short-lived inner players.
 */
#include "engine/gameplay/sequence_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/hierarchy_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::gameplay {
namespace {

// The key pair around t: the first pair with time_i <= t <= time_i+1 and
// the blend between them; before the first key or after the last the
// nearest key alone (blend 0).
template <typename Key>
void FindPair(const std::vector<Key>& keys, float t, std::size_t& i, float& f) {
    // The list must not be empty, as front() and back() are read at once; both callers test that
    // first. With keys at 1 s and 3 s, t = 1.5 gives i = 0 and f = 0.25.
    f = 0.0f;
    if (t <= keys.front().time) {
        i = 0;
        return;
    }
    if (t >= keys.back().time) {
        i = keys.size() - 1;
        return;
    }
    for (i = 0; i + 1 < keys.size(); ++i) {
        const float t0 = keys[i].time;
        const float t1 = keys[i + 1].time;
        if (t0 <= t && t <= t1) {
            // A t exactly on a later inner key ends the pair before it with f = 1, which blends
            // fully to that key. Equal times would divide by zero, hence the test.
            f = t1 != t0 ? (t - t0) / (t1 - t0) : 0.0f;
            return;
        }
    }
    i = keys.size() - 1;  // unsorted keys: hold the last
}

// Without keys the result is a default Transform, and ApplyTrack writes that over the entity's
// pose like any other.
Transform EvaluateTransform(const std::vector<TransformKey>& keys, float t) {
    Transform pose;
    if (keys.empty()) {
        return pose;
    }
    std::size_t i = 0;
    float f = 0.0f;
    FindPair(keys, t, i, f);
    const TransformKey& k0 = keys[i];
    // With no blend the key is copied as it stands; the index test keeps keys[i + 1] inside the
    // list when the last key is held.
    if (f == 0.0f || i + 1 >= keys.size()) {
        pose.position = k0.position;
        pose.rotation = k0.rotation;
        pose.scale = k0.scale;
        return pose;
    }
    const TransformKey& k1 = keys[i + 1];
    pose.position = k0.position + (k1.position - k0.position) * f;
    // Slerp turns at constant speed and takes the shorter way round, so the signs of the two
    // quaternions do not matter.
    pose.rotation = glm::slerp(k0.rotation, k1.rotation, f);
    pose.scale = k0.scale + (k1.scale - k0.scale) * f;
    return pose;
}

float EvaluateFloat(const std::vector<FloatKey>& keys, float t) {
    if (keys.empty()) {
        return 0.0f;
    }
    std::size_t i = 0;
    float f = 0.0f;
    FindPair(keys, t, i, f);
    if (f == 0.0f || i + 1 >= keys.size()) {
        return keys[i].value;
    }
    return keys[i].value + (keys[i + 1].value - keys[i].value) * f;
}

// A sequence the play head can move through; one of length 0 (or less, or
// not a number) would turn the looping wrap into fmodf(x, 0).
bool HasLength(const Sequence& sequence) {
    return sequence.duration > 0.0f;
}

}  // namespace

// At a load factor of 1, eight buckets hold eight names before the cache has to rehash.
SequencePlayer::SequencePlayer() {
    m_entityCache.max_load_factor(1.0f);
    m_entityCache.rehash(8);
}

void SequencePlayer::Seek(float t) {
    if (sequence == nullptr) {
        return;
    }
    // The clamp alone would keep a NaN; the time must always be a number.
    time = std::isnan(t) || !HasLength(*sequence) ? 0.0f : std::clamp(t, 0.0f, sequence->duration);
    // Keys may fire again after a seek, but the next window excludes its start: after Seek(2) a
    // key at exactly 2 s does not fire.
    ResetCaches();
}

// The entity cache is kept, because ResolveEntity checks that a cached entity is alive before
// using it.
void SequencePlayer::ResetCaches() {
    m_firedKeys.clear();
    m_currentCamera.clear();
}

void SequencePlayer::Update(float dt, core::World& world) {
    if (sequence == nullptr) {
        return;
    }
    const Sequence& seq = *sequence;
    // While a equals b the window is empty, so a paused player still poses its targets but fires
    // no keys.
    float a = time;
    float b = a;
    if (!HasLength(seq) || !std::isfinite(time)) {
        // Held at 0: the window (0, 0] fires nothing.
        time = 0.0f;
        a = 0.0f;
        b = 0.0f;
    } else if (playing && std::isfinite(dt) && dt != 0.0f) {
        // A zero step only applies the tracks: at the end of a looping
        // sequence it would otherwise wrap a scrub to the end back to 0.
        const float step = dt;
        if (a + step < seq.duration) {
            b = a + step;
        } else if (loop) {
            // With duration 5, time 4.9 and a step of 0.3 the head lands at 0.2 and the window
            // becomes (0, 0.2]. The remainder also copes with a step longer than the whole
            // sequence. The reset must come before the tracks are applied, or keys fired in the
            // last lap would stay silent in this one.
            b = std::fmod(a + step, seq.duration);
            if (b < 0.0f) {
                b += seq.duration;
            }
            ResetCaches();
            a = 0.0f;  // the window restarts at 0: keys before the end are not fired at a wrap
        } else {
            // The head stops exactly on the end, so keys timed at the duration still fall in this
            // last window.
            playing = false;
            b = seq.duration;
        }
        // Stored before any callback runs: a callback reads the new time, and one that seeks does
        // not have its time overwritten afterwards.
        time = b;
    }
    if (seq.tracks.empty()) {
        return;
    }
    // The index counts disabled tracks too, so a fired key keeps its identity when other tracks
    // are switched on or off.
    for (std::uint32_t i = 0; i < seq.tracks.size(); ++i) {
        if (seq.tracks[i].enabled) {
            ApplyTrack(seq.tracks[i], i, a, b, world);
        }
    }
}

void SequencePlayer::ApplyTrack(const SequenceTrack& track, std::uint32_t index, float a, float b, core::World& world) {
    switch (static_cast<SequenceTrackType>(track.type)) {
        case SequenceTrackType::Transform: {
            const EntityID id = ResolveEntity(track.target, world);
            if (id.IsNull()) {
                return;
            }
            Transform* transform = world.GetComponent<Transform>(id);
            if (transform == nullptr) {
                return;
            }
            const Transform pose = EvaluateTransform(track.transformKeys, b);
            transform->position = pose.position;
            transform->rotation = pose.rotation;
            transform->scale = pose.scale;
            if (world.HasComponent<core::WorldTransform>(id)) {
                world.MarkTransformDirty(id);  // its world matrix follows at the next transform pass
            }
            return;
        }
        case SequenceTrackType::FloatProperty: {
            if (!onPropertyValue) {
                return;
            }
            const EntityID id = ResolveEntity(track.target, world);
            if (!id.IsNull()) {
                onPropertyValue(id, track.property, EvaluateFloat(track.floatKeys, b));
            }
            return;
        }
        case SequenceTrackType::AudioCue:
            for (std::uint32_t k = 0; k < track.audioCueKeys.size(); ++k) {
                const AudioCueKey& key = track.audioCueKeys[k];
                // The window test comes first, so a key is marked as fired only when the head
                // passes it. It is marked even without a callback. Excluding a and including b
                // gives a key at 1.5 s to the window (1, 1.5] and not again to (1.5, 2].
                if (a < key.time && key.time <= b && m_firedKeys.insert(FiredKey(index, k)).second && onAudioCue) {
                    onAudioCue(key.sound, key.volume);
                }
            }
            return;
        case SequenceTrackType::Event:
            for (std::uint32_t k = 0; k < track.eventKeys.size(); ++k) {
                const EventKey& key = track.eventKeys[k];
                if (a < key.time && key.time <= b && m_firedKeys.insert(FiredKey(index, k)).second && onEvent) {
                    onEvent(key.name, key.time);
                }
            }
            return;
        case SequenceTrackType::CameraCut: {
            // The first span holding b wins, so with [0, 2] and [2, 4] the first camera is still
            // shown at exactly 2 s. No span leaves the name empty, which counts as a change of its
            // own and is reported as the null entity.
            std::string camera;
            for (const CameraCutKey& key : track.cameraCutKeys) {
                if (key.start <= b && b <= key.end) {
                    camera = key.camera;
                    break;
                }
            }
            if (camera == m_currentCamera) {
                return;
            }
            // Recorded before the callback, so GetCurrentCamera already returns the new name
            // inside it.
            m_currentCamera = camera;
            if (onCameraCut) {
                onCameraCut(camera.empty() ? kNullEntity : ResolveEntity(camera, world));
            }
            return;
        }
        case SequenceTrackType::SubSequence:
            PlaySubSequences(track, a, b, world);
            return;
        default:
            return;  // an unknown kind is ignored
    }
}

void SequencePlayer::PlaySubSequences(const SequenceTrack& track, float a, float b, core::World& world) {
    // An owner's player has depth 0 and each inner one adds 1; a player at depth 8 starts no
    // further ones.
    if (!resolveSequence || m_depth >= kMaxNestingDepth) {
        return;
    }
    for (const SubSequenceKey& key : track.subSequenceKeys) {
        if (!(key.start <= b && b <= key.end)) {
            continue;
        }
        const Sequence* nested = resolveSequence(key.sequence);
        if (nested == nullptr) {
            continue;
        }
        // Local time runs from the key's start at its rate: start 2, rate 2 and b = 3.5 give 3 s.
        // A window that began before the start is held at local 0.
        const float newLocal = std::max(0.0f, (b - key.start) * key.rate);
        const float oldLocal = std::max(0.0f, (a - key.start) * key.rate);
        // A fresh player, not playing: it applies the nested tracks at the
        // old local time and fires none of their keys.
        SequencePlayer inner;
        inner.sequence = nested;
        inner.loop = true;
        inner.onEvent = onEvent;
        inner.onAudioCue = onAudioCue;
        inner.onPropertyValue = onPropertyValue;
        inner.onCameraCut = onCameraCut;
        inner.resolveSequence = resolveSequence;
        inner.m_depth = m_depth + 1;
        inner.time = std::min(oldLocal, nested->duration);
        inner.Update(newLocal - oldLocal, world);
    }
}

EntityID SequencePlayer::ResolveEntity(const std::string& name, const core::World& world) {
    if (name.empty()) {
        return kNullEntity;
    }
    // Only life is checked here, not the name, so a renamed entity still answers to its old name
    // until it dies.
    if (const auto it = m_entityCache.find(name); it != m_entityCache.end() && world.IsAlive(it->second)) {
        return it->second;
    }
    const std::vector<core::EntitySlot>& slots = world.GetSlots();
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].alive) {
            continue;
        }
        const EntityID id{i, slots[i].generation};
        const core::Name* entityName = world.GetComponent<core::Name>(id);
        // The length is bounded by the size of the field, since a name that fills it has no
        // terminator to stop at.
        if (entityName != nullptr &&
            std::string_view(entityName->name, strnlen(entityName->name, sizeof(entityName->name))) == name) {
            // Replaces the entry of a dead entity, which a plain insert would keep. Misses are not
            // stored, so an entity created later is found, at the price of a full scan per miss.
            m_entityCache.insert_or_assign(name, id);
            return id;
        }
    }
    return kNullEntity;
}

}  // namespace kavo::gameplay
