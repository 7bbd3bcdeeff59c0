/*
 * Looks up and stores a whole table of function pointers in one pass, then clears it if any
 * address was null. An empty table succeeds.
 */
#include "SymbolBinder.h"

bool BindSymbols(void* library, const SymbolSlot* slots, std::size_t count, SymbolLookup lookup) {
  bool complete = true;
  for (std::size_t i = 0; i < count; ++i) {
    void* const address = lookup(library, slots[i].Name());
    slots[i].Set(address);
    complete = complete && address != nullptr;
  }
  if (!complete) ClearSymbols(slots, count);
  return complete;
}

void ClearSymbols(const SymbolSlot* slots, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) slots[i].Set(nullptr);
}
