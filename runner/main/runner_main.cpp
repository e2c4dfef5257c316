// The main of a test executable that has none of its own: link
// orrin::runner_main (CMake) or //runner/main:runner_main (Bazel) besides the
// runner, and every declared test runs as with orrin::test_main.
#include "runner/test.h"

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
