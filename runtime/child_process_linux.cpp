/*
 * Runs a child through posix_spawn and collects its output over two pipes. The parent starts the
 * child, closes its own copies of the writing ends, reads both pipes to their end and only then
 * waits for the exit status. That order matters: an open writing end here would hide the end of
 * file, and waiting first could hang on a child blocked by a full pipe. The remaining functions
 * give the child's caller a path, an environment and signal names, and tie a process to its
 * parent.
 */
#include "runtime/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace orrin {
namespace {

// The result borrows from `texts`, which must stay alive and unchanged while it is used. The
// closing null is how exec-style calls find the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

std::error_code system_error(int number) { return {number, std::system_category()}; }

/// Both ends of a pipe, closed when it goes. O_CLOEXEC keeps the writing ends
/// out of children that other threads start meanwhile: a stray copy would keep
/// the pipe open and the reader waiting for an end of file that never comes.
struct Pipe {
    // A value of -1 means not open, which lets the destructor run after an explicit close without
    // closing a descriptor number that has since been reused.
    int read_end = -1;
    int write_end = -1;
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }
    // Returns 0 or the errno value; on failure both ends stay -1, so there is nothing to close.
    int open() {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
        read_end = ends[0];
        write_end = ends[1];
        return 0;
    }
    void close_read() {
        if (read_end >= 0) ::close(read_end);
        read_end = -1;
    }
    void close_write() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
};

/// Reads both pipes until each reaches its end of file.
void read_until_closed(Pipe& out, Pipe& err, ChildResult& result) {
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other once that is full.
    std::array<pollfd, 2> fds{pollfd{out.read_end, POLLIN, 0}, pollfd{err.read_end, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            // One read per ready pipe and round: poll has reported it, so the read does not wait,
            // and what remains is reported again.
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // poll skips negative descriptors, so this pipe drops out while the other is still
                // read. An interrupted read does not get here and is tried again next round.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    out.close_read();
    err.close_read();
}

std::expected<ChildEnd, std::error_code> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(system_error(errno));
    }
    // The status packs both kinds of end into one number, so the signal case is told apart first;
    // exit(3) gives ExitedWith{3}.
    if (WIFSIGNALED(status)) return KilledBy{WTERMSIG(status)};
    return ExitedWith{WEXITSTATUS(status)};
}

}  // namespace

std::expected<ChildResult, std::error_code> run_child_process(const ChildRequest& request) {
    Pipe out;
    Pipe err;
    // On an early return the Pipe destructors close whatever was opened.
    if (int error = out.open(); error != 0) return std::unexpected(system_error(error));
    if (int error = err.open(); error != 0) return std::unexpected(system_error(error));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made as 1 and 2 do not carry the close-on-exec flag, so they survive into the new
    // program while the original ends close.
    posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    // An ignored signal stays ignored across exec, so a parent that ignores SIGPIPE would
    // otherwise pass that on.
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    // The mask and the default set take effect only when these flags name them.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The argument vectors need mutable char pointers and the request is const, so they point into
    // these copies.
    std::vector<std::string> argument_texts = request.arguments;
    std::vector<std::string> environment_texts = request.environment;
    const std::vector<char*> argv = pointers(argument_texts);
    const std::vector<char*> envp = pointers(environment_texts);

    pid_t pid = -1;
    const int spawn_error =
        ::posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Closed before the spawn error is looked at, and before reading, since end of file comes only
    // when no writing end is left open.
    out.close_write();
    err.close_write();
    if (spawn_error != 0) return std::unexpected(system_error(spawn_error));

    ChildResult result;
    read_until_closed(out, err, result);
    auto end = wait_for(pid);
    if (!end) return std::unexpected(end.error());
    result.end = *end;
    return result;
}

// The kernel resolves this link for the process that opens it. A spawned child still runs its
// parent's image until exec, so the link leads to the same executable.
std::string own_executable_path() { return "/proc/self/exe"; }

std::vector<std::string> own_environment() {
    std::vector<std::string> entries;
    // The environment pointer itself may be null, for example after clearenv().
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::string describe_signal(int signal) {
    // The abbreviation comes without its prefix, "ABRT" for SIGABRT, and is null for an unknown
    // number.
    const char* abbreviation = ::sigabbrev_np(signal);
    const char* description = ::sigdescr_np(signal);
    if (abbreviation == nullptr) return "signal " + std::to_string(signal);
    std::string text = "SIG" + std::string(abbreviation);
    if (description != nullptr) text += ", " + std::string(description);
    return text;
}

// The setting belongs to the calling process and is not passed on by fork, so the child has to
// call this itself. SIGKILL cannot be caught or ignored.
void end_with_parent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

}  // namespace orrin
