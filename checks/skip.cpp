#include "checks/skip.h"

namespace orrin {

void skip(std::string reason, std::source_location location) { throw TestSkipped(std::move(reason), location); }

}  // namespace orrin
