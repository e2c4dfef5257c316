/*
 * Starts the runner without declaring any test and returns its result.
 */
#include "runner/test.h"

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
