#pragma once

// The registrations a test executable refuses to run with. Every output keeps
// one test per line and one name per test, so a name must be valid UTF-8
// without control characters (line feeds, escapes, NUL), and no two tests may
// share a name. A declaration that cannot register at all (a table whose
// rows' generator threw during static initialisation) is kept here too. The
// entry reports the first refusal as its one "error: " line before it reads
// the command line, and exits with status 101.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/test_entry.h"

namespace orrin {

/// Keeps a declaration's refusal, made while registering, for the entry.
void refuse_registration(std::string message);

/// Why a test name cannot be used ("contains a line feed"), or nothing.
std::optional<std::string> name_fault(std::string_view name);

/// The first reason `registry` (sorted by name) cannot run: a refused
/// registration, a faulty name, a name declared twice; nothing when sound.
std::optional<std::string> registry_refusal(const std::vector<TestEntry>& registry);

/// "path:line:column", where a descriptor was declared.
std::string declaration_position(const TestDescriptor& desc);

}  // namespace orrin
