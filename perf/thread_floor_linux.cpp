// The floor of a runner that starts one thread per test: creates and joins
// threads with 2 MiB stacks one after another, doing nothing on them.
// Usage: perf_thread_floor [COUNT] [--own-stack] [--pin]   (default 10000)
// With --own-stack every thread runs on one stack allocated once, as a
// runner keeping a pool of stacks would; the C library then neither caches
// nor releases the stack's pages when a thread ends. With --pin the process
// and its threads run on one processor only, so no thread start or end hands
// work over to another processor.

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t stack_size = std::size_t{2} << 20;

extern "C" void* empty_body(void*) { return nullptr; }

int fail(const char* what, int error) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    long count = 10000;
    bool own_stack = false;
    bool pin = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--own-stack") {
            own_stack = true;
        } else if (std::string_view(argv[i]) == "--pin") {
            pin = true;
        } else {
            count = std::strtol(argv[i], nullptr, 10);
        }
    }
    if (pin) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return fail("sched_setaffinity", errno);
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (own_stack) {
        void* stack = ::mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED) return fail("mmap", errno);
        if (const int error = pthread_attr_setstack(&attributes, stack, stack_size); error != 0) {
            return fail("pthread_attr_setstack", error);
        }
    } else if (const int error = pthread_attr_setstacksize(&attributes, stack_size); error != 0) {
        return fail("pthread_attr_setstacksize", error);
    }
    for (long i = 0; i < count; ++i) {
        pthread_t thread;
        if (const int error = pthread_create(&thread, &attributes, empty_body, nullptr); error != 0) {
            return fail("pthread_create", error);
        }
        if (const int error = pthread_join(thread, nullptr); error != 0) return fail("pthread_join", error);
    }
    pthread_attr_destroy(&attributes);
    return 0;
}
