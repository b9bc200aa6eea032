#pragma once

/// The program's main: registers the game modules, parses the command line
/// and runs the cook or package commandlet or the engine. Returns the
/// process exit code.
extern "C" int SDL_main(int argc, char* argv[]);
