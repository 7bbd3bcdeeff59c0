// Load and save throughput of whole files in three forms: UTF-8, UTF-16LE with its mark, and a
// declared single-byte encoding (windows-1252) converted on both ways; and a property file of
// the size the store meets (4 KB, UTF-8), where the cost of each call's file operations shows.
// pugixml's load_file and save_file run beside ours on the same files. Run:
//   cmake --preset bench && cmake --build --preset bench -j2 --target markupfiles_bench
//   build/bench/bench/markupfiles/markupfiles_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <pugixml.hpp>

#include "XmlDoc.h"

namespace {

// A property-store-shaped document of about `size` bytes: nested type elements holding one
// property element per line, CR LF line breaks, with some Latin-1 letters so that conversions
// have work.
std::string PropertyStore(const std::string& encoding, size_t size = 3000000) {
  std::string text = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\r\n<xmlroot>\r\n";
  for (int type = 0; text.size() < size; ++type) {
    text += "<type name=\"group" + std::to_string(type) + "\">\r\n";
    for (int i = 0; i < 40; ++i) {
      text += "<property name=\"Caf\xC3\xA9" + std::to_string(i) + "\" type=\"string\">value " +
              std::to_string(type * 40 + i) + " na\xC3\xAFve \xC3\xA0 la cr\xC3\xA8me</property>\r\n";
    }
    text += "</type>\r\n";
  }
  return text + "</xmlroot>\r\n";
}

enum Form { kUtf8, kUtf16Le, kWindows1252, kStore4k, kForms };

// The files of the run, in a temporary folder that is removed at exit.
struct Fixture {
  ~Fixture() {
    for (const std::string& file : files) unlink(file.c_str());
    unlink((folder + "/saved.xml").c_str());
    unlink((folder + "/pugi-saved.xml").c_str());
    rmdir(folder.c_str());
  }

  std::string folder;
  std::string files[kForms];
  std::string texts[kForms];
  long sizes[kForms] = {};
  int flags[kForms] = {0, DocFlagUtf16LeFile, 0, 0};
};

long FileSize(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return 0;
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fclose(file);
  return size;
}

// The three files, written once by the file layer itself.
const Fixture& Files() {
  static const Fixture fixture = [] {
    Fixture f;
    std::string pattern = "/tmp/markupfiles-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    f.folder = pattern;
    const char* names[kForms] = {"utf8.xml", "utf16le.xml", "windows1252.xml", "store4k.xml"};
    f.texts[kUtf8] = PropertyStore("UTF-8");
    f.texts[kUtf16Le] = PropertyStore("UTF-16");
    f.texts[kWindows1252] = PropertyStore("windows-1252");
    f.texts[kStore4k] = PropertyStore("UTF-8", 4000);
    for (int form = 0; form < kForms; ++form) {
      f.files[form] = f.folder + "/" + names[form];
      int flags = f.flags[form];
      if (!CXmlDoc::WriteTextFile(f.files[form].c_str(), f.texts[form], nullptr, &flags)) abort();
      f.sizes[form] = FileSize(f.files[form]);
    }
    return f;
  }();
  return fixture;
}

void BM_Load(benchmark::State& state, Form form) {
  const Fixture& f = Files();
  for (auto _ : state) {
    CXmlDoc doc;
    if (doc.Load(f.files[form].c_str()) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(doc.GetDoc().data());
  }
  state.SetBytesProcessed(state.iterations() * f.sizes[form]);
}

// The file layer alone: read, convert, no parse.
void BM_ReadTextFile(benchmark::State& state, Form form) {
  const Fixture& f = Files();
  for (auto _ : state) {
    std::string text;
    if (CXmlDoc::ReadTextFile(f.files[form].c_str(), text) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * f.sizes[form]);
}

void BM_Save(benchmark::State& state, Form form) {
  const Fixture& f = Files();
  CXmlDoc doc;
  doc.Load(f.files[form].c_str());
  const std::string path = f.folder + "/saved.xml";
  for (auto _ : state) {
    if (!doc.Save(path.c_str())) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * f.sizes[form]);
}

void BM_PugiLoad(benchmark::State& state, Form form) {
  const Fixture& f = Files();
  const pugi::xml_encoding encoding = form == kUtf16Le ? pugi::encoding_utf16_le : pugi::encoding_auto;
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_file(f.files[form].c_str(), pugi::parse_default, encoding)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(state.iterations() * f.sizes[form]);
}

void BM_PugiSave(benchmark::State& state, Form form) {
  const Fixture& f = Files();
  pugi::xml_document doc;
  doc.load_file(f.files[form].c_str());
  const std::string path = f.folder + "/pugi-saved.xml";
  const pugi::xml_encoding encoding = form == kUtf16Le ? pugi::encoding_utf16_le : pugi::encoding_utf8;
  const unsigned format = pugi::format_raw | (form == kUtf16Le ? pugi::format_write_bom : 0);
  for (auto _ : state) {
    if (!doc.save_file(path.c_str(), "", format, encoding)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * f.sizes[form]);
}

BENCHMARK_CAPTURE(BM_Load, utf8, kUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PugiLoad, utf8, kUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, utf16le, kUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PugiLoad, utf16le, kUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, windows1252, kWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTextFile, utf8, kUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTextFile, utf16le, kUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTextFile, windows1252, kWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, utf8, kUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PugiSave, utf8, kUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, utf16le, kUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PugiSave, utf16le, kUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, windows1252, kWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, store4k, kStore4k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PugiLoad, store4k, kStore4k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Save, store4k, kStore4k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PugiSave, store4k, kStore4k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
