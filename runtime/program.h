#pragma once

#include <string>
#include <vector>

namespace orrin {

/// The runtime start of a program. Records the arguments, names the calling
/// (initial) thread "main", routes std::cout/std::cerr through capture targets
/// (install_stream_routing) and installs the stop terminate handler
/// (install_stop_termination), then calls `main_function`.
///
/// Returns 0 when `main_function` returns; 101 when a Stop escapes it (its
/// report was written when it was raised) or when any other exception escapes
/// it (a stop-shaped report for thread 'main' at an unknown location is
/// written first).
int start_program(int argc, char** argv, void (*main_function)());

/// The process arguments recorded by start_program(), as raw bytes (the
/// program name first). Empty before start_program().
const std::vector<std::string>& program_arguments();

}  // namespace orrin
