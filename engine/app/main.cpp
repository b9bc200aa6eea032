#include "engine/app/entry_point.h"

// An ordinary process entry: it hands control to the program's main once.
int main(int argc, char* argv[]) {
    return SDL_main(argc, argv);
}
