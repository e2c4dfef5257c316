#pragma once

#include <cstddef>

namespace orrin {

/// Stack mappings whose lowest page is a guard, kept when their thread is done
/// with them for the next thread that needs one of the same size. Threads start
/// and end once per test: mapping and unmapping a stack each time costs system
/// calls, and every unmapping interrupts each processor the process runs on.

/// The system's page size.
std::size_t page_size();

/// A kept mapping of `mapping_size` bytes (the guard page included), or a new
/// one; null when none can be mapped.
void* take_stack_mapping(std::size_t mapping_size);

/// Keeps a mapping no thread uses any more for the next take_stack_mapping()
/// of its size, or unmaps it when enough are kept.
void give_back_stack_mapping(void* mapping, std::size_t mapping_size);

}  // namespace orrin
