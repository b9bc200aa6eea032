#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/app/game_context.h"
#include "engine/app/game_module.h"
#include "engine/net/client_end.h"
#include "projects/OrlithHold/Source/module/game_role.h"
#include "projects/OrlithHold/Source/frontend/text_entry.h"
#include "projects/OrlithHold/Source/presentation/game_models.h"
#include "projects/OrlithHold/Source/presentation/game_sounds.h"
#include "projects/OrlithHold/Source/presentation/local_input.h"
#include "projects/OrlithHold/Source/presentation/match_visuals.h"
#include "projects/OrlithHold/Source/presentation/scenery.h"
#include "projects/OrlithHold/Source/profile/official_server.h"
#include "projects/OrlithHold/Source/profile/profile.h"
#include "projects/OrlithHold/Source/rules/arena_def.h"
#include "projects/OrlithHold/Source/rules/bots.h"
#include "projects/OrlithHold/Source/rules/input_command.h"
#include "projects/OrlithHold/Source/rules/match.h"
#include "projects/OrlithHold/Source/rules/match_event.h"
#include "projects/OrlithHold/Source/session/client_session.h"
#include "projects/OrlithHold/Source/session/server_session.h"
#include "projects/OrlithHold/Source/session/unit_view.h"

namespace kavo::net {
class NetworkManager;
}
namespace kavo::core {
class PlatformWindow;
}
namespace kavo::screens {
class HUDScreen;
class MenuScreen;
}  // namespace kavo::screens

namespace orlith {

class ManagerSessionNetwork;

/// The Orlith Hold game module. It owns the arena, the match, the bots, the
/// sessions and the profile, and runs in one of three roles fixed at
/// Initialize from the engine's network: offline (a match against bots
/// stepped here), dedicated server (the match stepped here for the clients
/// of the engine's server), or client (the match stepped on a server and
/// followed here). Main thread only.
///
/// Split by concern: start-up, fixed step and shutdown in orlith_hold.cpp,
/// the match feedback in match_feedback.cpp, the shared helpers in
/// orlith_hold_helpers.cpp; with a renderer, the sounds in
/// orlith_hold_sounds.cpp, the local input and mouse capture in
/// orlith_hold_input.cpp, the chase camera in orlith_hold_camera.cpp, and
/// the scenery and match visuals in orlith_hold_presentation.cpp.
class OrlithHold final : public kavo::app::IGameModule {
public:
    OrlithHold();
    ~OrlithHold() override;
    OrlithHold(const OrlithHold&) = delete;
    OrlithHold& operator=(const OrlithHold&) = delete;

    [[nodiscard]] bool Initialize(const kavo::app::GameContext& context) override;
    void FixedUpdate(double fixedDt) override;
    void Update() override;
    void Shutdown() override;
    /// Never: the match, the bots and the sessions live in the module, and
    /// the world holds only their transient visuals, so a save would keep
    /// nothing and a load would leave an empty arena under a running match.
    [[nodiscard]] bool CanSaveState() const override { return false; }

    /// Starts a new match on this machine with the module's difficulty.
    void StartMatch();
    /// Names and bot flags of an offline match: with botsOnly every seat
    /// is a bot and there is no local seat; otherwise the player takes unit 0.
    void SetupOfflineRoster(bool botsOnly);
    /// Feed lines, the result and (an offline match without menus) the quit
    /// request for one step's events.
    void HandleMatchEvents(const std::vector<MatchEvent>& events);

    /// Where a unit is shown: the client session's view as a client, else
    /// the match's unit.
    [[nodiscard]] UnitView GetUnitView(int unit) const;
    /// "You" for the local seat, else "<name> (<team name>)".
    [[nodiscard]] std::string UnitLabel(int unit) const;
    /// True without a local seat or team, or when the team is the local one.
    [[nodiscard]] bool IsLocalTeam(std::uint8_t team) const;
    /// The network manager the module plays on: its own (made by a join
    /// from the menus), else the engine's unless the front end closed it.
    [[nodiscard]] kavo::net::NetworkManager* ActiveNetwork() const;

    // Front end (frontend/): menus, flows, joining, console commands.

    /// Turns the front end on: reads the official server, builds the eight
    /// menus and, offline, shows the title. Initialize calls it when the
    /// module runs interactively; it needs the context's screen manager.
    void StartFrontEnd();
    /// Reads online.json, then builds and registers the menus 1, 13, 10, 2,
    /// 3, 4, 14 and 6 (replacing the engine's 6 and 10).
    void SetupMenus();
    /// Back to the title (leaving any online session), with a match of bots
    /// behind it; the message, when given, is the title's status line.
    void EnterTitle(const std::string& message);
    /// An offline match with the profile's difficulty and length.
    void StartOfflineMatch();
    /// Starts joining a server ("host[:port]"), pinning its key when one is
    /// given (64 hex digits); the label names the server in messages.
    void Join(const std::string& addressText, const std::string& keyHex, const std::string& label);
    /// One fixed step of a join in progress: welcome, time-out or refusal.
    void UpdateJoin(float dt);
    /// Ends a join attempt on the JOIN GAME menu or the title.
    void EndJoin(const std::string& message);
    /// Shows the information screen with a title and its lines.
    void ShowInfoScreen(const std::string& title, std::vector<std::string> lines);
    /// Refills the JOIN GAME menu (rows, recent servers, status).
    void RebuildJoinMenu();
    /// oh.play, oh.join and oh.title; replaced by inert replies at Shutdown.
    void RegisterConsoleCommands();
    void UnregisterConsoleCommands();

    // Frame update (hud/): the per-frame body at a clock reading in seconds.
    // Update calls it with the high-resolution clock; tests drive it.
    void RunFrame(double clockSeconds);

    // Profile (profile/): writing it, applying it, the official server.
    void SaveProfile();
    void ApplySettings();
    void LoadOnlineConfig();

    [[nodiscard]] bool IsInteractive() const { return m_interactive; }
    [[nodiscard]] const std::string& GetJoinStatus() const { return m_joinStatus; }
    [[nodiscard]] const std::string& GetJoinLabel() const { return m_joinLabel; }
    [[nodiscard]] const std::string& GetServerText() const { return m_serverText; }
    [[nodiscard]] EditField GetEditingField() const { return m_editingField; }
    [[nodiscard]] const std::string& GetResultTitle() const { return m_resultTitle; }
    [[nodiscard]] const std::string& GetResultLine() const { return m_resultLine; }
    [[nodiscard]] float GetResultTimer() const { return m_resultTimer; }
    [[nodiscard]] const OfficialServer& GetOfficialServer() const { return m_official; }
    [[nodiscard]] bool HasOwnNetwork() const { return m_ownNetwork != nullptr; }

    /// The local player's command for this step from the input map; zero
    /// without a renderer, outside a match and while the developer console
    /// is the top screen (typing there must not steer the unit).
    [[nodiscard]] InputCommand ReadLocalInput();

    // The game's sounds. Nothing plays without a renderer (a dedicated
    // server) or an initialised audio engine; PlaySound and PlaySoundAt are
    // also silent behind the title.
    [[nodiscard]] std::uint32_t FindSound(const std::string& name);
    /// Starts the music and wind loops.
    void StartAmbience();
    void PlayUiSound(const std::string& name, float volume);
    void PlaySound(const std::string& name, float volume, float pitch = 1.0f);
    void PlaySoundAt(const std::string& name, const glm::vec3& position, float volume, float pitch = 1.0f);
    /// The local unit's jump and dash sounds for the command it is about to play.
    void PlayLocalActionSounds(const InputCommand& input);

    // The arena and the units in the world (with a renderer).
    /// The model of a name from the game's model folders, or the fallback
    /// slot; each name is looked up (and warned about) once.
    [[nodiscard]] ModelRef LoadGameModel(const std::string& name, int fallbackSlot);
    /// A drawn, transient entity of the slot with the colour and emissive.
    [[nodiscard]] kavo::EntityID SpawnMeshEntity(int meshSlot, const glm::vec3& position, const glm::vec3& scale,
                                                 const glm::vec4& colour, const glm::vec3& emissive);
    void SetEntityTransform(kavo::EntityID entity, const glm::vec3& position, const glm::vec3& scale, float yaw);
    /// The sun, platforms, cover, orliths, spires and dressing of the arena.
    void BuildScenery();
    /// Poses the units, orliths and spire columns for this frame and plays
    /// the units' pulse, hit and respawn sounds.
    void UpdateVisuals();
    [[nodiscard]] const Scenery& GetScenery() const { return m_scenery; }
    [[nodiscard]] const std::vector<UnitVisual>& GetUnitVisuals() const { return m_unitVisuals; }

    /// Index of the chase camera in the engine's camera rig; -1 without one.
    [[nodiscard]] std::int32_t GetChaseCamera() const { return m_chaseCamera; }
    [[nodiscard]] float GetCameraYaw() const { return m_cameraYaw; }
    [[nodiscard]] float GetCameraPitch() const { return m_cameraPitch; }

    [[nodiscard]] GameRole GetRole() const { return m_role; }
    [[nodiscard]] FrontEndState GetState() const { return m_state; }
    [[nodiscard]] int GetLocalSeat() const { return m_localSeat; }
    [[nodiscard]] std::uint8_t GetDifficulty() const { return m_difficulty; }
    [[nodiscard]] float GetMatchLength() const { return m_matchLength; }
    [[nodiscard]] const ArenaDef& GetArena() const { return m_arena; }
    [[nodiscard]] const Match& GetMatch() const { return m_match; }
    [[nodiscard]] const Bots& GetBots() const { return m_bots; }
    [[nodiscard]] const Profile& GetProfile() const { return m_profile; }

private:
    // Command-line options of the game.
    void ReadOptions();
    void StepOffline(float dt);
    void StepClient(float dt);
    // The client's network stopped by itself: back to the title with the
    // reason, or, without a front end, the run ends with exit code 1.
    void EndClientRun(kavo::net::ClientEnd end);
    // Names for the feed that stay safe for any index or team a peer sends.
    [[nodiscard]] std::string TeamName(std::uint8_t team) const;
    [[nodiscard]] std::string OrlithName(int orlith) const;
    [[nodiscard]] const Unit* LocalUnit() const;
    // The feed text of one event; empty for kinds without one.
    [[nodiscard]] std::string FeedText(const MatchEvent& event) const;
    void ReportMatchOver(const MatchEvent& event);
    // Windowed start-up: input map, chase camera, scenery, unit visuals,
    // ambience, the HUD's unused elements hidden.
    void StartPresentation();
    // The engine's window; null without an engine.
    [[nodiscard]] kavo::core::PlatformWindow* Window() const;
    [[nodiscard]] bool MouseCaptured() const;
    void SetMouseCaptured(bool captured);
    // Per frame: capture and release of the mouse, the chase camera and the
    // audio listener.
    void UpdateMouseCapture();
    void UpdateChaseCamera(float dt);

    // Front end helpers.
    [[nodiscard]] kavo::screens::HUDScreen* Hud() const;
    void SwitchScreen(std::uint8_t id);
    void SetMenuSounds(kavo::screens::MenuScreen& menu);
    void BuildTitleMenu();
    void BuildPlayMenu();
    void BuildPauseMenu();
    void BuildSettingsMenu();
    void RouteMenuInput();
    void EditJoinField();
    void StartEditing(EditField field);
    void LeaveClientRole();
    [[nodiscard]] std::string JoinCommand(const std::vector<std::string>& args);
    // Frame update helpers.
    void StepResultTimer(float dt);
    void ShowResult();
    void UpdateHud();
    [[nodiscard]] std::string InformationLine() const;
    void UpdateRosterBoard(kavo::screens::HUDScreen& hud);
    void ResetHud();
    void ShowMatchEvent(const MatchEvent& event, const std::string& feed);
    void PlayEventSound(const MatchEvent& event);

    kavo::app::GameContext m_context;
    ArenaDef m_arena;
    Match m_match;
    Bots m_bots;
    GameRole m_role = GameRole::Offline;
    FrontEndState m_state = FrontEndState::Title;
    std::unique_ptr<ManagerSessionNetwork> m_sessionNetwork;  // over the engine's manager while online
    ServerSession m_serverSession;
    ClientSession m_clientSession;
    std::vector<InputCommand> m_commands;  // offline: this step's input of every unit
    int m_localSeat = -1;
    bool m_autoplay = false;
    bool m_netstats = false;
    bool m_clientRunEnded = false;  // a client without a front end asked to quit
    float m_netstatsTimer = 0.0f;
    bool m_hasRenderer = false;
    bool m_interactive = false;  // renderer, screens and no autoplay: the player drives
    std::uint8_t m_difficulty = 1;
    float m_matchLength = 360.0f;      // s
    float m_matchLengthOption = 0.0f;  // --matchtime, 0 when not given
    Profile m_profile;
    std::string m_profilePath;
    float m_cameraYaw = 0.0f;     // rad; also the direction that moves the local unit
    float m_cameraPitch = 0.35f;  // rad
    std::int32_t m_chaseCamera = -1;
    GameSounds m_sounds;
    GameModels m_models;
    Scenery m_scenery;
    std::vector<UnitVisual> m_unitVisuals;  // per unit
    std::vector<UnitEffects> m_unitEffects;  // per unit: what its sounds last saw
    LocalInputReader m_localInput;
    bool m_commandsRegistered = false;

    // Front end. The menus belong to the screen manager.
    kavo::screens::MenuScreen* m_titleMenu = nullptr;
    kavo::screens::MenuScreen* m_playMenu = nullptr;
    kavo::screens::MenuScreen* m_joinMenu = nullptr;
    kavo::screens::MenuScreen* m_joiningMenu = nullptr;
    kavo::screens::MenuScreen* m_pauseMenu = nullptr;
    kavo::screens::MenuScreen* m_settingsMenu = nullptr;
    kavo::screens::MenuScreen* m_infoMenu = nullptr;
    kavo::screens::MenuScreen* m_resultMenu = nullptr;
    std::string m_titleStatus;
    std::string m_serverText;  // typed in JOIN GAME
    std::string m_joinStatus;
    std::string m_joinLabel;
    std::string m_joinAddress;  // the address text of the join in progress
    bool m_joinRemembers = true;
    float m_joinTimer = 0.0f;  // s since the join began
    // Made by a join from the menus; the sessions detach before it goes.
    std::unique_ptr<kavo::net::NetworkManager> m_ownNetwork;
    bool m_engineNetworkClosed = false;
    EditField m_editingField = EditField::None;
    bool m_prevReturn = false;
    bool m_prevEscape = false;
    bool m_suppressMenuInput = false;
    bool m_prevBack = false;
    bool m_rosterShown = false;
    float m_resultTimer = -1.0f;  // s until the result or the restart; negative: off
    std::string m_resultTitle;
    std::string m_resultLine;
    OfficialServer m_official;

    // Frame clock: rendered time, last clock reading, last frame time (s).
    double m_renderedTime = 0.0;
    double m_lastClockReading = 0.0;
    float m_lastFrameTime = 0.0f;
};

}  // namespace orlith
