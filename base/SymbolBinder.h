// Binding the entries of a loaded library to function pointers, all or none.
//
// A binding is a table of SymbolSlot entries, each a name and the function pointer its address
// goes to. BindSymbols looks every name up through the lookup it is given (FUNCTIONS::
// GetProcAddress for the Linux libraries, the platform's GetProcAddress for the Windows ones),
// one after another in table order, and stores each address in its slot. When every name was
// found it returns true; when one is missing the names after it are still looked up (so a
// lookup sees the same calls either way), every slot of the table is set to null and it returns
// false. ClearSymbols sets every slot to null. Neither allocates, nor keeps the table.
#ifndef BRINDLE_BASE_SYMBOLBINDER_H_
#define BRINDLE_BASE_SYMBOLBINDER_H_

#include <cstddef>
#include <type_traits>

// The address of `name` in `library`; null when it is missing.
using SymbolLookup = void* (*)(void* library, const char* name);

// One entry of a binding: the name looked up and the function pointer it is bound to. The slot
// must outlive the entry.
class SymbolSlot {
 public:
  template <typename Function>
  SymbolSlot(const char* name, Function* slot) : m_name(name), m_slot(slot), m_store(&Store<Function>) {
    static_assert(std::is_pointer<Function>::value && std::is_function<std::remove_pointer_t<Function>>::value,
                  "a slot is a function pointer");
  }

  const char* Name() const { return m_name; }
  // Stores `address` (null too) in the slot, as the slot's function type.
  void Set(void* address) const { m_store(m_slot, address); }

 private:
  template <typename Function>
  static void Store(void* slot, void* address) {
    *static_cast<Function*>(slot) = reinterpret_cast<Function>(address);
  }

  const char* m_name;
  void* m_slot;
  void (*m_store)(void* slot, void* address);
};

// Binds the `count` entries of `slots` from `library`: true when all were found, false with
// every slot null otherwise.
bool BindSymbols(void* library, const SymbolSlot* slots, std::size_t count, SymbolLookup lookup);
// Sets the slots of the `count` entries to null.
void ClearSymbols(const SymbolSlot* slots, std::size_t count);

// The same for a table with data() and size() (a std::array).
template <typename Table>
bool BindSymbols(void* library, const Table& table, SymbolLookup lookup) {
  return BindSymbols(library, table.data(), table.size(), lookup);
}
template <typename Table>
void ClearSymbols(const Table& table) {
  ClearSymbols(table.data(), table.size());
}

#endif  // BRINDLE_BASE_SYMBOLBINDER_H_
