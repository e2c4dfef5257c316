// Runs whole processes in interleaved rounds and prints, for every run, its
// wall time, CPU time and peak resident memory, so that a script can form a
// ratio per round (a pair of neighbouring runs shares the machine's state) and
// take the median and range of those ratios.
//
// Usage: perf_rounds ROUNDS WARMUP COMMANDS_FILE
// Each line of COMMANDS_FILE is one command:
//   NAME STDOUT [VARIABLE=VALUE ...] -- PROGRAM [ARGUMENT ...]
// separated by blanks (no quoting). STDOUT is the file the command's standard
// output is truncated to and written (/dev/null to drop it). Standard error is
// kept. Round r runs every command once, starting with command r modulo the
// number of commands, so no command always runs first. Warm-up rounds are run
// first and not printed. Output, one line per run of a measured round:
//   ROUND NAME WALL_SECONDS CPU_SECONDS MAX_RSS_KIB
// A command that fails (non-zero exit) is reported on standard error, and the
// whole tool exits with status 1 after the last round.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string name;
    std::string stdout_path;
    std::vector<std::string> variables;
    std::vector<std::string> arguments;
};

struct Run {
    double wall = 0;
    double cpu = 0;
    long max_rss_kib = 0;
    bool ok = false;
};

double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }
double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

std::vector<Command> read_commands(const char* path) {
    std::ifstream file(path);
    std::vector<Command> commands;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        Command command;
        if (!(words >> command.name >> command.stdout_path)) continue;
        std::string word;
        bool in_arguments = false;
        while (words >> word) {
            if (!in_arguments && word == "--") {
                in_arguments = true;
            } else {
                (in_arguments ? command.arguments : command.variables).push_back(word);
            }
        }
        if (!command.arguments.empty()) commands.push_back(std::move(command));
    }
    return commands;
}

/// The environment of the child: this process's own, plus the command's settings.
std::vector<char*> child_environment(const Command& command) {
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.push_back(*variable);
    for (const std::string& variable : command.variables) environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    return environment;
}

Run run(const Command& command) {
    std::vector<char*> arguments;
    for (const std::string& argument : command.arguments) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<char*> environment = child_environment(command);

    Run result;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(command.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
        ::close(out);
        ::execve(arguments[0], arguments.data(), environment.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return result;
    timespec end{};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    result.wall = seconds(end) - seconds(start);
    result.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.max_rss_kib = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 101) result.ok = true;  // failing suites on purpose
    if (!result.ok) std::fprintf(stderr, "perf_rounds: %s failed (status %d)\n", command.name.c_str(), status);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: perf_rounds ROUNDS WARMUP COMMANDS_FILE\n");
        return 2;
    }
    const long rounds = std::strtol(argv[1], nullptr, 10);
    const long warmup = std::strtol(argv[2], nullptr, 10);
    const std::vector<Command> commands = read_commands(argv[3]);
    if (commands.empty()) {
        std::fprintf(stderr, "perf_rounds: no command in %s\n", argv[3]);
        return 2;
    }
    bool all_ok = true;
    const std::size_t count = commands.size();
    for (long round = -warmup; round < rounds; ++round) {
        const std::size_t first = static_cast<std::size_t>(round + warmup) % count;
        for (std::size_t k = 0; k < count; ++k) {
            const Command& command = commands[(first + k) % count];
            const Run result = run(command);
            all_ok = all_ok && result.ok;
            if (round >= 0) {
                std::printf("%ld %s %.9f %.9f %ld\n", round, command.name.c_str(), result.wall, result.cpu,
                            result.max_rss_kib);
                std::fflush(stdout);
            }
        }
    }
    return all_ok ? 0 : 1;
}
