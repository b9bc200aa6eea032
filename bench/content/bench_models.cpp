// Model loading: LoadModel of a generated glTF model of about 50,000 vertices
// (the engine's file-system adapter and the conversion to the engine's
// records) against Assimp reading the same file with its own file system and
// the same post-processing; and LoadModel of the model's cooked .kmesh against
// that same Assimp import. `ratio` is our time per operation over the
// reference's (below 1: ours is faster).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/scene/assimp/assimp_model_import.h"
#include "engine/scene/kmsh_format.h"
#include "engine/scene/model_loader.h"
#include "tests/common/model_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGridCells = 223;  // 224 x 224 = 50,176 vertices

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A temporary folder holding Models/grid.gltf (and, when asked, its cooked
// sibling), with the file system's loose root pointing at it.
class ModelFolder {
public:
    explicit ModelFolder(bool cooked) {
        std::string pattern = "/tmp/kavo_bench_models_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_dir = pattern;
        kavo::test::WriteGridModel(m_dir / "Models", "grid", kGridCells);
        m_previousRoot = kavo::core::VFS::Get().RootDirectory();
        kavo::core::VFS::Get().SetRootDirectory(m_dir.string());
        if (cooked) {
            const kavo::scene::ModelData model = kavo::scene::ImportModelWithAssimp("Models/grid.gltf");
            const std::vector<std::uint8_t> bytes = kavo::scene::SerializeModel(model);
            FILE* file = std::fopen((m_dir / "Models/grid.gltf.kmesh").c_str(), "wb");
            if (file != nullptr) {
                std::fwrite(bytes.data(), 1, bytes.size(), file);
                std::fclose(file);
            }
        }
    }
    ~ModelFolder() {
        if (!m_dir.empty()) {
            kavo::core::VFS::Get().SetRootDirectory(m_previousRoot);
            std::filesystem::remove_all(m_dir);
        }
    }
    [[nodiscard]] bool Ok() const { return !m_dir.empty(); }
    [[nodiscard]] std::string SourcePath() const { return (m_dir / "Models/grid.gltf").string(); }

private:
    std::filesystem::path m_dir;
    std::string m_previousRoot;
};

// Assimp alone: its default file system, the engine's flags, nothing converted.
std::size_t ReferenceImport(const std::string& absolutePath) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(absolutePath, kavo::scene::kModelImportFlags);
    return scene != nullptr && scene->mNumMeshes > 0 ? scene->mMeshes[0]->mNumVertices : 0;
}

void RunComparison(benchmark::State& state, bool cooked) {
    ModelFolder folder(cooked);
    if (!folder.Ok()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    double ours = std::numeric_limits<double>::max();
    double reference = std::numeric_limits<double>::max();
    std::size_t vertices = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const kavo::scene::ModelData model = kavo::scene::LoadModel("Models/grid.gltf");
        const auto t1 = Clock::now();
        const std::size_t referenceVertices = ReferenceImport(folder.SourcePath());
        const auto t2 = Clock::now();
        if (!model.loaded || model.meshes.empty() || model.meshes[0].mesh.vertices.size() != referenceVertices) {
            state.SkipWithError("the two imports disagree");
            return;
        }
        vertices = referenceVertices;
        state.SetIterationTime(Seconds(t0, t1));
        ours = std::min(ours, Seconds(t0, t1));
        reference = std::min(reference, Seconds(t1, t2));
    }
    state.counters["ratio"] = ours / reference;
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["assimp_ms"] = reference * 1e3;
    state.counters["vertices"] = static_cast<double>(vertices);
}

void BM_LoadModelSource(benchmark::State& state) {
    RunComparison(state, false);
}
BENCHMARK(BM_LoadModelSource)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_LoadModelCooked(benchmark::State& state) {
    RunComparison(state, true);
}
BENCHMARK(BM_LoadModelCooked)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
