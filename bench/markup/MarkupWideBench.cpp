// The wide build of the XML library (markup_wide: UTF-16 text) against pugixml, on the documents
// of markup_bench: parse of every input and of the small real documents one after another, find
// by path (the navigate rows' property-store lookups) and build of 10,000 elements, with the same
// ratio table (pugixml's time over ours).
//
// Our rows take the text as UTF-16. Debian's pugixml is built without its wide-character mode,
// so its rows parse, find and build the same documents in UTF-8: the comparison is of the same
// work on the same documents, each library in the form it takes. The narrow and wide builds
// define the same classes, so this is a program of its own; in-memory documents need no
// simulated machine.
//
// Run: cmake --preset bench && cmake --build --preset bench -j2 --target markup_wide_bench &&
//      build/bench/bench/markup/markup_wide_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "BenchRatioReporter.h"
#include "MarkupBenchInputs.h"
#include "PugiRows.h"
#include "XmlDoc.h"

namespace {

// The ASCII text at text as units of the build, into wide (of the same capacity).
template <size_t capacity>
void WidenAscii(const char (&text)[capacity], XD_CHAR (&wide)[capacity]) {
  size_t i = 0;
  for (; text[i]; ++i) wide[i] = static_cast<XD_CHAR>(text[i]);
  wide[i] = 0;
}

// The UTF-16 form of UTF-8 text.
XD_STR Widen(const std::string& text) {
  const int length = static_cast<int>(text.size());
  XD_STR wide(static_cast<size_t>(CXmlDoc::UTF8To16(nullptr, text.data(), length)), XD_CHAR(0));
  CXmlDoc::UTF8To16(&wide[0], text.data(), length);
  return wide;
}

void ParseOurs(benchmark::State& state, const XD_STR& text) {
  for (auto _ : state) {
    CXmlDoc doc;
    benchmark::DoNotOptimize(doc.SetDoc(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(XD_CHAR)));
}

void ParsePugi(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()).status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Each small document parsed into a fresh document, one after another.
void ParseEachOurs(benchmark::State& state, const std::vector<XD_STR>& texts) {
  size_t bytes = 0;
  for (const XD_STR& text : texts) bytes += text.size() * sizeof(XD_CHAR);
  for (auto _ : state) {
    for (const XD_STR& text : texts) {
      CXmlDoc doc;
      benchmark::DoNotOptimize(doc.SetDoc(text));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void NavigateOurs(benchmark::State& state, const std::string& text, int types, int properties) {
  CXmlDoc doc;
  doc.SetDoc(Widen(text));
  char path[160];
  XD_CHAR widePath[160];
  size_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      std::snprintf(path, sizeof path, "/xmlroot/type[@value='doc%d']/property[@id='PORT_SETTING_%d']",
                    (i * 37) % types, (i * 53) % properties);
      WidenAscii(path, widePath);
      doc.ResetPos();
      if (doc.FindElem(widePath)) found += doc.GetAttrib(XD_T("value")).size();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BuildOurs(benchmark::State& state) {
  char number[16];
  XD_CHAR wideNumber[16];
  for (auto _ : state) {
    CXmlDoc doc;
    doc.x_AddElem(XD_T("xmlroot"), nullptr, 0);
    doc.IntoElem();
    for (int i = 0; i < kAdded; ++i) {
      std::snprintf(number, sizeof number, "%d", i);
      WidenAscii(number, wideNumber);
      doc.x_AddElem(XD_T("property"), nullptr, 0);
      doc.AddAttrib(XD_T("id"), wideNumber);
      doc.AddAttrib(XD_T("value"), XD_T("USB&Printer"));
    }
    benchmark::DoNotOptimize(doc.GetDoc().size());
  }
  state.SetItemsProcessed(state.iterations() * kAdded);
}

struct WideInput {
  std::string name;
  std::string utf8;
  XD_STR utf16;
};

}  // namespace

int main(int argc, char** argv) {
  static std::vector<WideInput> inputs;
  for (BenchInput& input : AllInputs()) inputs.push_back({input.name, input.text, Widen(input.text)});
  for (const WideInput& input : inputs) {
    const WideInput* in = &input;
    benchmark::RegisterBenchmark(("parse/ours/" + input.name).c_str(),
                                 [in](benchmark::State& s) { ParseOurs(s, in->utf16); });
    benchmark::RegisterBenchmark(("parse/pugixml/" + input.name).c_str(),
                                 [in](benchmark::State& s) { ParsePugi(s, in->utf8); });
  }
  static const std::vector<std::string> smallDocs = SmallConfigDocuments();
  static std::vector<XD_STR> wideSmallDocs;
  for (const std::string& text : smallDocs) wideSmallDocs.push_back(Widen(text));
  if (!smallDocs.empty()) {
    benchmark::RegisterBenchmark("parse/ours/SmallDocs", [](benchmark::State& s) { ParseEachOurs(s, wideSmallDocs); });
    benchmark::RegisterBenchmark("parse/pugixml/SmallDocs", [](benchmark::State& s) { ParseEachPugi(s, smallDocs); });
  }
  RegisterNavigateAndBuildRows(NavigateOurs, BuildOurs);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
