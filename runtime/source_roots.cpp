#include "runtime/source_roots.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace orrin {
namespace {

struct SourceRoots {
    std::mutex lock;
    std::vector<std::string> roots;
};

SourceRoots& source_roots() {
    // Declarations add roots during static initialisation, in any order.
    static SourceRoots roots;
    return roots;
}

}  // namespace

void add_source_root(std::string_view root) {
    if (root.empty()) return;
    SourceRoots& stored = source_roots();
    std::lock_guard<std::mutex> guard(stored.lock);
    if (std::find(stored.roots.begin(), stored.roots.end(), root) == stored.roots.end()) {
        stored.roots.emplace_back(root);
    }
}

std::string_view path_from_source_root(std::string_view path) {
    SourceRoots& stored = source_roots();
    std::lock_guard<std::mutex> guard(stored.lock);
    std::size_t longest = 0;
    for (const std::string& root : stored.roots) {
        // A root names a folder: "/src/app/" matches "/src/app/a.cpp", never "/src/apple.cpp".
        const bool folder = root.ends_with('/') || (path.size() > root.size() && path[root.size()] == '/');
        if (root.size() > longest && path.starts_with(root) && path.size() > root.size() && folder) {
            longest = root.ends_with('/') ? root.size() : root.size() + 1;
        }
    }
    return path.substr(longest);
}

}  // namespace orrin
