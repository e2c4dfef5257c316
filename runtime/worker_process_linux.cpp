#include "runtime/worker_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/number.h"
#include "runtime/os.h"

extern char** environ;

namespace orrin {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

/// A pipe whose two ends are closed on exec: only the duplicates made for the
/// worker reach it, so that two workers never share a pipe end.
std::expected<std::pair<int, int>, std::error_code> cloexec_pipe(int flags = 0) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | flags) != 0) return std::unexpected(last_error());
    return std::pair{ends[0], ends[1]};
}

/// The largest pipe an unprivileged process may ask for by default (fs/pipe-max-size).
constexpr int roomy_pipe_size = 1024 * 1024;

}  // namespace

std::expected<WorkerProcess, std::error_code> start_worker_process(const std::vector<std::string>& arguments,
                                                                   std::string_view marker_name,
                                                                   std::string_view marker_prefix) {
    auto requests = cloexec_pipe();
    if (!requests) return std::unexpected(requests.error());
    auto results = cloexec_pipe();
    if (!results) {
        close_descriptor(requests->first);
        close_descriptor(requests->second);
        return std::unexpected(results.error());
    }
    // Neither side ever waits on it: a ring that finds it full is heard anyway.
    auto doorbell = cloexec_pipe(O_NONBLOCK);
    if (!doorbell) {
        for (const int fd : {requests->first, requests->second, results->first, results->second}) close_descriptor(fd);
        return std::unexpected(doorbell.error());
    }
    // Room for a whole list of a large suite, and for results while the
    // supervisor is busy: neither side waits for the other to be scheduled.
    // Without it (a limit on pipe sizes) the pipes only hold less.
    (void)::fcntl(requests->second, F_SETPIPE_SZ, roomy_pipe_size);
    (void)::fcntl(results->second, F_SETPIPE_SZ, roomy_pipe_size);
    // Above every end of the pipes, so that no duplicate overwrites an end still to be duplicated.
    const int top = std::max({requests->first, requests->second, results->first, results->second, doorbell->first,
                              doorbell->second});
    const int worker_reads = top + 1;
    const int worker_writes = top + 2;
    const int worker_rings = top + 3;

    std::vector<std::string> environment_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).starts_with(std::string(marker_name) + "=")) continue;
        environment_texts.emplace_back(*entry);
    }
    environment_texts.push_back(std::string(marker_name) + "=" + std::string(marker_prefix) +
                                std::to_string(worker_reads) + "," + std::to_string(worker_writes) + "," +
                                std::to_string(worker_rings));
    std::vector<char*> environment;
    for (std::string& text : environment_texts) environment.push_back(text.data());
    environment.push_back(nullptr);
    std::vector<std::string> argument_texts = arguments;
    std::vector<char*> argv;
    for (std::string& text : argument_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto another number clears close-on-exec on the duplicate.
    posix_spawn_file_actions_adddup2(&actions, requests->first, worker_reads);
    posix_spawn_file_actions_adddup2(&actions, results->second, worker_writes);
    posix_spawn_file_actions_adddup2(&actions, doorbell->second, worker_rings);
    // The supervisor may hold signals back on its threads; the worker starts with none held.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close_descriptor(requests->first);
    close_descriptor(results->second);
    close_descriptor(doorbell->second);
    if (spawned != 0) {
        close_descriptor(requests->second);
        close_descriptor(results->first);
        close_descriptor(doorbell->first);
        return std::unexpected(std::error_code(spawned, std::system_category()));
    }
    return WorkerProcess{pid, requests->second, results->first, doorbell->first};
}

std::optional<WorkerDescriptors> worker_descriptors(std::string_view marker_value) {
    int fds[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const bool last = i == 2;
        const std::size_t comma = marker_value.find(',');
        // A comma after each number but the last, none after it.
        if (last != (comma == std::string_view::npos)) return std::nullopt;
        const auto number = parse_unsigned_number(marker_value.substr(0, comma));
        if (!number || *number > 1'000'000) return std::nullopt;
        fds[i] = static_cast<int>(*number);
        marker_value.remove_prefix(last ? marker_value.size() : comma + 1);
    }
    return WorkerDescriptors{fds[0], fds[1], fds[2]};
}

std::expected<ForkedChild, std::error_code> fork_with_pipe() {
    auto ends = cloexec_pipe();
    if (!ends) return std::unexpected(ends.error());
    const pid_t pid = ::fork();
    if (pid < 0) {
        const std::error_code error = last_error();
        close_descriptor(ends->first);
        close_descriptor(ends->second);
        return std::unexpected(error);
    }
    if (pid == 0) {
        close_descriptor(ends->first);
        return ForkedChild{0, ends->second};
    }
    close_descriptor(ends->second);
    return ForkedChild{pid, ends->first};
}

void wait_any_readable(const std::vector<int>& fds, std::vector<bool>& ready, int timeout_ms) {
    std::vector<pollfd> entries;
    entries.reserve(fds.size());
    for (const int fd : fds) entries.push_back({fd, POLLIN, 0});
    ready.assign(fds.size(), false);
    int count = -1;
    while ((count = ::poll(entries.data(), entries.size(), timeout_ms)) < 0 && errno == EINTR) {
    }
    for (std::size_t i = 0; i < entries.size(); ++i) ready[i] = count > 0 && entries[i].revents != 0;
}

void ring_doorbell(int fd) {
    const char ring = 1;
    (void)::write(fd, &ring, 1);
}

bool wait_for_doorbell(int fd, int timeout_ms) {
    if (!wait_readable(fd, timeout_ms)) return true;
    char rings[64];
    ssize_t got = -1;
    while ((got = ::read(fd, rings, sizeof rings)) < 0 && errno == EINTR) {
    }
    return got > 0 || (got < 0 && errno == EAGAIN);
}

void end_with_parent_process() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The supervisor may have gone before the call: then the parent is another process.
    if (::getppid() == 1) exit_immediately(101);
}

bool wait_readable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeout_ms);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true;  // the read that follows reports the error
    }
}

std::int64_t read_some(int fd, char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool read_exactly(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const std::int64_t got = read_some(fd, data, size);
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string describe_process_end(const ProcessEnd& end) {
    if (!end.signalled) return "exited with status " + std::to_string(end.number);
    const char* description = ::strsignal(end.number);
    return "killed by signal " + std::to_string(end.number) + " (" +
           std::string(description != nullptr ? description : "unknown signal") + ")";
}

void kill_process(int pid) {
    if (pid > 0) ::kill(pid, SIGKILL);
}

ProcessEnd wait_for_process(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {};
    }
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

void close_descriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

void keep_from_child_processes(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

}  // namespace orrin
