// The rows that markup_bench and markup_wide_bench share: find by path over a property store,
// building 10,000 elements with two attributes, and the timing of pugixml's small documents'
// parse. pugixml's side is here; our side of each row does the same work with the build's own
// text and is passed in by each program.
#ifndef BRINDLE_BENCH_MARKUP_PUGIROWS_H_
#define BRINDLE_BENCH_MARKUP_PUGIROWS_H_

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Lookups per iteration of a navigate row: entry i is type (i * 37) % types, property
// (i * 53) % properties.
constexpr int kLookups = 200;
// Elements added per iteration of a build row.
constexpr int kAdded = 10000;

// The navigate row's lookups in text, a property store of types x properties entries.
void NavigatePugi(benchmark::State& state, const std::string& text, int types, int properties);
// The build row: kAdded "property" elements with an "id" and a "value" attribute.
void BuildPugi(benchmark::State& state);

// The SmallDocs row: each small document parsed into a fresh pugixml document, one after another.
void ParseEachPugi(benchmark::State& state, const std::vector<std::string>& texts);

// The property store of 100 types x 90 properties (about 1 MB) that the navigate row searches.
const std::string& PropertyStore1MB();

using NavigateRow = void (*)(benchmark::State& state, const std::string& text, int types, int properties);
using BuildRow = void (*)(benchmark::State& state);
// Registers navigate/{ours,pugixml}/PropertyStore300 and /PropertyStore1MB and
// build10000/{ours,pugixml}/elements.
void RegisterNavigateAndBuildRows(NavigateRow navigateOurs, BuildRow buildOurs);

#endif  // BRINDLE_BENCH_MARKUP_PUGIROWS_H_
