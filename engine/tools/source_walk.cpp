#include "engine/tools/source_walk.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "engine/core/stop_request.h"

namespace kavo::tools {

namespace fs = std::filesystem;

bool IsWithinTree(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) {
            continue;  // trailing separator of the root
        }
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

int WalkSourceTree(const fs::path& root, const fs::path& skipFolder, const SourceWalkVisitor& visitor) {
    std::error_code ec;
    const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
    int unreadable = 0;
    // Folder by folder, so a folder that cannot be listed is reported and the
    // walk goes on with the others.
    std::vector<fs::path> pending{root};
    // A stop request ends the walk between two files.
    while (!pending.empty() && !core::IsStopRequested()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code listEc;
        fs::directory_iterator it(folder, listEc);
        for (const fs::directory_iterator end; !listEc && it != end && !core::IsStopRequested();
             it.increment(listEc)) {
            const fs::directory_entry& entry = *it;
            const auto skip = [&](const char* reason) {
                if (visitor.skipped) {
                    visitor.skipped(entry.path(), reason);
                }
            };
            // What the entry is, and for a link what it leads to; asked of
            // the system directly so a loop or a dangling link is told apart
            // from a file that vanished.
            struct stat own {};
            if (::lstat(entry.path().c_str(), &own) != 0) {
                continue;  // gone meanwhile
            }
            const bool link = S_ISLNK(own.st_mode);
            struct stat target = own;
            if (link && ::stat(entry.path().c_str(), &target) != 0) {
                skip("a link that leads nowhere (a loop or a missing target)");
                continue;
            }
            std::error_code statusEc;
            if (S_ISDIR(target.st_mode)) {
                if (link) {
                    skip("a folder link (folder links are not followed)");
                } else if (skipFolder.empty() || fs::weakly_canonical(entry.path(), statusEc) != skipFolder) {
                    pending.push_back(entry.path());
                }
                continue;
            }
            if (!S_ISREG(target.st_mode)) {
                skip("not a regular file (a pipe, a socket or a device)");
                continue;
            }
            if (link) {
                const fs::path resolved = fs::weakly_canonical(entry.path(), statusEc);
                if (statusEc || !IsWithinTree(resolved, canonicalRoot)) {
                    if (visitor.outsideLink) {
                        visitor.outsideLink(entry.path());
                    }
                    continue;
                }
            }
            // The entry's own name below the root, not its link target's.
            fs::path relative = entry.path().lexically_relative(root);
            if (relative.empty()) {
                relative = entry.path().filename();
            }
            visitor.file(entry.path(), relative);
        }
        if (listEc) {
            ++unreadable;
            if (visitor.unreadableFolder) {
                visitor.unreadableFolder(folder, listEc);
            }
        }
    }
    return unreadable;
}

}  // namespace kavo::tools
