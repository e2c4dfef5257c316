/*
 * Starts a program with a controlled environment and standard streams, gathers what it writes and
 * reports how it ended. run_process sets up pipes, spawns the program, reads both pipes in one
 * poll loop until they close or a deadline passes, and then waits for the process. Reading both at
 * once matters: a child that fills one pipe while the parent waits on the other would block. The
 * pipes, the environment and the child belong to a single call, so calls share no state here.
 */
#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace orrin::e2e {
namespace {

// PATH lets the program find others by name, and the sanitizer options keep instrumented builds
// working as configured. Other variables of this process do not reach the child, so they cannot
// change the expected output.
constexpr std::string_view passed_through[] = {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
                                                "LSAN_OPTIONS"};

std::vector<std::string> child_environment(const ProcessRequest& request) {
    std::vector<std::string> env;
    for (std::string_view name : passed_through) {
        // A variable that is unset here is left out instead of being passed on as empty.
        if (const char* value = std::getenv(std::string(name).c_str())) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    for (const auto& [name, value] : request.env) env.push_back(name + "=" + value);
    return env;
}

// The result points into the given strings, so they must outlive it and must not be changed or
// moved meanwhile. The closing null pointer marks the end of the array for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProcessResult run_process(const ProcessRequest& request) {
    ProcessResult result;
    auto started = std::chrono::steady_clock::now();

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps the original descriptors out of the started program; the copies made by dup2
    // below do not inherit the flag and stay open. On failure the result returns with its status
    // still at -1.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }

    // A pipe nobody reads from: writing to it fails with a broken pipe.
    int gone_pipe[2] = {-1, -1};
    if (request.stdout_target == StdoutTarget::ReaderGone) {
        if (pipe2(gone_pipe, O_CLOEXEC) != 0) {
            for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
            return result;
        }
        // Closed before the program starts, so even its first write finds no reader.
        close(gone_pipe[0]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // /dev/null gives end of file at once, so a program that reads standard input does not wait
    // for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, request.stdin_path ? request.stdin_path->c_str() : "/dev/null",
                                     O_RDONLY, 0);
    // With a target other than Pipe the child gets no copy of out_pipe. Its reading end then
    // reports end of file once the parent closes its own writing end, and result.out stays empty.
    switch (request.stdout_target) {
        case StdoutTarget::Pipe: posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1); break;
        case StdoutTarget::Closed: posix_spawn_file_actions_addclose(&actions, 1); break;
        case StdoutTarget::DevFull: posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0); break;
        case StdoutTarget::ReaderGone: posix_spawn_file_actions_adddup2(&actions, gone_pipe[1], 1); break;
    }
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<std::string> argv_texts{request.program};
    argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
    std::vector<std::string> env_texts = child_environment(request);
    // Taken after argv_texts is complete, because adding strings could move the earlier ones and
    // leave the pointers dangling.
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);

    // The program starts with the default action for a broken pipe, as from a
    // shell, whatever this process does with that signal.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    // Without this flag posix_spawnp ignores the signal set given above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // Returns the error number itself and does not set errno, which is why the value is kept.
    int spawn_error = posix_spawnp(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (gone_pipe[1] >= 0) close(gone_pipe[1]);
    // The parent must give up its writing ends. While one is open, read never reports end of file
    // and the loop below would run until the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawn_error != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = "cannot start " + request.program;
        return result;
    }

    // Only a guard against a child that hangs: far above what any run takes,
    // also under ThreadSanitizer on a busy machine (a run of death checks
    // starts a child process per check, each slow to start there).
    auto deadline = started + std::chrono::seconds(120);
    std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    // Runs parallel to fds: index 0 is standard output and index 1 standard error.
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open_count = 2;
    bool signal_sent = false;
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Killing does not collect the child; the waitpid below still does. A program ended this
        // way has status 128 + 9 = 137 along with timed_out.
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // The wait is the time left until the deadline, so steady output cannot extend it. When it
        // runs out, no descriptor has events and the next round ends the loop.
        int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Tests for any event and not just POLLIN, since a closed pipe may report POLLHUP
            // alone and still has to be read to reach its end. poll skips negative descriptors.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
                // Searches all of standard error so far, so a marker split over two reads is still
                // found. signal_sent keeps later output from sending the signal again.
                if (request.signal_on_stderr && !signal_sent &&
                    result.err.find(request.signal_on_stderr->marker) != std::string::npos) {
                    kill(pid, request.signal_on_stderr->signal);
                    signal_sent = true;
                }
            } else if (count == 0 || errno != EINTR) {
                // Reached at end of file or on a read error other than an interruption. Setting
                // the descriptor to -1 takes it out of the poll and keeps the clean-up below from
                // closing it twice.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }

    int wait_status = 0;
    // Starts the wait again when a signal interrupts it; otherwise the exit status would be lost
    // and the child left uncollected.
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        // The convention of shells: a program ended by SIGTERM, signal 15, gives 143.
        result.status = 128 + WTERMSIG(wait_status);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

int process_id() { return static_cast<int>(getpid()); }

std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest = path;
    while (true) {
        // For the last entry colon is npos, and substr then takes the whole rest.
        auto colon = rest.find(':');
        std::string directory(rest.substr(0, colon));
        // An empty entry in PATH means the current directory: "/a::/b" tries /a, then ".", then
        // /b. The first match wins.
        if (directory.empty()) directory = ".";
        std::string candidate = directory + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace orrin::e2e
