// Fuzz target: a scene or prefab file from outside (a mod, a download, a
// damaged save) is loaded as a scene and as a prefab into a world; whatever
// loads must save, and the saved file must load again.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/ecs/world.h"
#include "engine/scene/scene_file.h"
#include "tests/fuzz/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kavo::core::VfsPathSource;
    const std::string& path = kavo::fuzz::ScratchPath(".kavoscene");
    if (!kavo::fuzz::WriteScratch(path, data, size)) {
        return 0;
    }
    kavo::core::World world;
    const bool loaded = kavo::scene::LoadScene(world, path, VfsPathSource::User);
    (void)kavo::scene::InstantiatePrefab(world, path, VfsPathSource::User);
    if (!loaded) {
        return 0;
    }
    // A world built from a file saves, and what it saved loads back.
    const std::string saved = path + ".saved";
    if (kavo::scene::SaveScene(world, saved)) {
        kavo::core::World again;
        const bool reloaded = kavo::scene::LoadScene(again, saved, VfsPathSource::User);
        std::remove(saved.c_str());
        if (!reloaded) {
            std::abort();
        }
    }
    return 0;
}
