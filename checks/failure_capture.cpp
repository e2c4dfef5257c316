#include "checks/failure_capture.h"

#include <utility>

namespace orrin::detail {
namespace {

thread_local bool capturing = false;

}  // namespace

FailureCapture::FailureCapture() : enclosing_(std::exchange(capturing, true)) {}

FailureCapture::~FailureCapture() { capturing = enclosing_; }

bool capturing_check_failures() { return capturing; }

}  // namespace orrin::detail
