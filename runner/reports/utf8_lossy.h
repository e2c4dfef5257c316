#pragma once

#include <string>
#include <string_view>

namespace orrin {

/// The bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD. An
/// invalid sequence is a maximal subpart: the longest prefix of a well-formed
/// sequence, or else a single byte; each one gets one replacement character.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace orrin
