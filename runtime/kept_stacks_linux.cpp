#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <mutex>
#include <vector>

#include "runtime/kept_stacks.h"

namespace orrin {
namespace {

class KeptStacks;
KeptStacks& kept_stacks();

class KeptStacks {
public:
    // A child made by fork must not find the list locked by a thread that
    // only the parent has.
    KeptStacks() {
        ::pthread_atfork([] { kept_stacks().mutex_.lock(); }, [] { kept_stacks().mutex_.unlock(); },
                         [] { kept_stacks().mutex_.unlock(); });
    }

    /// The most recently kept mapping of the size: its pages are the likeliest to be warm.
    void* take(std::size_t mapping_size) {
        const std::lock_guard lock(mutex_);
        for (auto at = stacks_.rbegin(); at != stacks_.rend(); ++at) {
            if (at->size != mapping_size) continue;
            void* mapping = at->mapping;
            stacks_.erase(std::next(at).base());
            return mapping;
        }
        return nullptr;
    }

    bool keep(void* mapping, std::size_t mapping_size) {
        const std::lock_guard lock(mutex_);
        if (stacks_.size() == limit) return false;
        stacks_.push_back({mapping, mapping_size});
        return true;
    }

private:
    struct Stack {
        void* mapping;
        std::size_t size;
    };
    /// Each running test thread has two stacks (its own and its signal stack),
    /// and a run has at most as many test threads as it runs tests at once.
    static constexpr std::size_t limit = 80;
    std::mutex mutex_;
    std::vector<Stack> stacks_;
};

KeptStacks& kept_stacks() {
    // Never torn down: a thread abandoned by the run may still end after
    // static destructors have begun.
    static KeptStacks* const stacks = new KeptStacks();
    return *stacks;
}

}  // namespace

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

void* take_stack_mapping(std::size_t mapping_size) {
    if (void* kept = kept_stacks().take(mapping_size)) return kept;
    void* mapping =
        ::mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    if (::mprotect(mapping, page_size(), PROT_NONE) != 0) {
        ::munmap(mapping, mapping_size);
        return nullptr;
    }
    return mapping;
}

void give_back_stack_mapping(void* mapping, std::size_t mapping_size) {
    if (!kept_stacks().keep(mapping, mapping_size)) ::munmap(mapping, mapping_size);
}

}  // namespace orrin
