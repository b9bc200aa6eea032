#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/rhi/glsl_compiler.h"

namespace kavo::app {

/// One hot-reloadable shader: where its GLSL source lives and what it last
/// compiled to.
struct ShaderLibraryEntry {
    std::string name;
    std::string sourcePath;
    std::vector<std::uint8_t> spirv;
    std::uint32_t stage = 0;
    std::string entryPoint;
    std::unique_ptr<rhi::CompiledShaderInfo> info;  // may be null until the first compile
};

/// Shaders that are recompiled from their sources when a shader file
/// changes. A windowed engine started beside the renderer's shader sources
/// adds each of them by file name; the renderer takes the recompiled words
/// from here. A change recompiles only the shaders built from the changed
/// file, on the library's own compile thread, so frames go on while the
/// compiler runs; the main thread collects what finished. Every member but
/// the compile thread's is main-thread only.
class ShaderLibrary {
public:
    /// Compiles one source (the signature of rhi::CompileGLSL). Called on the
    /// compile thread.
    using Compiler =
        std::function<rhi::ShaderCompileResult(std::string_view, rhi::ShaderStage, const rhi::GlslCompileOptions&)>;

    /// A library that compiles with rhi::CompileGLSL.
    ShaderLibrary();
    explicit ShaderLibrary(Compiler compiler);
    /// Waits for the compile in progress (queued ones are dropped).
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    /// The process-wide library, created empty on first use.
    static ShaderLibrary& Get();

    /// Adds a shader under its name (replacing the source path and stage of
    /// an entry of that name) and returns its id (ids start at 1).
    std::uint32_t AddShader(const std::string& name, const std::string& sourcePath, rhi::ShaderStage stage);

    /// Adds every shader source in the folder and its subfolders (".vert",
    /// ".frag", ".comp", ".mesh", ".task"; include files are not shaders of
    /// their own), named by file name, in name order. Returns how many were
    /// added; 0 when the folder cannot be read.
    std::size_t AddShadersFromFolder(const std::string& folder);

    /// Queues a recompile of every shader built from the changed file: the
    /// shaders whose source it is and those that include it, directly or
    /// through other includes. Returns how many were queued. Shaders queued
    /// while an earlier change still waits for the compile thread join that
    /// change's pass, each once.
    std::size_t QueueReload(const std::string& changedPath);

    /// Applies every reload pass the compile thread has finished, in order:
    /// a shader that compiled takes its new SPIR-V; one that cannot be read
    /// or compiled keeps what it had, with a warning. Returns the ids whose
    /// SPIR-V was replaced. Never waits for the compiler.
    std::vector<std::uint32_t> CollectReloads();

    /// True while a queued change has not been collected.
    [[nodiscard]] bool IsReloading() const;
    /// Blocks until the compile thread has nothing left to compile (then
    /// CollectReloads takes every pass).
    void WaitForCompiles();

    [[nodiscard]] std::size_t GetCount() const { return m_entries.size(); }
    /// Grows by one with every reload pass that replaced some entry's
    /// SPIR-V, so a reader can tell when to look again.
    [[nodiscard]] std::uint64_t GetGeneration() const { return m_generation; }
    /// Every entry by id.
    [[nodiscard]] const std::map<std::uint32_t, ShaderLibraryEntry>& GetEntries() const { return m_entries; }
    /// The entry of an id; null when there is none.
    [[nodiscard]] const ShaderLibraryEntry* Find(std::uint32_t id) const;

private:
    /// One shader to compile, copied from its entry when queued.
    struct CompileJob {
        std::uint32_t id = 0;
        std::string sourcePath;
        rhi::ShaderStage stage = rhi::ShaderStage::Fragment;
        bool readable = false;             // set by the compile thread
        rhi::ShaderCompileResult result;   // set by the compile thread
    };
    /// The shaders of one or more changes, compiled and applied together.
    struct ReloadPass {
        std::vector<CompileJob> jobs;
    };

    void CompileLoop();
    void Apply(ReloadPass& pass);

    Compiler m_compiler;
    std::uint32_t m_nextId = 1;
    std::uint64_t m_generation = 0;
    std::map<std::string, std::uint32_t> m_idsByName;
    std::map<std::uint32_t, ShaderLibraryEntry> m_entries;

    // Shared with the compile thread, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // work queued, or stop
    std::condition_variable m_idle;  // a pass finished
    std::deque<ReloadPass> m_waiting;  // at most one: later changes join it
    std::vector<ReloadPass> m_finished;
    bool m_compiling = false;
    bool m_stop = false;
    std::thread m_thread;  // started by the first queued change
};

/// The engine's shader hot-reload callback: queues the recompile of the
/// shaders of the process-wide library built from the changed file.
void ReloadShadersOnChange(const std::string& changedPath);

}  // namespace kavo::app
