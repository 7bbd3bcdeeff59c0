/*
 * Times pugixml at looking up, building and parsing markup, and registers the lookup and build
 * rows in pairs with the caller's own functions. Inputs are prepared outside the timed loops:
 * lookups search a document parsed once, while building and parsing make a fresh document each
 * time. Results go through DoNotOptimize so that the compiler can't drop the work.
 */
#include "PugiRows.h"

#include <cstdio>
#include <pugixml.hpp>

#include "MarkupBenchInputs.h"

void NavigatePugi(benchmark::State& state, const std::string& text, int types, int properties) {
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size());
  char type[32], id[32];
  size_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      // The multipliers scatter the lookups: with 10 types and 30 properties, i = 1 asks for doc7
      // and PORT_SETTING_23.
      std::snprintf(type, sizeof type, "doc%d", (i * 37) % types);
      std::snprintf(id, sizeof id, "PORT_SETTING_%d", (i * 53) % properties);
      // Each step scans siblings in order; a miss gives a null node, on which further calls are
      // harmless.
      pugi::xml_node property = doc.child("xmlroot")
                                    .find_child_by_attribute("type", "value", type)
                                    .find_child_by_attribute("property", "id", id);
      if (property) found += std::string(property.attribute("value").value()).size();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BuildPugi(benchmark::State& state) {
  char number[16];
  for (auto _ : state) {
    // Declared inside the loop, so freeing the tree is timed too.
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("xmlroot");
    for (int i = 0; i < kAdded; ++i) {
      std::snprintf(number, sizeof number, "%d", i);
      pugi::xml_node property = root.append_child("property");
      property.append_attribute("id").set_value(number);
      // The bare ampersand is stored as it is; pugixml escapes only on output.
      property.append_attribute("value").set_value("USB&Printer");
    }
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetItemsProcessed(state.iterations() * kAdded);
}

const std::string& PropertyStore1MB() {
  // Built on first use, while a row's arguments are evaluated and so before its timed loop.
  static const std::string store = MakePropertyStore(100, 90);
  return store;
}

void ParseEachPugi(benchmark::State& state, const std::vector<std::string>& texts) {
  size_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      pugi::xml_document doc;
      benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()).status);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void RegisterNavigateAndBuildRows(NavigateRow navigateOurs, BuildRow buildOurs) {
  // Static because the lambdas run after this function has returned.
  static const std::string store300 = MakePropertyStore(10, 30);
  benchmark::RegisterBenchmark("navigate/ours/PropertyStore300",
                               [navigateOurs](benchmark::State& s) { navigateOurs(s, store300, 10, 30); });
  benchmark::RegisterBenchmark("navigate/pugixml/PropertyStore300",
                               [](benchmark::State& s) { NavigatePugi(s, store300, 10, 30); });
  benchmark::RegisterBenchmark("navigate/ours/PropertyStore1MB",
                               [navigateOurs](benchmark::State& s) { navigateOurs(s, PropertyStore1MB(), 100, 90); });
  benchmark::RegisterBenchmark("navigate/pugixml/PropertyStore1MB",
                               [](benchmark::State& s) { NavigatePugi(s, PropertyStore1MB(), 100, 90); });
  benchmark::RegisterBenchmark("build10000/ours/elements", buildOurs);
  benchmark::RegisterBenchmark("build10000/pugixml/elements", BuildPugi);
}
