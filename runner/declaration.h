#pragma once

// The registration that every test declaration macro expands to, so that each
// declared test gets its descriptor the same way: a static registrar object
// constructed during static initialisation, given the registered name, the
// source position of the name written right after the macro's opening
// parenthesis, the declaring target's source root and the attributes.

#include <source_location>

#include "registry.h"

#define ORRIN_DETAIL_CONCAT_(a, b) a##b
#define ORRIN_DETAIL_CONCAT(a, b) ORRIN_DETAIL_CONCAT_(a, b)

/// Declares `variable`, a `registrar` (detail::Registrar<Body> or a registrar
/// with the same constructor) registering `registered_name`. `macro` is the
/// declaring macro's name and `spelled` the test's name as written after its
/// parenthesis, as a string literal: the source position is that of the
/// spelled name. The position comes from the outermost macro's expansion, so
/// this must be expanded directly by the declaring macro.
#define ORRIN_DETAIL_REGISTRATION(registrar, variable, macro, spelled, registered_name, ...)             \
    [[maybe_unused]] static const registrar variable {                                                     \
        registered_name, ::std::source_location::current(), ORRIN_DETAIL_SOURCE_ROOT, sizeof(#macro "(") - 1, \
            spelled __VA_OPT__(, ) __VA_ARGS__                                                             \
    }
