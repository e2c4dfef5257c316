#pragma once

#include <string_view>

#include "runtime/io_error.h"

// Plain wrappers over the few system calls the runtime's reports need.

namespace orrin {

inline constexpr int standard_output_fd = 1;
inline constexpr int standard_error_fd = 2;

/// Writes all of `bytes` to the file descriptor, retrying interrupted and
/// partial writes. A text that the kernel takes at once is one write call.
IoResult write_all_fd(int fd, std::string_view bytes);

/// Ends the process at once with `status`, without running exit handlers or
/// flushing C stdio.
[[noreturn]] void exit_immediately(int status);

/// Ignores the signal for a write to a pipe without a reader, so that the write
/// fails with a broken-pipe error that the caller reports instead of the signal
/// ending the process without a word.
void ignore_broken_pipe_signal();

}  // namespace orrin
