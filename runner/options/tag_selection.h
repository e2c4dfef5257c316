#pragma once

#include <string>
#include <vector>

namespace orrin {

/// Which tags a run keeps, from ORRIN_TEST_TAGS: "slow,!network" keeps the
/// tests tagged slow that are not tagged network (parse_tag_selection).
struct TagSelection {
    /// A test must carry one of these, when there are any.
    std::vector<std::string> wanted;
    /// A test carrying one of these is left out.
    std::vector<std::string> refused;
};

}  // namespace orrin
