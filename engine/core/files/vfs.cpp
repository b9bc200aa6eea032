/*
 * Turns a path into file bytes by asking the delta overlay, the mounted paks, the open project's
 * folder and the root directory, in that order. ReadFile and Exists both begin with Key, which
 * refuses unsafe content paths and normalises the rest, so the later steps compare names in one
 * form. The first place that knows the name settles the answer, and a failed read there does not
 * move on to the next. Mounting reorders the list that reads walk without a lock.
 */
#include "engine/core/files/vfs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/core/files/content_path.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::core {

VFS& VFS::Get() {
    static VFS instance;
    return instance;
}

bool VFS::MountPak(std::string_view path) {
    PakReader reader;
    // A pak that fails to open leaves the mount list as it was.
    if (!reader.Open(path)) {
        return false;
    }
    m_paks.push_back({std::move(reader), 0, std::string(path)});
    // Lookups stop at the first match, so the order decides which pak wins. The stable sort keeps
    // mounting order among equals: with A and then B mounted at priority 0, a name in both is read
    // from A.
    std::stable_sort(m_paks.begin(), m_paks.end(),
                     [](const PakMount& a, const PakMount& b) { return a.priority > b.priority; });
    return true;
}

std::optional<std::string> VFS::Key(std::string_view path, VfsPathSource source) const {
    // The check sees the path as it was given, before normalisation. A User path skips it but is
    // still normalised below.
    if (source == VfsPathSource::Content && !IsSafeContentPath(path)) {
        Log(LogLevel::Warning, "Asset", "VFS: refused path '{}' (absolute or outside the content root)", path);
        return std::nullopt;
    }
    return NormalizeVfsPath(path);
}

namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The views point into `path`, whose text
// must outlive them.
std::vector<std::string_view> SplitParts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (slash > start) {
            parts.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return parts;
}

}  // namespace

std::string VFS::ProjectPath(std::string_view key) const {
    if (m_project.empty() || key.empty() || key.front() == '/') {
        return {};
    }
    // A name written from the folder that holds the project ("projects/
    // Showcase/...") overlaps the project folder's last parts: the longest
    // overlap is dropped from the name.
    const std::vector<std::string_view> folder = SplitParts(m_project);
    const std::vector<std::string_view> name = SplitParts(key);
    // At least one part of the name is kept, so the result can't be the project folder itself.
    // With "/w/projects/Showcase" and "projects/Showcase/Scenes/a" the search starts at 3, matches
    // at 2 and gives "/w/projects/Showcase/Scenes/a". The test for zero parts keeps the unsigned
    // subtraction from wrapping.
    std::size_t overlap = std::min(folder.size(), name.size() == 0 ? 0 : name.size() - 1);
    for (; overlap > 0; --overlap) {
        if (std::equal(folder.end() - static_cast<std::ptrdiff_t>(overlap), folder.end(), name.begin())) {
            break;
        }
    }
    std::string path = m_project;
    for (std::size_t i = overlap; i < name.size(); ++i) {
        path += "/";
        path += name[i];
    }
    return path;
}

// An absolute key can only be a user's path; it is used as given.
std::string VFS::LoosePath(const std::string& key) const {
    return m_root.empty() || (!key.empty() && key[0] == '/') ? key : m_root + "/" + key;
}

std::optional<std::vector<std::uint8_t>> VFS::ReadFile(std::string_view path, VfsPathSource source,
                                                       std::uint64_t maxBytes, std::string* refusal) const {
    const auto refuse = [&](const std::string& name, std::string reason) {
        if (refusal != nullptr) {
            *refusal = std::move(reason);
        } else {
            Log(LogLevel::Warning, "Asset", "VFS: '{}' not read: {}", name, reason);
        }
    };
    const auto tooLarge = [&](const std::string& key, std::uint64_t size) {
        // A size equal to the limit passes. True means the refusal has already been reported.
        if (size <= maxBytes) {
            return false;
        }
        refuse(key, fmt::format("{} bytes, more than the {} allowed", size, maxBytes));
        return true;
    };
    const std::optional<std::string> key = Key(path, source);
    if (!key) {
        return std::nullopt;
    }

    const DeltaLookup delta = m_overlay.Lookup(*key);
    if (delta.kind == DeltaLookup::Kind::Removed) {
        return std::nullopt;
    }
    if (delta.kind == DeltaLookup::Kind::Present) {
        const std::vector<std::uint8_t>& payload = m_overlay.Layers()[delta.layerIndex].delta->payload;
        // The offset is tested first so that the subtraction can't wrap, as a sum of both could.
        // With 100 payload bytes, offset 40 and size 70 fail because only 60 remain.
        if (delta.offset > payload.size() || delta.size > payload.size() - delta.offset) {
            Log(LogLevel::Warning, "Asset", "VFS: delta entry '{}' has out-of-range payload range", *key);
            return std::nullopt;
        }
        if (tooLarge(*key, delta.size)) {
            return std::nullopt;
        }
        const auto begin = payload.begin() + static_cast<std::ptrdiff_t>(delta.offset);
        return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(delta.size));
    }

    // The first pak that lists the name answers, even when its read fails.
    for (const PakMount& mount : m_paks) {
        if (const PakEntry* entry = mount.reader.Find(*key)) {
            if (tooLarge(*key, entry->uncompressedSize)) {
                return std::nullopt;
            }
            return ReadPakEntry(mount.reader.Path(), *entry);
        }
    }

    std::string loose = LoosePath(*key);
    // For a User path nothing is read before the Missing test below, which therefore relies on a
    // new BoundedRead starting with that status.
    pal::BoundedRead read;
    // A content path is the project's first: the same file whatever the
    // working folder; the root is asked when the project folder lacks it.
    if (source == VfsPathSource::Content) {
        if (std::string inProject = ProjectPath(*key); !inProject.empty()) {
            read = pal::ReadFileBounded(inProject, maxBytes);
            if (read.status != pal::ReadStatus::Missing) {
                // Later messages then name the file that was actually tried.
                loose = std::move(inProject);
            }
        }
    }
    if (read.status == pal::ReadStatus::Missing) {
        read = pal::ReadFileBounded(loose, maxBytes);
    }
    // In the second test tooLarge reports by itself when the size is over the limit, and the
    // branch is then skipped, so one refusal isn't reported twice.
    if (read.status == pal::ReadStatus::NotRegular) {
        refuse(loose, "not a regular file");
    } else if (read.status == pal::ReadStatus::TooLarge && !tooLarge(loose, read.size)) {
        // It grew past the limit while it was read.
        refuse(loose, fmt::format("more than the {} bytes allowed", maxBytes));
    }
    // A missing file ends here without a message and leaves `refusal` untouched.
    if (!read.Ok()) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end());
}

bool VFS::Exists(std::string_view path, VfsPathSource source) const {
    const std::optional<std::string> key = Key(path, source);
    if (!key) {
        return false;
    }
    const DeltaLookup delta = m_overlay.Lookup(*key);
    // A Removed entry answers false at once, even if a pak or loose file has the name.
    if (delta.kind != DeltaLookup::Kind::Absent) {
        return delta.kind == DeltaLookup::Kind::Present;
    }
    for (const PakMount& mount : m_paks) {
        if (mount.reader.Contains(*key)) {
            return true;
        }
    }
    if (source == VfsPathSource::Content) {
        if (const std::string inProject = ProjectPath(*key); !inProject.empty() && pal::IsRegularFile(inProject)) {
            return true;
        }
    }
    return pal::IsRegularFile(LoosePath(*key));
}

}  // namespace kavo::core
