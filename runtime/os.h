#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io_error.h"

// Plain wrappers over the few system calls the runtime's reports need.

namespace orrin {

inline constexpr int standard_output_fd = 1;
inline constexpr int standard_error_fd = 2;

/// One write attempt as the system call makes it: bytes written, or -1 with errno set.
using WriteCall = std::int64_t (*)(int fd, const char* data, std::size_t size);

/// The system's write call.
std::int64_t system_write(int fd, const char* data, std::size_t size);

/// Writes all of `bytes` to the file descriptor, retrying interrupted and
/// partial writes. A text that the kernel takes at once is one write call. A
/// write that takes nothing is an error: retrying it could go on forever.
IoResult write_all_fd(int fd, std::string_view bytes, WriteCall call = system_write);

/// Ends the process at once with `status`, without running exit handlers or
/// flushing C stdio.
[[noreturn]] void exit_immediately(int status);

/// Ignores the signal for a write to a pipe without a reader, so that the write
/// fails with a broken-pipe error that the caller reports instead of the signal
/// ending the process without a word.
void ignore_broken_pipe_signal();

}  // namespace orrin
