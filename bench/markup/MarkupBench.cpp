// The XML document library against pugixml, in one process on the same in-memory inputs:
// parse, navigate (FindElem over paths), read attributes, build by adding elements, the
// property store's Get and Set on 1,000 entries, and serialise.
//
// Run: cmake --preset bench && cmake --build --preset bench -j2 --target markup_bench &&
//      build/bench/bench/markup/markup_bench
// After the usual table it prints, per benchmark pair, pugixml's time divided by ours (above 1:
// we are faster) and the memory each library holds for a parsed document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "BenchRatioReporter.h"
#include "MarkupBenchInputs.h"
#include "PugiRows.h"
#include "PropertyHandler.h"
#include "XmlDoc.h"

namespace {

// Bytes pugixml holds while counting is on.
size_t g_pugiBytes = 0;
// False during the timed loops, so there the hooks below cost a test and the 16-byte header but no
// counting.
bool g_countPugi = false;

// Asks malloc for 16 bytes more, keeps the requested size at the front and returns the address
// behind it, so that the matching free can tell how much to subtract. A gap of 16 keeps the
// alignment malloc gives on common 64-bit platforms. A request for 100 bytes takes 116 and counts
// as 100.
void* CountingAllocate(size_t size) {
  void* block = std::malloc(size + 16);
  if (!block) return nullptr;
  *static_cast<size_t*>(block) = size;
  if (g_countPugi) g_pugiBytes += size;
  return static_cast<char*>(block) + 16;
}

// Takes back pointers from CountingAllocate and no others: it steps back 16 bytes to find the size
// and the address malloc returned. A block should be allocated and freed under the same counting
// state, or the unsigned total drifts and can wrap below zero.
void CountingDeallocate(void* pointer) {
  if (!pointer) return;
  char* block = static_cast<char*>(pointer) - 16;
  if (g_countPugi) g_pugiBytes -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

// Each timed pass covers constructing, parsing and destroying a document. The memory figure comes
// from one more parse after the timing.
void ParseOurs(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    CXmlDoc doc;
    benchmark::DoNotOptimize(doc.SetDoc(text));
  }
  CXmlDoc doc;
  doc.SetDoc(text);
  // An estimate, not a measurement: the capacity of the text plus 32 bytes for each record. A
  // 1,000-byte text with capacity 1,000 and 50 records counts as 2,600 bytes, a ratio of 2.6.
  const double held = static_cast<double>(doc.GetDoc().capacity() + 32.0 * doc.GetRecordCount());
  state.counters["memory_ratio"] = held / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParsePugi(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()).status);
  }
  // Counting starts from zero after the timing, so the figure covers the one document parsed
  // below.
  g_pugiBytes = 0;
  g_countPugi = true;
  {
    // The inner block destroys the document while counting is still on, so its frees are
    // subtracted again. The total must therefore be read before the block ends.
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    state.counters["memory_ratio"] = static_cast<double>(g_pugiBytes) / static_cast<double>(text.size());
  }
  g_countPugi = false;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Every document in turn, each into a fresh document object: the cost per document counts.
void ParseEachOurs(benchmark::State& state, const std::vector<std::string>& texts) {
  size_t bytes = 0, held = 0;
  for (const std::string& text : texts) bytes += text.size();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      CXmlDoc doc;
      benchmark::DoNotOptimize(doc.SetDoc(text));
    }
  }
  // Sums over all documents before dividing, so large documents weigh more. Texts of 100 and 300
  // bytes holding 400 and 600 give 1000 / 400 = 2.5, not the mean of 4 and 2.
  for (const std::string& text : texts) {
    CXmlDoc doc;
    doc.SetDoc(text);
    held += doc.GetDoc().capacity() + 32 * static_cast<size_t>(doc.GetRecordCount());
  }
  state.counters["memory_ratio"] = static_cast<double>(held) / static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// pugixml's SmallDocs row with the bytes it holds for the documents counted after the timing.
void ParseEachPugiCounted(benchmark::State& state, const std::vector<std::string>& texts) {
  ParseEachPugi(state, texts);
  size_t bytes = 0, held = 0;
  g_countPugi = true;
  for (const std::string& text : texts) {
    bytes += text.size();
    // Reset for each document. The total is added to held while doc is alive; doc then goes at the
    // end of the pass, with counting still on.
    g_pugiBytes = 0;
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    held += g_pugiBytes;
  }
  g_countPugi = false;
  state.counters["memory_ratio"] = static_cast<double>(held) / static_cast<double>(bytes);
}

// types and properties must not be zero, as both are divisors, and must not exceed the counts the
// text was generated with, or some paths match nothing.
void NavigateOurs(benchmark::State& state, const std::string& text, int types, int properties) {
  CXmlDoc doc;
  doc.SetDoc(text);
  char path[160];
  size_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      // The multipliers scatter successive lookups over the document. With 100 types and 90
      // properties, i = 3 asks for doc11 (111 % 100) and PORT_SETTING_69 (159 % 90).
      std::snprintf(path, sizeof path, "/xmlroot/type[@value='doc%d']/property[@id='PORT_SETTING_%d']",
                    (i * 37) % types, (i * 53) % properties);
      // Makes each lookup independent of where the previous one left the position.
      doc.ResetPos();
      if (doc.FindElem(path)) found += doc.GetAttrib("value").size();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kLookups);
}

// One element with a dozen attributes, read by name: every present name, then four absent ones.
const char kDozenAttributes[] =
    "<xmlroot><printer id=\"PRN_0017\" model=\"QL-R55\" class=\"32\" port=\"USB001\" "
    "serial=\"K8Z223344\" vendor=\"norde\" driver=\"brd-ql\" speed=\"115200\" duplex=\"no\" "
    "media=\"62mm\" state=\"ready\" location=\"Dock 4\"/></xmlroot>";
// Among the absent names, "ids" extends a present name and "Model" differs from one in case alone,
// so a prefix or case-blind match would be wrong.
const char* const kAttributeNames[] = {"id",     "model",  "class", "port",  "serial",   "vendor",
                                       "driver", "speed",  "duplex", "media", "state",   "location",
                                       "ids",    "colour", "Model", "x"};

void AttributesOurs(benchmark::State& state) {
  CXmlDoc doc;
  doc.SetDoc(kDozenAttributes);
  // Steps to the printer element: find the root, go inside it, find its first child. The attribute
  // reads below work on that current element.
  doc.FindElem();
  doc.IntoElem();
  doc.FindElem();
  size_t found = 0;
  for (auto _ : state) {
    for (const char* name : kAttributeNames) found += doc.GetAttrib(name).size();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kAttributeNames)));
}

void AttributesPugi(benchmark::State& state) {
  pugi::xml_document doc;
  doc.load_string(kDozenAttributes);
  pugi::xml_node printer = doc.first_child().first_child();
  size_t found = 0;
  for (auto _ : state) {
    // pugixml returns an empty string for an absent attribute, so strlen adds 0 for the four
    // absent names and needs no null test.
    for (const char* name : kAttributeNames) found += std::strlen(printer.attribute(name).value());
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kAttributeNames)));
}

// A depth-first walk over every element: FindElem, IntoElem and OutOfElem against pugixml's
// first_child and next_sibling (elements only).
void WalkOurs(benchmark::State& state, const std::string& text) {
  CXmlDoc doc;
  doc.SetDoc(text);
  size_t visited = 0;
  for (auto _ : state) {
    doc.ResetPos();
    // The document's own position serves as the stack. After a hit the search moves inside that
    // element; when a level has no more elements it moves out and goes on after the parent. For
    // <a><b/></a> it finds a, then b, then moves out until OutOfElem fails, which ends the pass.
    for (;;) {
      if (doc.FindElem()) {
        ++visited;
        doc.IntoElem();
      } else if (!doc.OutOfElem()) {
        break;
      }
    }
  }
  benchmark::DoNotOptimize(visited);
}

// Returns node itself when it is an element, else the first element sibling after it, else a null
// node. To move on, a caller must pass next_sibling(), not the current node.
pugi::xml_node NextElement(pugi::xml_node node) {
  while (node && node.type() != pugi::node_element) node = node.next_sibling();
  return node;
}

void WalkPugi(benchmark::State& state, const std::string& text) {
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size());
  size_t visited = 0;
  for (auto _ : state) {
    pugi::xml_node node = NextElement(doc.first_child());
    while (node) {
      ++visited;
      pugi::xml_node child = NextElement(node.first_child());
      // Children come before siblings, so elements are visited in document order, as in WalkOurs.
      if (child) {
        node = child;
        continue;
      }
      while (node && !NextElement(node.next_sibling())) node = node.parent();
      // The climb above stops at the nearest node with an element still to come after it, or at
      // null once it has passed the document node. Null ends the outer loop.
      if (node) node = NextElement(node.next_sibling());
    }
  }
  benchmark::DoNotOptimize(visited);
}

void BuildOurs(benchmark::State& state) {
  char number[16];
  for (auto _ : state) {
    CXmlDoc doc;
    doc.x_AddElem("xmlroot", nullptr, 0);
    // Without this step the elements added below would not become children of xmlroot.
    doc.IntoElem();
    for (int i = 0; i < kAdded; ++i) {
      std::snprintf(number, sizeof number, "%d", i);
      doc.x_AddElem("property", nullptr, 0);
      // Attributes go to the element just added, so both calls must follow their x_AddElem.
      doc.AddAttrib("id", number);
      doc.AddAttrib("value", "USB&Printer");
    }
    benchmark::DoNotOptimize(doc.GetDoc().size());
  }
  state.SetItemsProcessed(state.iterations() * kAdded);
}

// The property store's file of 1,000 number entries, as a store keeps it; lookups visit the
// keys in a fixed spread order.
constexpr int kStoreEntries = 1000;

// Entry i has the id KEY plus i in four digits and the value i, so KEY0042 holds 42.
std::string StoreText() {
  std::string text = "<xmlroot>\r\n";
  for (int i = 0; i < kStoreEntries; ++i) {
    char entry[160];
    std::snprintf(entry, sizeof entry, "<property id=\"KEY%04d\" valuetype=\"number\" value=\"%d\"/>\r\n", i, i);
    text += entry;
  }
  return text + "</xmlroot>\r\n";
}

// 37 shares no factor with 1,000, so i from 0 to 999 reaches each key once. For example i = 28
// gives 1036 % 1000 = 36, KEY0036.
void StoreKey(char (&key)[16], int i) { std::snprintf(key, sizeof key, "KEY%04d", (i * 37) % kStoreEntries); }

// Get: the entry by its id, its value type checked, its value read as a number.
void StoreGetOurs(benchmark::State& state) {
  CPropertyHandler store;
  store.SetDocument("", StoreText());
  unsigned int sum = 0;
  int i = 0;
  for (auto _ : state) {
    char key[16];
    // Formatting the key is timed here and in the pugixml row alike, which draws their ratio
    // somewhat towards 1.
    StoreKey(key, i++);
    unsigned int value = 0;
    store.Get(key, &value);
    sum += value;
  }
  benchmark::DoNotOptimize(sum);
}

// Scans the children in order, about 500 of the 1,000 on average for evenly spread keys. A missing
// entry reads as an empty valuetype, so it and an entry of another type both give a null node.
pugi::xml_node FindStoreEntry(pugi::xml_node root, const char* key) {
  pugi::xml_node entry = root.find_child_by_attribute("property", "id", key);
  return std::strcmp(entry.attribute("valuetype").value(), "number") == 0 ? entry : pugi::xml_node();
}

void StoreGetPugi(benchmark::State& state) {
  pugi::xml_document doc;
  const std::string text = StoreText();
  doc.load_buffer(text.data(), text.size());
  const pugi::xml_node root = doc.child("xmlroot");
  unsigned int sum = 0;
  int i = 0;
  for (auto _ : state) {
    char key[16];
    StoreKey(key, i++);
    pugi::xml_node entry = FindStoreEntry(root, key);
    // The conversion belongs to the row: pugixml hands out text, while our Get delivers a number.
    if (entry) sum += static_cast<unsigned int>(std::strtoul(entry.attribute("value").value(), nullptr, 10));
  }
  benchmark::DoNotOptimize(sum);
}

// Set of an existing entry, in memory: a store without a file writes nothing.
void StoreSetOurs(benchmark::State& state) {
  CPropertyHandler store;
  store.SetDocument("", StoreText());
  int i = 0;
  for (auto _ : state) {
    char key[16];
    // Uses i before the Set below increments it. The value written is i, not the key's number: i =
    // 1 writes 1 to KEY0037, which held 37, so the length of a value can change.
    StoreKey(key, i);
    benchmark::DoNotOptimize(store.Set(key, static_cast<unsigned int>(i++)));
  }
}

void StoreSetPugi(benchmark::State& state) {
  pugi::xml_document doc;
  const std::string text = StoreText();
  doc.load_buffer(text.data(), text.size());
  // Can be kept across passes, because the loop changes attribute values and leaves the nodes in
  // place.
  const pugi::xml_node root = doc.child("xmlroot");
  int i = 0;
  for (auto _ : state) {
    char key[16];
    StoreKey(key, i);
    pugi::xml_node entry = FindStoreEntry(root, key);
    // The increment stands behind the &&, so i would stay put on a missing entry. Each key
    // StoreKey makes is in StoreText, so each pass advances.
    benchmark::DoNotOptimize(entry && entry.attribute("value").set_value(static_cast<unsigned int>(i++)));
  }
}

// Appends, because pugixml may deliver one document in several pieces.
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void SerialiseOurs(benchmark::State& state, const std::string& text) {
  CXmlDoc doc;
  doc.SetDoc(text);
  for (auto _ : state) {
    // This row times obtaining a string from GetDoc, while the pugixml row writes the text anew
    // from its tree.
    std::string saved = doc.GetDoc();
    benchmark::DoNotOptimize(saved.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void SerialisePugi(benchmark::State& state, const std::string& text) {
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size());
  for (auto _ : state) {
    StringWriter writer;
    // Raw format adds no indentation or line breaks. Throughput in both rows is based on the
    // input's size, not on what is written.
    doc.save(writer, "", pugi::format_raw);
    benchmark::DoNotOptimize(writer.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before pugixml allocates anything: CountingDeallocate would misread a block that
  // lacks the 16-byte header.
  pugi::set_memory_management_functions(CountingAllocate, CountingDeallocate);
  // The rows below keep pointers to these texts and run later, so the vector must outlive the run
  // and must not be changed after this.
  static const std::vector<BenchInput> inputs = AllInputs();
  for (const BenchInput& input : inputs) {
    const std::string* text = &input.text;
    // RatioReporter pairs rows by name: "parse/ours/Deep" is matched with "parse/pugixml/Deep", so
    // both names must agree apart from the library.
    benchmark::RegisterBenchmark(("parse/ours/" + input.name).c_str(),
                                 [text](benchmark::State& s) { ParseOurs(s, *text); });
    benchmark::RegisterBenchmark(("parse/pugixml/" + input.name).c_str(),
                                 [text](benchmark::State& s) { ParsePugi(s, *text); });
  }
  static const std::vector<std::string> smallDocs = SmallConfigDocuments();
  if (!smallDocs.empty()) {
    benchmark::RegisterBenchmark("parse/ours/SmallDocs", [](benchmark::State& s) { ParseEachOurs(s, smallDocs); });
    benchmark::RegisterBenchmark("parse/pugixml/SmallDocs", [](benchmark::State& s) { ParseEachPugiCounted(s, smallDocs); });
  }
  for (const BenchInput& input : inputs) {
    // These inputs get parse rows but no walk rows. For LoneEndTags the two libraries would not
    // walk the same tree, as pugixml stops at the first lone end tag.
    if (input.name == "PropertyStore300" || input.name == "PropertyStore6MB" || input.name == "LoneEndTags") continue;
    const std::string* text = &input.text;
    benchmark::RegisterBenchmark(("walk/ours/" + input.name).c_str(),
                                 [text](benchmark::State& s) { WalkOurs(s, *text); });
    benchmark::RegisterBenchmark(("walk/pugixml/" + input.name).c_str(),
                                 [text](benchmark::State& s) { WalkPugi(s, *text); });
  }
  RegisterNavigateAndBuildRows(NavigateOurs, BuildOurs);
  benchmark::RegisterBenchmark("attributes/ours/Dozen", AttributesOurs);
  benchmark::RegisterBenchmark("attributes/pugixml/Dozen", AttributesPugi);
  benchmark::RegisterBenchmark("store/ours/Get1000", StoreGetOurs);
  benchmark::RegisterBenchmark("store/pugixml/Get1000", StoreGetPugi);
  benchmark::RegisterBenchmark("store/ours/Set1000", StoreSetOurs);
  benchmark::RegisterBenchmark("store/pugixml/Set1000", StoreSetPugi);
  benchmark::RegisterBenchmark("serialise/ours/PropertyStore1MB",
                               [](benchmark::State& s) { SerialiseOurs(s, PropertyStore1MB()); });
  benchmark::RegisterBenchmark("serialise/pugixml/PropertyStore1MB",
                               [](benchmark::State& s) { SerialisePugi(s, PropertyStore1MB()); });

  // Takes the benchmark flags out of argc and argv, so it must precede the run for a filter or
  // repetition count to apply.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The registered rows run here, and the ratio table is printed when the library finalises the
  // reporter after the last one.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
