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
// A hostile file: depth open elements all named "item[1]", then lone end tags "</item[2]>" up
// to about targetBytes; each end tag shares the part "item" of every open name and matches none.
// pugixml stops at the first of them, so its figure for this input is no comparison.
std::string MakeLoneEndTags(int depth, size_t targetBytes);
// The generated inputs and every real-world file found.
std::vector<BenchInput> AllInputs();
// Many small real documents: the configuration files of at most kSmallDocumentBytes that the
// font configuration packages install, in name order; empty when they are absent.
constexpr size_t kSmallDocumentBytes = 4096;
std::vector<std::string> SmallConfigDocuments();

#endif  // BRINDLE_BENCH_MARKUP_MARKUPBENCHINPUTS_H_
