// The floor of a runner that starts one thread per test: creates and joins
// threads with 2 MiB stacks one after another, doing nothing on them.
// Usage: perf_thread_floor [COUNT]   (default 10000)

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

extern "C" void* empty_body(void*) { return nullptr; }

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (const int error = pthread_attr_setstacksize(&attributes, std::size_t{2} << 20); error != 0) {
        std::fprintf(stderr, "pthread_attr_setstacksize: %s\n", std::strerror(error));
        return 1;
    }
    for (long i = 0; i < count; ++i) {
        pthread_t thread;
        if (const int error = pthread_create(&thread, &attributes, empty_body, nullptr); error != 0) {
            std::fprintf(stderr, "pthread_create: %s\n", std::strerror(error));
            return 1;
        }
        if (const int error = pthread_join(thread, nullptr); error != 0) {
            std::fprintf(stderr, "pthread_join: %s\n", std::strerror(error));
            return 1;
        }
    }
    pthread_attr_destroy(&attributes);
    return 0;
}
