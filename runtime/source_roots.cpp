/*
 * Keeps one process-wide list of project folders behind a lock and strips them from paths.
 * add_source_root() fills the list, and path_from_source_root() tries each entry with
 * path_from_root(), which itself touches no shared state.
 */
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
    // Roots are compared as text, so "/app" and "/app/" are both kept.
    if (std::find(stored.roots.begin(), stored.roots.end(), root) == stored.roots.end()) {
        stored.roots.emplace_back(root);
    }
}

std::string_view path_from_source_root(std::string_view path) {
    SourceRoots& stored = source_roots();
    std::lock_guard<std::mutex> guard(stored.lock);
    // The shortest result comes from the longest root: with "/app" and "/app/lib",
    // "/app/lib/b.cpp" shows as "b.cpp", not "lib/b.cpp".
    std::string_view shortest = path;
    for (const std::string& root : stored.roots) {
        const std::string_view shown = path_from_root(path, root);
        if (shown.size() < shortest.size()) shortest = shown;
    }
    return shortest;
}

std::vector<std::string> added_source_roots() {
    SourceRoots& stored = source_roots();
    std::lock_guard<std::mutex> guard(stored.lock);
    // Copied under the lock, so the caller can walk the result while other threads add roots.
    return stored.roots;
}

std::string_view path_from_root(std::string_view path, std::string_view root) {
    // The size check also keeps path[root.size()] below within the path.
    if (root.empty() || !path.starts_with(root) || path.size() <= root.size()) return path;
    // A root names a folder: "/src/app/" matches "/src/app/a.cpp", never "/src/apple.cpp".
    if (root.ends_with('/')) return path.substr(root.size());
    if (path[root.size()] != '/') return path;
    return path.substr(root.size() + 1);
}

}  // namespace orrin
