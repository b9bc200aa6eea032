#include "engine/tools/source_walk.h"

#include <utility>
#include <vector>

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

int WalkSourceTree(const fs::path& root, const fs::path& skip, const SourceWalkVisitor& visitor) {
    std::error_code ec;
    const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
    int unreadable = 0;
    // Folder by folder, so a folder that cannot be listed is reported and the
    // walk goes on with the others.
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code listEc;
        fs::directory_iterator it(folder, listEc);
        for (const fs::directory_iterator end; !listEc && it != end; it.increment(listEc)) {
            const fs::directory_entry& entry = *it;
            std::error_code statusEc;
            const bool link = entry.is_symlink(statusEc);
            if (entry.is_directory(statusEc)) {
                if (!link && (skip.empty() || fs::weakly_canonical(entry.path(), statusEc) != skip)) {
                    pending.push_back(entry.path());
                }
                continue;
            }
            if (!entry.is_regular_file(statusEc)) {
                continue;
            }
            if (link) {
                const fs::path target = fs::weakly_canonical(entry.path(), statusEc);
                if (statusEc || !IsWithinTree(target, canonicalRoot)) {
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
