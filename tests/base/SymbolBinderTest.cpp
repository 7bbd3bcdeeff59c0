// The symbol binder: every name looked up in table order, all bound or none, through a lookup
// that stands in for a library and through the real loader.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Functions.h"
#include "SymbolBinder.h"

namespace {

using Unary = int (*)(int);
using Binary = int (*)(int, int);

int Negate(int value) { return -value; }
int Twice(int value) { return 2 * value; }
int Add(int a, int b) { return a + b; }

// A library of three entries, and the names asked for, in order.
std::vector<std::string> g_asked;

// Notes the name before looking it up, so that names without an entry appear in g_asked too. A
// null library or an unknown name gives null.
void* Lookup(void* library, const char* name) {
  g_asked.emplace_back(name);
  const std::map<std::string, void*> entries = {{"negate", reinterpret_cast<void*>(&Negate)},
                                                {"twice", reinterpret_cast<void*>(&Twice)},
                                                {"add", reinterpret_cast<void*>(&Add)}};
  const auto found = entries.find(name);
  return library != nullptr && found != entries.end() ? found->second : nullptr;
}

// Only its address matters: it serves as a library handle that is not null.
int g_library = 0;

// Three slots, bound in the order negate, twice, add (or the names given).
struct Binding {
  Unary negate = &Twice;  // not null before binding, so that a slot left alone shows
  Unary twice = &Negate;
  Binary add = &Add;
  // The slots hold the addresses of this object's members, so the Binding must stay in place while
  // the table is used. The names are parameters so that a test can put an absent one in any slot.
  std::array<SymbolSlot, 3> Table(const char* first, const char* second, const char* third) {
    return {{{first, &negate}, {second, &twice}, {third, &add}}};
  }
};

TEST(SymbolBinderTest, BindsEveryEntryInTableOrder) {
  // The list is global and keeps what earlier tests asked for, so it is emptied before a bind
  // whose order is checked.
  g_asked.clear();
  Binding binding;
  ASSERT_TRUE(BindSymbols(&g_library, binding.Table("negate", "twice", "add"), &Lookup));
  EXPECT_EQ(g_asked, (std::vector<std::string>{"negate", "twice", "add"}));
  // The starting values are crossed over to make a slot left alone visible: negate would give 6
  // here, and twice would give -3 below.
  EXPECT_EQ(binding.negate(3), -3);
  EXPECT_EQ(binding.twice(3), 6);
  EXPECT_EQ(binding.add(3, 4), 7);
}

TEST(SymbolBinderTest, OneMissingNameLeavesEverySlotNullAfterAskingForAll) {
  const std::array<const char*, 3> names = {"negate", "twice", "add"};
  // Each position is the absent one in turn. With missing at 1, negate has already been found and
  // must still end up null, and add must still be asked for although the bind can no longer
  // succeed.
  for (size_t missing = 0; missing < names.size(); ++missing) {
    std::array<const char*, 3> asked = names;
    asked[missing] = "absent";
    g_asked.clear();
    Binding binding;
    EXPECT_FALSE(BindSymbols(&g_library, binding.Table(asked[0], asked[1], asked[2]), &Lookup)) << missing;
    EXPECT_EQ(g_asked, (std::vector<std::string>(asked.begin(), asked.end()))) << missing;
    EXPECT_EQ(binding.negate, nullptr) << missing;
    EXPECT_EQ(binding.twice, nullptr) << missing;
    EXPECT_EQ(binding.add, nullptr) << missing;
  }
}

TEST(SymbolBinderTest, WithoutALibraryNothingIsBound) {
  Binding binding;
  // The slots start out filled, so null afterwards shows that a bind without a library clears them
  // and does not merely return early.
  EXPECT_FALSE(BindSymbols(nullptr, binding.Table("negate", "twice", "add"), &Lookup));
  EXPECT_EQ(binding.negate, nullptr);
  EXPECT_EQ(binding.add, nullptr);
}

TEST(SymbolBinderTest, ClearSetsEverySlotToNull) {
  Binding binding;
  ClearSymbols(binding.Table("negate", "twice", "add"));
  EXPECT_EQ(binding.negate, nullptr);
  EXPECT_EQ(binding.twice, nullptr);
  EXPECT_EQ(binding.add, nullptr);
}

TEST(SymbolBinderTest, BindsFromALoadedLibraryThroughTheLoader) {
  void* library = FUNCTIONS::LoadLibrary("libc.so.6", RTLD_LAZY);
  ASSERT_NE(library, nullptr);
  size_t (*length)(const char*) = nullptr;
  int (*absolute)(int) = nullptr;
  const std::array<SymbolSlot, 2> found = {{{"strlen", &length}, {"abs", &absolute}}};
  ASSERT_TRUE(BindSymbols(library, found, &FUNCTIONS::GetProcAddress));
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(absolute(-5), 5);
  // The first name is found again, but the absent second one must empty both slots, including the
  // values left by the successful bind above.
  const std::array<SymbolSlot, 2> partly = {{{"strlen", &length}, {"no_such_entry_in_libc", &absolute}}};
  EXPECT_FALSE(BindSymbols(library, partly, &FUNCTIONS::GetProcAddress));
  EXPECT_EQ(length, nullptr);
  EXPECT_EQ(absolute, nullptr);
  // Released only after the last call through the bound pointers, since they lead into the
  // library.
  FUNCTIONS::FreeLibrary(library);
}

}  // namespace
