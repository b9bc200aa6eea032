/*
 * Picks one of three runs from the command line: cook is tested first, then package, and otherwise
 * the engine goes through Initialize, Run and Shutdown in that order.
 */
#include "engine/app/entry_point.h"

#include "engine/app/engine.h"
#include "engine/app/game_module_registry.h"
#include "engine/app/linked_game_modules.h"
#include "engine/app/startup/commandlets.h"
#include "engine/core/command_line.h"

extern "C" int SDL_main(int argc, char* argv[]) {
    using namespace kavo;

    app::RegisterLinkedGameModules(app::GameModuleRegistry::Get());

    core::CommandLine& cl = core::CommandLine::Get();
    cl.Parse(argc, argv);

    // Commandlets need "=" and a value: a bare --cook is a flag and starts the engine.
    if (cl.GetValue("cook")) {
        return app::RunCookCommandlet();
    }
    if (cl.GetValue("package")) {
        return app::RunPackageMode(argc > 0 ? argv[0] : nullptr);
    }

    app::Engine& engine = app::Engine::Get();
    if (!engine.Initialize(argc, argv)) {
        // A refused start ends here, without Run or Shutdown.
        return 1;
    }
    engine.Run();
    // Read before Shutdown, so the teardown has no influence on the result.
    const int exitCode =
        engine.IsRenderTest() ? static_cast<int>(engine.GetRenderTestExitCode()) : engine.GetExitCode();
    engine.Shutdown();
    return exitCode;
}
