/*
 * Answers whether a descriptor is a terminal by asking isatty.
 */
#include <unistd.h>

#include "runner/terminal/byte_sink.h"

namespace orrin {

bool is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

}  // namespace orrin
