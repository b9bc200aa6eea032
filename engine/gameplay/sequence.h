#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace kavo::gameplay {

/// Pose of a transform track at one time.
struct TransformKey {
    float time = 0.0f;  // seconds
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // GLM takes w first: identity (0, 0, 0, 1)
    glm::vec3 scale{1.0f, 1.0f, 1.0f};
};

/// Value of a float-property track at one time.
struct FloatKey {
    float time = 0.0f;  // seconds
    float value = 0.0f;
};

/// A named event fired when the play head passes its time.
struct EventKey {
    float time = 0.0f;  // seconds
    std::string name;
};

/// A sound cue fired when the play head passes its time.
struct AudioCueKey {
    float time = 0.0f;      // seconds
    float reserved = 0.0f;  // carried by the format, not read by the player
    float volume = 1.0f;
    std::string sound;
};

/// The camera shown while the play head lies in [start, end].
struct CameraCutKey {
    float start = 0.0f;  // seconds
    float end = 0.0f;
    std::string camera;  // Name of the camera entity
};

/// Another sequence played while the play head lies in [start, end].
struct SubSequenceKey {
    float start = 0.0f;  // seconds
    float end = 0.0f;
    std::string sequence;  // name the player's resolver looks up
    float rate = 1.0f;     // local seconds per parent second
};

/// Kinds of sequence track; other values are ignored by the player.
enum class SequenceTrackType : std::uint8_t {
    Transform = 0,
    FloatProperty = 1,
    AudioCue = 2,
    Event = 3,
    CameraCut = 4,
    SubSequence = 5,
};

/// One track of a sequence; only the key list of its type is read. Every key
/// list is sorted by time by its author.
struct SequenceTrack {
    std::uint8_t type = 0;  // a SequenceTrackType value
    std::string name;
    std::string target;  // Name of the entity driven by transform and float tracks
    bool enabled = true;
    std::vector<TransformKey> transformKeys;
    std::vector<FloatKey> floatKeys;
    std::string property;  // float-property tracks
    std::vector<EventKey> eventKeys;
    std::vector<AudioCueKey> audioCueKeys;
    std::vector<CameraCutKey> cameraCutKeys;
    std::vector<SubSequenceKey> subSequenceKeys;
};

/// A cinematic: tracks played together over a duration.
struct Sequence {
    std::vector<SequenceTrack> tracks;
    float duration = 5.0f;    // seconds
    float frameRate = 30.0f;  // authoring rate; the player does not read it

    /// Appends the track.
    void AddTrack(SequenceTrack track) { tracks.push_back(std::move(track)); }
};

}  // namespace kavo::gameplay
