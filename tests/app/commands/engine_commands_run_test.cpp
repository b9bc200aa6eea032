// The engine's console commands in whole-program headless runs: the replies
// as --exec logs them, and the start-up lines of experiments and cinematics.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"

namespace kavo::test {
namespace {

// Runs the whole engine headless in a fresh install folder, passes console commands through --exec
// and reads the results back from the log. Expected lines are matched in order, and this counter
// then checks how often a line occurs, which an ordered search alone cannot show. It moves on by
// one character after each hit, so overlapping matches count too: "aa" occurs twice in "aaa".
std::size_t CountOf(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

TEST(EngineCommandsRunTest, FreshFolderRepliesAndLogsExperimentsAndCinematics) {
    EngineInstall install;
    const ProcessResult r =
        install.Run({"--headless", "--frames=2",
                     "--exec=stat.fps;stat.physics;create_entity foo;stat.entities;destroy_entity 0;destroy_entity 0;"
                     "loc set de-DE;loc lookup ui.pause.resume;datatable get weapons rifle damage;"
                     "experiment assign ui.menu_layout abc"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The engine writes this id during the run, so it is read from the folder and inserted into
    // the expected lines.
    const std::string id = ReadTestFile(install.Dir() / "Saved" / "install_id.txt");
    ASSERT_EQ(id.size(), 16u);
    // The variant is left open after the arrow because it is not known in advance. The replies
    // depend on the command order: the entity count is 1 because the create came just before, and
    // the second destroy of the same id finds nothing.
    ExpectInOrder(log, {"[App] Experiment 'ui.menu_layout' -> '",
                        "[App] Experiments live: 1 assigned for uid " + id + "\n", "[App] Save system live: ",
                        "[App] DLC mount manager live (VFS delta overlay)", "[App] Cinematics live (SequencePlayer)",
                        "[App] --exec: stat.fps -> FPS: 0.0 (0.00 ms)  Ticks: 0  Frames: 0\n",
                        "[App] --exec: stat.physics -> Physics: gravity=(0.0, -9.8, 0.0)\n",
                        "[App] --exec: create_entity foo -> Created entity 0\n",
                        "[App] --exec: stat.entities -> Entities: 1  Archetypes: 2\n",
                        "[App] --exec: destroy_entity 0 -> Entity destroyed\n",
                        "[App] --exec: destroy_entity 0 -> Entity not found\n",
                        "[App] --exec: loc set de-DE -> active locale = de-DE\n",
                        "[App] --exec: loc lookup ui.pause.resume -> ui.pause.resume = Fortsetzen\n",
                        "[App] --exec: datatable get weapons rifle damage -> weapons[rifle].damage = 28 (i=0, b=0)\n",
                        "[App] --exec: experiment assign ui.menu_layout abc -> ui.menu_layout[abc] -> compact\n"});
    // The experiment command at the end of the list must not log the start-up summary again.
    EXPECT_EQ(CountOf(log, "Experiments live:"), 1u);

    // A second start (its lines are appended to the same log) reuses the id
    // and assigns it the same variant.
    const std::string first = log.substr(log.find("[App] Experiment '"));
    // Keeps the line break, so the count below matches the whole line, variant included. A
    // different variant on the second start would leave the count at 1.
    const std::string variant = first.substr(0, first.find('\n') + 1);
    ASSERT_EQ(install.Run({"--headless", "--frames=1"}).exitCode, 0);
    const std::string again = install.ReadLog();
    EXPECT_EQ(CountOf(again, variant), 2u) << again;
    EXPECT_EQ(CountOf(again, "Experiments live: 1 assigned for uid " + id + "\n"), 2u);
}

TEST(EngineCommandsRunTest, DemoCinematicPlaysInTheFixedSteps) {
    EngineInstall install;
    const ProcessResult r = install.Run({"--headless", "--frames=130", "--exec=seq.test;seq.info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The info reply still shows 0.00 s, since both commands run before the sequence has advanced.
    ExpectInOrder(log, {"[App] --exec: seq.test -> seq.test: playing 3s demo (CineCube slides 0->6 on X, "
                        "'midpoint' event @1.5s)\n",
                        "[App] --exec: seq.info -> sequence: 0.00/3.00s, 2 tracks, playing, looping\n",
                        "[App] Sequence event 'midpoint' @ 1.50s\n", "[App] Engine shutdown complete"});
    EXPECT_EQ(CountOf(log, "Sequence event"), 1u) << log;
}

}  // namespace
}  // namespace kavo::test
