/*
 * Brackets a program's main function with process-wide set-up before it and an exit status after
 * it.
 */
#include "runtime/program.h"

#include <exception>

#include "runtime/capture.h"
#include "runtime/stack_trace.h"
#include "runtime/stop.h"
#include "runtime/thread.h"

namespace orrin {

namespace {

// Built on first use, so program_arguments() can be called before start_program() too.
std::vector<std::string>& recorded_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

int start_program(int argc, char** argv, void (*main_function)()) {
    std::vector<std::string>& arguments = recorded_arguments();
    arguments.assign(argv, argv + argc);
    set_current_thread_name("main");
    install_stream_routing();
    install_stop_termination();

    try {
        with_trace_boundary(main_function);
    } catch (...) {
        // std::current_exception() gives the escaped exception only while this handler is active.
        report_escaped_exception(std::current_exception());
        return 101;
    }
    return 0;
}

const std::vector<std::string>& program_arguments() { return recorded_arguments(); }

}  // namespace orrin
