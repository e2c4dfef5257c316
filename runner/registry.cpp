#include "runner/registry.h"

#include <algorithm>

#include "checks/type_name.h"
#include "runner/selection/reorder.h"
#include "checks/checks_throws.h"
#include "runner/registry_checks.h"
#include "runner/table_tests.h"
#include "runtime/source_roots.h"

namespace orrin {
namespace {

std::vector<TestEntry>& registry_storage() {
    static std::vector<TestEntry> entries;
    return entries;
}

/// The entries the registry first makes room for, and how much more room it
/// makes each time it is full. Room that holds no entry yet is address space
/// only: no page of it is touched until an entry is written there. Growing by
/// doubling would instead copy the entries again and again, and every copy
/// writes fresh pages; on a virtual machine a page fault can cost over 10 µs,
/// which made copies most of a 10,000-test suite's start-up (and a worker
/// process under ORRIN_TEST_ISOLATION pays that start-up once more).
constexpr std::size_t first_room = std::size_t{1} << 16;
constexpr std::size_t room_growth = 8;

}  // namespace

void register_test(TestEntry entry) {
    std::vector<TestEntry>& stored = registry_storage();
    if (stored.size() == stored.capacity()) stored.reserve(std::max(first_room, stored.capacity() * room_growth));
    stored.push_back(std::move(entry));
}

const std::vector<TestEntry>& registered_tests() {
    std::vector<TestEntry>& stored = registry_storage();
    // std::string compares as unsigned bytes, so the order does not depend on
    // the locale. Sorted in place once: a second copy of every entry would be
    // most of the memory a large suite needs.
    const auto by_name = [](const TestEntry& a, const TestEntry& b) { return a.desc.name < b.desc.name; };
    if (std::is_sorted(stored.begin(), stored.end(), by_name)) return stored;
    std::vector<std::size_t> order(stored.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return by_name(stored[a], stored[b]); });
    reorder_in_place(stored, std::move(order));
    return stored;
}

namespace detail {

std::string qualified_name_from_pretty(std::string_view pretty) {
    std::string name = name_from_pretty_function(pretty, "auto Function");
    if (name.starts_with('&')) name.erase(0, 1);
    return name;
}

std::string row_index_label(std::size_t index, std::size_t count) {
    std::string label = std::to_string(index);
    const std::size_t width = std::to_string(count > 0 ? count - 1 : 0).size();
    if (label.size() < width) label.insert(0, width - label.size(), '0');
    return label;
}

void refuse_generated_table(const TestDescriptor& table) {
    refuse_registration("the rows of table test " + table.name + " declared at " + declaration_position(table) +
                        " could not be made: their generator threw " + check_detail::describe_current_exception());
}

void set_position(TestDescriptor& desc, const std::source_location& macro_location, std::string_view source_root,
                  std::size_t macro_length, std::string_view function_name) {
    add_source_root(source_root);
    desc.source_path = path_from_root(macro_location.file_name(), source_root);
    desc.start_line = macro_location.line();
    desc.end_line = macro_location.line();
    desc.start_col = macro_location.column() + macro_length;
    desc.end_col = desc.start_col + function_name.size();
}

void set_call_position(TestDescriptor& desc, const std::source_location& call_location, std::string_view source_root) {
    add_source_root(source_root);
    desc.source_path = path_from_root(call_location.file_name(), source_root);
    desc.start_line = desc.end_line = call_location.line();
    desc.start_col = desc.end_col = call_location.column();
}

}  // namespace detail
}  // namespace orrin
