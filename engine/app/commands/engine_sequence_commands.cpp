// Cinematics from the console: a demo sequence built in the current world,
// and play, pause, stop, scrub and info over the active one.
#include <optional>
#include <string>

#include "engine/app/commands/fixed_printf.h"
#include "engine/app/engine.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_args.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/sequence_player.h"

namespace kavo::app {
namespace {

// The demo cinematic: the cube slides from x = 0 to x = 6 (y = 2) over 3 s,
// with a "midpoint" event half way.
std::unique_ptr<gameplay::Sequence> MakeDemoSequence() {
    // Both tracks are filled as local values and then moved into the sequence, so neither local is
    // used again after its AddTrack. The caller receives sole ownership.
    auto sequence = std::make_unique<gameplay::Sequence>();
    // Equal to the time of the last transform key below, so the slide ends exactly where the
    // sequence does. Change the two together, and the 1.5 s cue with them if it is to stay half
    // way.
    sequence->duration = 3.0f;
    gameplay::SequenceTrack move;
    move.type = static_cast<std::uint8_t>(gameplay::SequenceTrackType::Transform);
    move.name = "Cube Move";
    // The track finds its cube by this text: seq.test gives the entity a Name component with the
    // same spelling, and a change to only one of them would leave the track without its cube.
    move.target = "CineCube";
    move.enabled = true;
    // Each key is a time in seconds followed by a position. Only x differs between the two, so y =
    // 2 and z = 0 hold throughout.
    move.transformKeys = {{0.0f, {0.0f, 2.0f, 0.0f}}, {3.0f, {6.0f, 2.0f, 0.0f}}};
    sequence->AddTrack(std::move(move));
    gameplay::SequenceTrack cues;
    cues.type = static_cast<std::uint8_t>(gameplay::SequenceTrackType::Event);
    cues.name = "Cues";
    cues.enabled = true;
    cues.eventKeys = {{1.5f, "midpoint"}};
    sequence->AddTrack(std::move(cues));
    return sequence;
}

}  // namespace

// The handlers capture this engine's pointer and look at the world, the player and the active
// sequence when a command runs, not when it is registered. Registration may therefore come before
// those exist, but the engine must outlive the use of its commands.
void Engine::RegisterSequenceCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("seq.test", "Build + play a demo cinematic (a named cube slides 0->6 on X over 3s).",
                            [this](const core::ConsoleArgs&) -> std::string {
                                if (!m_world || !m_sequencePlayer) {
                                    return "no world / sequence player";
                                }
                                // One demo cube: reused (with its current values) while it lives.
                                if (!m_world->IsAlive(m_cineCube)) {
                                    // Reached on the first run, and again if the cube has been
                                    // destroyed since. Otherwise repeated runs of seq.test drive
                                    // the same entity instead of piling up cubes with one name.
                                    m_cineCube = m_world->CreateEntity();
                                    Transform transform;
                                    // The same position as the first transform key, so a new cube
                                    // already stands where the slide begins.
                                    transform.position = {0.0f, 2.0f, 0.0f};
                                    m_world->AddComponent(m_cineCube, transform);
                                    m_world->AddComponent(m_cineCube, core::Name("CineCube"));
                                    m_world->AddComponent(m_cineCube, core::MeshComponent{0, 0, true, true});
                                }
                                gameplay::SequencePlayer& player = *m_sequencePlayer;
                                // m_activeSequence owns the sequence while the player is handed
                                // only its address. Replacing the owner leaves the player's old
                                // pointer stale, so the next line must follow before anything uses
                                // the player.
                                m_activeSequence = MakeDemoSequence();
                                player.sequence = m_activeSequence.get();
                                player.time = 0.0f;
                                player.playing = false;
                                // Called once the new sequence and time are in place and before
                                // playback is switched on, so that nothing cached for the previous
                                // sequence carries over into this run.
                                player.ResetCaches();
                                player.loop = true;
                                player.playing = true;
                                return "seq.test: playing 3s demo (CineCube slides 0->6 on X, 'midpoint' event @1.5s)";
                            });
    console.RegisterCommand("seq.play", "Play/resume the active cinematic.",
                            [this](const core::ConsoleArgs&) -> std::string {
                                if (!m_sequencePlayer || !m_activeSequence) {
                                    return "no active sequence (seq.test first)";
                                }
                                // Only the flag changes, so playback goes on from the current
                                // time, whether seq.pause, seq.scrub or seq.stop left it there.
                                m_sequencePlayer->playing = true;
                                return "playing";
                            });
    console.RegisterCommand("seq.pause", "Pause the active cinematic.",
                            [this](const core::ConsoleArgs&) -> std::string {
                                if (!m_sequencePlayer) {
                                    return "no sequence player";
                                }
                                // The time is kept, which is the difference from seq.stop.
                                m_sequencePlayer->playing = false;
                                return "paused";
                            });
    console.RegisterCommand("seq.stop", "Stop + rewind the active cinematic.",
                            [this](const core::ConsoleArgs&) -> std::string {
                                if (!m_sequencePlayer) {
                                    return "no sequence player";
                                }
                                m_sequencePlayer->playing = false;
                                // The sequence stays active, so a later seq.play starts it from 0.
                                // No update runs here, so this handler moves nothing itself.
                                m_sequencePlayer->time = 0.0f;
                                m_sequencePlayer->ResetCaches();
                                return "stopped";
                            });
    console.RegisterCommand("seq.scrub", "Scrub to a time. Usage: seq.scrub <seconds>",
                            [this](const core::ConsoleArgs& args) -> std::string {
                                if (!m_sequencePlayer || !m_activeSequence) {
                                    return "no active sequence";
                                }
                                if (args.empty()) {
                                    return "usage: seq.scrub <seconds>";
                                }
                                const std::optional<float> seconds = core::ParseFloatArgument(args[0]);
                                // Text that is not a number gets the same reply as a missing
                                // argument, and the player's time stays as it was.
                                if (!seconds) {
                                    return "usage: seq.scrub <seconds>";
                                }
                                // Seek has to come before the update, which then applies the pose
                                // for the new time. The playing flag is left alone, so a paused
                                // cinematic stays paused while it is scrubbed.
                                m_sequencePlayer->Seek(*seconds);
                                // A step of zero seconds applies the pose without advancing the
                                // time. With no world the seek still counts, but there is nothing
                                // to pose.
                                if (m_world) {
                                    m_sequencePlayer->Update(0.0f, *m_world);  // the new pose at once
                                }
                                // The time the player reached: a seek past either end is clamped.
                                return FormatFixed<64>("scrubbed to %.2fs", static_cast<double>(m_sequencePlayer->time));
                            });
    console.RegisterCommand("seq.info", "Show cinematic state.", [this](const core::ConsoleArgs&) -> std::string {
        if (!m_sequencePlayer || !m_activeSequence) {
            return "no active sequence (seq.test first)";
        }
        const gameplay::SequencePlayer& player = *m_sequencePlayer;
        // Straight after seq.test this gives "sequence: 0.00/3.00s, 2 tracks, playing, looping". A
        // paused cinematic is reported as "stopped" too, since the playing flag is all that is
        // looked at.
        return FormatFixed<160>("sequence: %.2f/%.2fs, %zu tracks, %s%s", static_cast<double>(player.time),
                                static_cast<double>(m_activeSequence->duration), m_activeSequence->tracks.size(),
                                player.playing ? "playing" : "stopped", player.loop ? ", looping" : "");
    });
}

}  // namespace kavo::app
