/*
 * Decides whether a set of tests may run at all, and words the reason when it may not. Refusals
 * made while tests register wait in one process-wide list. The later check of the whole registry
 * looks there first, then at each name, then for names used twice, and returns the first problem
 * it meets. The list is guarded by its mutex; the other checks read only their arguments.
 */
#include "runner/registry_checks.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "runtime/debug_text.h"
#include "runtime/utf8.h"

namespace orrin {
namespace {

struct Refusals {
    std::mutex lock;
    std::vector<std::string> messages;
};

Refusals& refusals() {
    // Built on the first call, so a declaration registering during another source file's static
    // initialisation finds the list ready, whatever the order of initialisation.
    static Refusals kept;
    return kept;
}

std::string byte_text(unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    // The high four bits give the first digit and the low four the second: 0x1b becomes digits[1]
    // and digits[11], "0x1b".
    return std::string("0x") + digits[byte >> 4] + digits[byte & 0xf];
}

}  // namespace

void refuse_registration(std::string message) {
    Refusals& kept = refusals();
    const std::scoped_lock held(kept.lock);
    kept.messages.push_back(std::move(message));
}

std::optional<std::string> name_fault(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // Line feed and NUL come before the range test below, which would otherwise take them both
        // and name them only as control bytes.
        if (byte == '\n') return "contains a line feed";
        if (byte == 0) return "contains a NUL byte";
        if (byte < 0x20 || byte == 0x7f) return "contains the control byte " + byte_text(byte);
        // i stands at the start of a character here, because it moves on by whole valid sequences.
        // The offset reported for a bad sequence is therefore that of its first byte.
        const Utf8Step step = decode_utf8(name, i);
        if (!step.valid) return "is not valid UTF-8 (byte " + byte_text(byte) + " at offset " + std::to_string(i) + ")";
        // C1 controls (U+0080 to U+009F) move terminals as C0 controls do.
        if (step.code_point >= 0x80 && step.code_point <= 0x9f) return "contains a control character";
        i += step.length;
    }
    return std::nullopt;
}

std::string declaration_position(const TestDescriptor& desc) {
    return desc.source_path + ":" + std::to_string(desc.start_line) + ":" + std::to_string(desc.start_col);
}

std::optional<std::string> registry_refusal(const std::vector<TestEntry>& registry) {
    {
        Refusals& kept = refusals();
        const std::scoped_lock held(kept.lock);
        if (!kept.messages.empty()) return kept.messages.front();
    }
    for (const TestEntry& entry : registry) {
        if (auto fault = name_fault(entry.desc.name)) {
            return "the test name " + debug_quoted(entry.desc.name) + " declared at " +
                   declaration_position(entry.desc) + " " + *fault;
        }
    }
    // A registry handed to the entry directly need not be sorted.
    std::vector<std::size_t> order(registry.size());
    // The registry is const, so indices are sorted in its place. Equal names become neighbours,
    // and stability keeps them in registry order: names b, a, b give the order 1, 0, 2, and the
    // message names entry 0 before entry 2.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return registry[a].desc.name < registry[b].desc.name; });
    // Starting at 1 leaves an empty or one-entry registry without a comparison.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const TestDescriptor& first = registry[order[i - 1]].desc;
        const TestDescriptor& second = registry[order[i]].desc;
        if (first.name == second.name) {
            return "duplicate test name " + debug_quoted(first.name) + ": declared at " +
                   declaration_position(first) + " and at " + declaration_position(second);
        }
    }
    return std::nullopt;
}

}  // namespace orrin
