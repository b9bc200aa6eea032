#include "engine/tools/package/package_commandlet.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/files/pak_signature.h"
#include "engine/core/files/pak_writer.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/platform/platform_path.h"
#include "engine/core/platform/confined_folder.h"
#include "engine/core/stop_request.h"
#include "engine/scene/project_descriptor.h"
#include "engine/scene/project_manager.h"
#include "engine/scene/project_reader.h"
#include "engine/tools/asset_type.h"
#include "engine/tools/cook_output.h"
#include "engine/tools/cook_settings.h"
#include "engine/tools/importer_registry.h"
#include "engine/tools/package/embedded_notices.h"
#include "engine/tools/package/package_icon.h"
#include "engine/tools/package/package_launcher.h"
#include "engine/tools/package/ship_filter.h"
#include "engine/tools/package/verified_file_write.h"
#include "engine/tools/source_walk.h"

namespace kavo::tools {
namespace {

namespace fs = std::filesystem;

// The shared objects an earlier run copied into the output folder, one file
// name a line: only these are ever removed as stale.
constexpr const char* kRuntimeManifest = ".kavo_runtime_files";

// Prints a failure to standard error and gives the exit code.
template <typename... Args>
int Fail(const char* format, Args... args) {
    std::fprintf(stderr, format, args...);
    std::fflush(stderr);
    return 1;
}

// The project file: the argument itself, or the first .kavoproj directly in
// the folder it names.
fs::path ResolveProjectFile(const fs::path& argument) {
    std::error_code ec;
    if (!fs::is_directory(argument, ec)) {
        return argument;
    }
    fs::directory_iterator it(argument, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".kavoproj") {
            return it->path();
        }
    }
    return {};
}

// A plain file name: no folder part and not a step up or in place.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// The project folder relative to the working directory, lexically normal;
// nothing when it lies outside (the archive and run.sh name it relatively).
std::optional<fs::path> RelativeToWorkingDirectory(const fs::path& projectFile) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec).lexically_normal();
    const fs::path folder = fs::absolute(projectFile, ec).lexically_normal().parent_path();
    if (ec) {
        return std::nullopt;
    }
    const fs::path relative = folder.lexically_relative(cwd);
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return relative == "." ? fs::path() : relative;
}

bool IsRuntimeFileName(const std::string& name) {
    return name.ends_with(".so") || name.find(".so.") != std::string::npos;
}

std::set<std::string> ReadRuntimeManifest(const fs::path& file) {
    std::set<std::string> names;
    constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
    const pal::BoundedRead read = pal::ReadFileBounded(file.string(), kMaxManifestBytes, /*noFollow=*/true);
    std::istringstream in(read.Ok() ? read.bytes : std::string());
    for (std::string line; std::getline(in, line);) {
        if (IsPlainFileName(line) && IsRuntimeFileName(line)) {
            names.insert(line);
        }
    }
    return names;
}

std::optional<std::string> IconSetting(const fs::path& projectFile) {
    constexpr std::uint64_t kMaxProjectBytes = std::uint64_t{16} << 20;
    const pal::BoundedRead read = pal::ReadFileBounded(projectFile.string(), kMaxProjectBytes);
    if (!read.Ok()) {
        return std::nullopt;
    }
    const nlohmann::json document = nlohmann::json::parse(read.bytes, nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto settings = document.find("settings");
    if (settings == document.end() || !settings->is_object()) {
        return std::nullopt;
    }
    const auto icon = settings->find("icon");
    if (icon == settings->end() || !icon->is_string() || icon->get<std::string>().empty()) {
        return std::nullopt;
    }
    return icon->get<std::string>();
}

// Why the project file cannot be packaged, or nothing when it can: it must
// be a JSON object that names the project and that the engine's own reader
// accepts, or the package would not start.
std::optional<std::string> ProjectFileProblem(const fs::path& projectFile) {
    constexpr std::uint64_t kMaxProjectBytes = std::uint64_t{16} << 20;
    const pal::BoundedRead read = pal::ReadFileBounded(projectFile.string(), kMaxProjectBytes);
    if (!read.Ok()) {
        return read.Reason(kMaxProjectBytes);
    }
    const nlohmann::json document = nlohmann::json::parse(read.bytes, nullptr, false);
    if (document.is_discarded()) {
        return std::string("not JSON");
    }
    if (!document.is_object()) {
        return std::string("not a JSON object");
    }
    const auto name = document.find("name");
    if (name == document.end() || !name->is_string() || name->get<std::string>().empty()) {
        return std::string("no \"name\" text");
    }
    scene::ProjectDescriptor descriptor;
    if (!scene::ReadProjectFile(scene::ProjectManager::Get(), projectFile.string(), descriptor)) {
        return std::string("the engine cannot read it (see the log)");
    }
    return std::nullopt;
}

// Prints a refused or failed write of the output and gives the exit code.
int FailWrite(const std::string& path, const std::string& reason) {
    return Fail("--package: failed to write '%s': %s\n", path.c_str(), reason.c_str());
}

// Copies the program and the shared objects beside it; removes shared
// objects an earlier run copied that are no longer there. 0 or an exit code.
int CopyRuntimeFiles(const fs::path& executable, pal::ConfinedFolder& out, const std::string& exeName,
                     std::uint32_t& runtimeFiles) {
    if (const pal::ConfinedResult copied = out.Copy(exeName, executable.string()); !copied) {
        return FailWrite(out.Join(exeName), copied.reason);
    }
    runtimeFiles = 1;

    std::error_code ec;
    const fs::path folder = executable.parent_path();
    std::vector<std::string> fresh;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code statusEc;
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(statusEc) && IsRuntimeFileName(name)) {
            fresh.push_back(name);
        }
    }
    if (ec) {
        return Fail("--package: cannot read '%s': %s\n", folder.string().c_str(), ec.message().c_str());
    }
    for (const std::string& name : ReadRuntimeManifest(out.Join(kRuntimeManifest))) {
        std::error_code statusEc;
        if (!fs::exists(folder / name, statusEc) && out.IsRegularFile(name) && out.Remove(name)) {
            std::printf("Removed stale %s\n", name.c_str());
        }
    }
    std::string manifest;
    for (const std::string& name : fresh) {
        if (const pal::ConfinedResult copied = out.Copy(name, (folder / name).string()); !copied) {
            return FailWrite(out.Join(name), copied.reason);
        }
        ++runtimeFiles;
        manifest += name + "\n";
    }
    if (const pal::ConfinedResult written = out.Replace(kRuntimeManifest, manifest); !written) {
        return FailWrite(out.Join(kRuntimeManifest), written.reason);
    }
    return 0;
}

// The icon beside the program as PNG, and a desktop entry naming it.
int ExportIcon(const fs::path& icon, const pal::ConfinedFolder& out, const std::string& exeName,
               const std::string& name) {
    std::error_code ec;
    const fs::path absoluteOut = fs::absolute(out.Path(), ec).lexically_normal();
    const std::string png = out.Join(exeName + ".png");
    std::string error;
    if (!ExportIconPng(icon.string(), png, error)) {
        return Fail("--package: icon: %s\n", error.c_str());
    }
    const std::string entry = out.Join(exeName + ".desktop");
    if (!WriteExecutableScript(entry, DesktopEntry(name, (absoluteOut / "run.sh").string(),
                                                   (absoluteOut / (exeName + ".png")).string()))) {
        return FailWrite(entry, TakeCookedWriteProblem());
    }
    std::printf("Icon: %s\n", icon.generic_string().c_str());
    return 0;
}

}  // namespace

int RunPackageCommandlet(std::string_view projectArgument, std::string_view outputArgument, const char* firstArgument,
                         std::string_view executableName) {
    const std::string argument(projectArgument);
    const fs::path projectFile = ResolveProjectFile(fs::path(argument));
    std::error_code ec;
    if (projectFile.empty() || !fs::exists(projectFile, ec) || projectFile.extension() != ".kavoproj") {
        return Fail("--package: '%s' is not a .kavoproj (or a dir with one)\n", argument.c_str());
    }
    if (const std::optional<std::string> problem = ProjectFileProblem(projectFile)) {
        return Fail("--package: '%s' is not a valid project: %s\n", projectFile.string().c_str(), problem->c_str());
    }
    if (!executableName.empty() && !IsPlainFileName(executableName)) {
        return Fail("--package: --exe-name must be a file name: '%s'\n", std::string(executableName).c_str());
    }
    const std::optional<fs::path> prefix = RelativeToWorkingDirectory(projectFile);
    if (!prefix) {
        return Fail("--package: '%s' lies outside the working directory its paths are relative to\n",
                    argument.c_str());
    }

    const fs::path projectDirectory = projectFile.parent_path();
    const fs::path sourceRoot = projectDirectory.empty() ? fs::path(".") : projectDirectory;
    const std::string projectName = projectFile.stem().string();
    const std::string exeName = executableName.empty() ? projectName : std::string(executableName);
    const fs::path out = outputArgument.empty() ? fs::path("dist") / projectName : fs::path(std::string(outputArgument));
    const fs::path staging = out / ".cook_staging";
    const std::string archivePrefix = prefix->generic_string();
    const std::string projectInPak =
        archivePrefix.empty() ? projectFile.filename().string() : archivePrefix + "/" + projectFile.filename().string();

    // Packing the project into itself would stage and pack the package again
    // on every run: an output that is the project or holds it is refused
    // before anything is written, as the cook refuses it.
    std::error_code projectEc;
    std::error_code outEc;
    const fs::path canonicalProject = fs::weakly_canonical(sourceRoot, projectEc);
    const fs::path canonicalOut = fs::weakly_canonical(out, outEc);
    if (!projectEc && !outEc && !canonicalOut.empty() && IsWithinTree(canonicalProject, canonicalOut)) {
        return Fail("--package: refused: output '%s' is the project folder '%s' or holds it\n", out.string().c_str(),
                    sourceRoot.string().c_str());
    }

    // Every write below goes through the output folder's own handle: a link
    // planted in it is refused, never written through.
    pal::ConfinedFolder outFolder;
    if (const pal::ConfinedResult opened = outFolder.Open(out.string()); !opened) {
        return Fail("--package: output unusable: %s\n", opened.reason.c_str());
    }
    // One packaging run per output at a time: two would share the staging
    // folder and each would report the other's files.
    if (!outFolder.TryHoldExclusively()) {
        return Fail("--package: output '%s' is in use by another packaging run\n", out.string().c_str());
    }
    const ScopedCookOutput confined(outFolder);
    constexpr const char* kStaging = ".cook_staging";
    if (const pal::ConfinedResult cleared = outFolder.RemoveTree(kStaging); !cleared) {
        return Fail("--package: cannot clear the staging folder: %s\n", cleared.reason.c_str());
    }
    if (const pal::ConfinedResult made = outFolder.CreateFolders(kStaging); !made) {
        return Fail("--package: cannot make the staging folder: %s\n", made.reason.c_str());
    }

    // Cook pass: the shippable files into the staging folder. The output
    // folder is not walked when it lies inside the project.
    GetCookSettings().sourceRoot = sourceRoot.string();
    const ImporterRegistry defaults = MakeDefaultImporterRegistry();
    std::uint32_t cooked = 0;
    std::uint32_t failed = 0;
    std::uint32_t excluded = 0;
    std::uint32_t refused = 0;
    std::optional<std::string> walkError;
    SourceWalkVisitor cookVisitor;
    cookVisitor.file = [&](const fs::path& path, const fs::path& relative) {
        if (IsExcludedFromShip(relative.generic_string())) {
            ++excluded;
            return;
        }
        const fs::path destination = staging / relative;
        const std::string source = path.string();
        if (ImportAsset(defaults, source, destination.string(), AssetTypeFromPath(source))) {
            ++cooked;
        } else if (const std::optional<std::string> refusal = TakeImportRefusal()) {
            ++refused;
            std::fprintf(stderr, "--package: refused '%s': %s\n", source.c_str(), refusal->c_str());
        } else {
            ++failed;
        }
    };
    cookVisitor.skipped = [](const fs::path& path, const char* reason) {
        std::fprintf(stderr, "--package: skipped '%s': %s\n", path.string().c_str(), reason);
    };
    cookVisitor.outsideLink = [](const fs::path& path) {
        std::fprintf(stderr, "--package: skipped '%s': a link leading outside the project\n", path.string().c_str());
    };
    const auto onUnreadable = [&walkError](const fs::path& folder, const std::error_code& error) {
        if (!walkError) {
            walkError = "'" + folder.string() + "': " + error.message();
            std::fprintf(stderr, "--package: cannot read '%s': %s\n", folder.string().c_str(),
                         error.message().c_str());
        }
    };
    cookVisitor.unreadableFolder = onUnreadable;
    if (WalkSourceTree(sourceRoot, fs::weakly_canonical(out, ec), cookVisitor) > 0) {
        return 1;
    }
    if (core::IsStopRequested()) {
        return Fail("--package: stopped by a shutdown request\n");
    }
    if (cooked == 0) {
        return Fail("--package: no shippable files found under '%s'\n", projectDirectory.string().c_str());
    }
    if (failed > 0 || refused > 0) {
        return Fail("--package: %u asset(s) failed to cook — aborting\n", failed + refused);
    }

    // Pak pass: every staged file under the project's own path, in the byte
    // order of the names, so the same project packs to the same bytes
    // whatever order the file system lists its folders in.
    core::PakWriter writer;
    writer.SetCompress(true);
    writer.SetSign(true);
    std::uint32_t pakFiles = 0;
    std::uint64_t sourceBytes = 0;
    std::vector<std::pair<std::string, std::string>> staged;  // archive name, staged file
    SourceWalkVisitor pakVisitor;
    pakVisitor.file = [&](const fs::path& path, const fs::path& relative) {
        const std::string name =
            archivePrefix.empty() ? relative.generic_string() : archivePrefix + "/" + relative.generic_string();
        staged.emplace_back(name, path.string());
        std::error_code sizeEc;
        const std::uintmax_t size = fs::file_size(path, sizeEc);
        sourceBytes += sizeEc ? 0 : size;
        ++pakFiles;
    };
    pakVisitor.unreadableFolder = onUnreadable;
    if (WalkSourceTree(staging, {}, pakVisitor) > 0) {
        return 1;
    }
    std::sort(staged.begin(), staged.end());
    for (const auto& [name, path] : staged) {
        writer.AddFile(path, name);
    }
    // The pak is written to a fresh file of its own in the output and checked
    // there before it is renamed into place: the archive that ships is the
    // one that passed its check.
    const std::string pakName = projectName + ".pak";
    std::uint64_t pakSize = ~std::uint64_t{0};
    bool pakIntact = false;
    const pal::ConfinedResult packed = outFolder.Publish(pakName, [&](int fd, std::string& reason) {
        const std::string handle = "/proc/self/fd/" + std::to_string(fd);
        if (!writer.Write(handle)) {
            reason = "the pak writer failed (see the log)";
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            pakSize = static_cast<std::uint64_t>(st.st_size);
        }
        pakIntact = core::VerifyPakSignature(handle) == core::PakSignatureStatus::Valid;
        return true;
    });
    if (!packed) {
        return Fail("--package: failed to write pak '%s': %s\n", outFolder.Join(pakName).c_str(), packed.reason.c_str());
    }
    (void)outFolder.RemoveTree(kStaging);
    std::printf("Cooked %u asset(s) (%u excluded as sources/build/docs).\n", cooked, excluded);

    std::uint32_t runtimeFiles = 0;
    if (firstArgument != nullptr && firstArgument[0] != '\0') {
        std::string executable = pal::GetExecutablePath();
        if (executable.empty()) {
            executable = fs::absolute(firstArgument, ec).string();
        }
        if (const int code = CopyRuntimeFiles(executable, outFolder, exeName, runtimeFiles); code != 0) {
            return code;
        }
        if (const std::optional<std::string> icon = IconSetting(projectFile)) {
            if (const int code = ExportIcon(sourceRoot / *icon, outFolder, exeName, projectName); code != 0) {
                return code;
            }
        }
    }

    if (!WriteEmbeddedNotices(outFolder.Path())) {
        return 1;
    }
    for (const char* name : {"LICENSE.txt", "README.txt"}) {
        std::error_code statusEc;
        if (fs::is_regular_file(sourceRoot / name, statusEc)) {
            if (const pal::ConfinedResult copied = outFolder.Copy(name, (sourceRoot / name).string(), 0644); !copied) {
                return FailWrite(outFolder.Join(name), copied.reason);
            }
        }
    }
    const std::string launcher = outFolder.Join("run.sh");
    if (!WriteExecutableScript(launcher, LauncherScript(exeName, projectInPak, projectName + ".pak"))) {
        return FailWrite(launcher, TakeCookedWriteProblem());
    }

    const bool valid = pakIntact;
    const std::uint64_t ratio = sourceBytes == 0 ? 0 : pakSize * 100 / sourceBytes;
    std::printf("Packaged '%s': %u files, %llu KB -> %llu KB pak (%llu%%), checksum %s.\n", projectName.c_str(),
                pakFiles, static_cast<unsigned long long>(sourceBytes / 1024),
                static_cast<unsigned long long>(pakSize / 1024), static_cast<unsigned long long>(ratio),
                valid ? "valid" : "FAILED");
    if (!valid) {
        // An archive that fails its own check must not ship. The trailer is
        // an unkeyed checksum: it finds damage, it does not prove who made
        // the pak.
        std::fflush(stdout);
        return 1;
    }
    std::printf("Output '%s' (%u runtime files copied; %s + %s staged). Launch: %s/run.sh\n", out.string().c_str(),
                runtimeFiles, "THIRD_PARTY_NOTICES.md", "KAVOENGINE_LICENSE.md", out.string().c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace kavo::tools
