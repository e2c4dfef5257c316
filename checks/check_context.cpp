#include "checks/check_context.h"

#include <algorithm>
#include <vector>

namespace orrin {
namespace {

thread_local std::vector<const CheckContext*> live_contexts;

}  // namespace

CheckContext::CheckContext(std::string text) : text_(std::move(text)) { live_contexts.push_back(this); }

CheckContext::~CheckContext() {
    // Usually the innermost; found by identity when contexts end out of order.
    const auto found = std::find(live_contexts.rbegin(), live_contexts.rend(), this);
    if (found != live_contexts.rend()) live_contexts.erase(std::next(found).base());
}

std::string with_check_context(std::string message) {
    for (const CheckContext* context : live_contexts) {
        message += "\ncontext: ";
        message += context->text();
    }
    return message;
}

}  // namespace orrin
