// libFuzzer target: a cooked model (".kmesh") from outside is read back; a
// file that loads must serialise to a file that loads again with the same
// bytes up to the trailing data. Any crash, sanitizer report, hang or huge
// allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/scene/kmsh_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kavo::scene::ModelData model = kavo::scene::DeserializeModel(data, size);
    if (!model.loaded) {
        return 0;
    }
    for (const kavo::scene::ModelMesh& mesh : model.meshes) {
        for (const std::uint32_t index : mesh.mesh.indices) {
            if (index >= mesh.mesh.vertices.size()) {
                std::abort();
            }
        }
    }
    const std::vector<std::uint8_t> bytes = kavo::scene::SerializeModel(model);
    const kavo::scene::ModelData again = kavo::scene::DeserializeModel(bytes.data(), bytes.size());
    if (!again.loaded || kavo::scene::SerializeModel(again) != bytes) {
        std::abort();
    }
    return 0;
}
