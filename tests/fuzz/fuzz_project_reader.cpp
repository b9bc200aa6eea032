// Fuzz target: a project descriptor (".kavoproj") from outside is read.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/project_manager.h"
#include "engine/scene/project_reader.h"
#include "tests/fuzz/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = kavo::fuzz::ScratchPath(".kavoproj");
    if (!kavo::fuzz::WriteScratch(path, data, size)) {
        return 0;
    }
    kavo::scene::ProjectDescriptor project;
    (void)kavo::scene::ReadProjectFile(kavo::scene::ProjectManager::Get(), path, project);
    return 0;
}
