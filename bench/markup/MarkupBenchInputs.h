// Inputs of the markup benchmark: generated documents and real-world files.
#ifndef BRINDLE_BENCH_MARKUP_MARKUPBENCHINPUTS_H_
#define BRINDLE_BENCH_MARKUP_MARKUPBENCHINPUTS_H_

#include <string>
#include <vector>

struct BenchInput {
  std::string name;
  std::string text;
};

// A property-store-shaped file: nested "type" documents holding "property" entries, one per
// line, CR LF line breaks, about targetBytes long. types x properties entries.
std::string MakePropertyStore(int types, int properties);
// Deeply nested elements: chains of depth levels, repeated to about targetBytes.
std::string MakeDeep(int depth, size_t targetBytes);
// Elements with many attributes each, about targetBytes long.
std::string MakeAttributeHeavy(size_t targetBytes);
// The generated inputs and every real-world file found.
std::vector<BenchInput> AllInputs();

#endif  // BRINDLE_BENCH_MARKUP_MARKUPBENCHINPUTS_H_
