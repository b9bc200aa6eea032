/*
 * Keeps a table of shaders and recompiles those built from a changed file on a background thread.
 * QueueReload picks the entries through a ShaderIncludeGraph and puts copied jobs into m_waiting.
 * CompileLoop takes a pass, compiles it with the mutex released and moves it to m_finished, from
 * where CollectReloads moves the results into the entries. The entries have no lock of their own,
 * because the compile thread works only on its job copies. The thread starts with the first queued
 * change and is joined by the destructor.
 */
#include "engine/app/hot_reload/shader_library.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/app/hot_reload/shader_include_graph.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

ShaderLibrary::ShaderLibrary() : ShaderLibrary(&rhi::CompileGLSL) {}

ShaderLibrary::ShaderLibrary(Compiler compiler) : m_compiler(std::move(compiler)) {}

ShaderLibrary::~ShaderLibrary() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so the compile thread cannot test its wait condition, miss the flag
        // and then sleep through the notification.
        m_stop = true;
        m_waiting.clear();
    }
    m_wake.notify_all();
    // Without a queued change the thread was never started, and joining it would throw.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

ShaderLibrary& ShaderLibrary::Get() {
    static ShaderLibrary library;
    return library;
}

std::uint32_t ShaderLibrary::AddShader(const std::string& name, const std::string& sourcePath, rhi::ShaderStage stage) {
    // A known name keeps its id and m_nextId stays put, so adding a shader again does not
    // invalidate ids held elsewhere.
    auto [it, added] = m_idsByName.try_emplace(name, m_nextId);
    if (added) {
        ++m_nextId;
    }
    // Creates the entry for a new id. For a known one only the name, path and stage are written;
    // its SPIR-V and entry point remain until a reload replaces them.
    ShaderLibraryEntry& entry = m_entries[it->second];
    entry.name = name;
    entry.sourcePath = sourcePath;
    entry.stage = static_cast<std::uint32_t>(stage);
    return it->second;
}

std::size_t ShaderLibrary::AddShadersFromFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    static const std::pair<const char*, rhi::ShaderStage> kStages[] = {{".vert", rhi::ShaderStage::Vertex},
                                                                       {".frag", rhi::ShaderStage::Fragment},
                                                                       {".comp", rhi::ShaderStage::Compute},
                                                                       {".mesh", rhi::ShaderStage::Mesh},
                                                                       {".task", rhi::ShaderStage::Task}};
    // A shader is known by its file name whichever subfolder holds it, so the
    // order (and with it the ids) is by name.
    std::vector<std::tuple<std::string, rhi::ShaderStage, std::string>> found;
    std::error_code error;
    // A folder that cannot be opened sets the error in the constructor, so the body never runs. An
    // error while advancing ends the scan, but the shaders found so far are still added.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        // Only the last extension counts: "sky.frag" matches, "sky.frag.glsl" has the extension
        // ".glsl" and is passed over.
        const std::string extension = it->path().extension().string();
        for (const auto& [suffix, stage] : kStages) {
            if (extension == suffix) {
                found.emplace_back(it->path().filename().string(), stage, it->path().string());
            }
        }
    }
    // Tuples compare by name, then stage, then path. If a/sky.frag and b/sky.frag both exist, b's
    // is added last and its path is the one the entry keeps.
    std::sort(found.begin(), found.end());
    for (const auto& [name, stage, sourcePath] : found) {
        AddShader(name, sourcePath, stage);
    }
    return found.size();
}

const ShaderLibraryEntry* ShaderLibrary::Find(std::uint32_t id) const {
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : &it->second;
}

std::size_t ShaderLibrary::QueueReload(const std::string& changedPath) {
    // The includes are read anew for every change: an edit may add one.
    ShaderIncludeGraph graph;
    std::vector<CompileJob> jobs;
    for (const auto& [id, entry] : m_entries) {
        if (graph.Uses(entry.sourcePath, changedPath)) {
            // The job copies the path and stage, so the compile thread needs no access to
            // m_entries.
            jobs.push_back({id, entry.sourcePath, static_cast<rhi::ShaderStage>(entry.stage), false, {}});
        }
    }
    if (jobs.empty()) {
        Log(LogLevel::Info, "RHI", "ShaderLibrary: no shader is built from '{}'", changedPath);
        return 0;
    }
    Log(LogLevel::Info, "RHI", "ShaderLibrary: reloading {} shaders built from '{}'...", jobs.size(), changedPath);
    // Taken before the jobs are moved away. It also counts shaders that turn out to be waiting
    // already.
    const std::size_t queued = jobs.size();
    {
        const std::lock_guard lock(m_mutex);
        // A pass being compiled has already left m_waiting, so a change that arrives meanwhile
        // opens a new pass and its shaders are compiled again.
        if (m_waiting.empty()) {
            m_waiting.push_back({std::move(jobs)});
        } else {
            // Not started yet: the change joins it, each shader once.
            std::vector<CompileJob>& waiting = m_waiting.back().jobs;
            for (CompileJob& job : jobs) {
                // Skipping a shader that already waits loses no edit, since its source is read
                // only when its job is reached.
                const bool known = std::any_of(waiting.begin(), waiting.end(),
                                               [&job](const CompileJob& other) { return other.id == job.id; });
                if (!known) {
                    waiting.push_back(std::move(job));
                }
            }
        }
        // The new thread first locks m_mutex, so it cannot look at the queue until this block
        // ends.
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { CompileLoop(); });
        }
    }
    m_wake.notify_one();
    return queued;
}

void ShaderLibrary::CompileLoop() {
    std::unique_lock lock(m_mutex);
    while (true) {
        // The condition is tested before sleeping too, so work queued while the last pass was
        // compiling is picked up without another notification.
        m_wake.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
        if (m_stop) {
            return;
        }
        ReloadPass pass = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Set in the same locked section that empties the queue; otherwise IsReloading and
        // WaitForCompiles could see neither a waiting nor a running pass.
        m_compiling = true;
        // The mutex is free while files are read and compiled, so the main thread can queue and
        // collect without waiting for the compiler.
        lock.unlock();
        for (CompileJob& job : pass.jobs) {
            // Checked before each job, so the destructor waits for at most the compile already
            // running, not for the whole pass.
            lock.lock();
            const bool stop = m_stop;
            lock.unlock();
            if (stop) {
                break;  // the library is going away: nobody collects the rest
            }
            // The source as it is now: a later save than the change is fine.
            const std::optional<std::string> source = pal::ReadFile(job.sourcePath);
            job.readable = source.has_value();
            if (!job.readable) {
                continue;
            }
            // Named by its path (messages, include folder) and optimised as
            // the build compiles the shaders it embeds, so an unchanged file
            // gives the words the renderer already uses.
            rhi::GlslCompileOptions options;
            options.sourcePath = job.sourcePath;
            options.optimize = true;
            job.result = m_compiler(*source, job.stage, options);
        }
        lock.lock();
        // Stored under the same lock that clears m_compiling, so a thread woken from
        // WaitForCompiles finds the pass ready to collect.
        m_finished.push_back(std::move(pass));
        m_compiling = false;
        m_idle.notify_all();
    }
}

std::vector<std::uint32_t> ShaderLibrary::CollectReloads() {
    std::vector<ReloadPass> finished;
    {
        const std::lock_guard lock(m_mutex);
        // The swap keeps the lock short; the results are applied without it, as the entries belong
        // to the main thread.
        finished.swap(m_finished);
    }
    std::vector<std::uint32_t> replaced;
    for (ReloadPass& pass : finished) {
        const std::size_t before = replaced.size();
        for (CompileJob& job : pass.jobs) {
            const auto it = m_entries.find(job.id);
            if (it == m_entries.end()) {
                continue;
            }
            ShaderLibraryEntry& entry = it->second;
            if (!job.readable) {
                Log(LogLevel::Warning, "RHI", "ShaderLibrary: failed to reload '{}' from '{}'", entry.name,
                    job.sourcePath);
                continue;
            }
            // Empty SPIR-V is the sign of a failed compile. Skipping here, before any field is
            // written, leaves the entry's old words, stage and entry point together.
            if (job.result.spirv.empty()) {
                Log(LogLevel::Warning, "RHI", "ShaderLibrary: failed to recompile '{}'", entry.name);
                continue;
            }
            entry.spirv = std::move(job.result.spirv);
            entry.stage = job.result.stage;
            entry.entryPoint = std::move(job.result.entryPoint);
            entry.info = std::make_unique<rhi::CompiledShaderInfo>(entry.stage);
            // Two finished passes may hold the same shader: the later result overwrites the
            // earlier one and the id is returned once.
            if (std::find(replaced.begin(), replaced.end(), job.id) == replaced.end()) {
                replaced.push_back(job.id);
            }
            Log(LogLevel::Info, "RHI", "ShaderLibrary: reloaded '{}'", entry.name);
        }
        m_generation += replaced.size() > before ? 1 : 0;
        Log(LogLevel::Info, "RHI", "ShaderLibrary: reload complete");
        Log(LogLevel::Info, "Rendering", "Shaders reloaded via hot-reload");
    }
    return replaced;
}

bool ShaderLibrary::IsReloading() const {
    const std::lock_guard lock(m_mutex);
    // Finished passes count as well, so this stays true after the compiler is done until
    // CollectReloads has run.
    return m_compiling || !m_waiting.empty() || !m_finished.empty();
}

void ShaderLibrary::WaitForCompiles() {
    std::unique_lock lock(m_mutex);
    // m_finished is not part of the condition: only CollectReloads empties it, and the main thread
    // blocked here could not call that.
    m_idle.wait(lock, [this] { return !m_compiling && m_waiting.empty(); });
}

void ReloadShadersOnChange(const std::string& changedPath) { (void)ShaderLibrary::Get().QueueReload(changedPath); }

}  // namespace kavo::app
