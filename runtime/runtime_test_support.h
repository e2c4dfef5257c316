#pragma once

// Fixtures shared by the runtime's unit tests.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "error_value.h"
#include "stop.h"

namespace orrin::testing {

/// Sets (or, with nullopt, unsets) an environment variable and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> previous_;
};

/// A temporary file standing in for standard error of stop and error reports.
class FakeReportDestination {
public:
    FakeReportDestination() : file_(std::tmpfile()), previous_fd_(detail::set_report_fd(::fileno(file_))) {}
    ~FakeReportDestination() {
        detail::set_report_fd(previous_fd_);
        std::fclose(file_);
    }
    FakeReportDestination(const FakeReportDestination&) = delete;
    FakeReportDestination& operator=(const FakeReportDestination&) = delete;

    /// Everything written so far.
    std::string contents() const {
        std::fseek(file_, 0, SEEK_SET);
        std::string text;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) text.append(chunk, n);
        return text;
    }

private:
    std::FILE* file_;
    int previous_fd_;
};

/// Forgets the process-wide lazy decisions before and after a test.
class FreshRuntimeDecisions {
public:
    FreshRuntimeDecisions() { reset(); }
    ~FreshRuntimeDecisions() { reset(); }

private:
    static void reset() {
        detail::reset_stop_report_state();
        detail::reset_error_trace_decision();
    }
};

}  // namespace orrin::testing
