/*
 * Builds the benchmark texts in memory and collects real files from the machine. The generators
 * depend on their arguments alone, so a call gives the same bytes on each run, whereas the files
 * vary with what is installed. ReadFile reports an unreadable file as an empty string, and both
 * collecting functions drop empty texts, so an absent file costs its rows and nothing else.
 */
#include "MarkupBenchInputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string MakePropertyStore(int types, int properties) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xmlroot>\r\n";
  for (int t = 0; t < types; ++t) {
    text += "  <type value=\"doc" + std::to_string(t) + "\">\r\n";
    for (int p = 0; p < properties; ++p) {
      // Each third property is a number: p = 3 gives 3 * 7919 = 23757, and p = 4 gives the string
      // USB4&amp;Printer.
      text += "    <property id=\"PORT_SETTING_" + std::to_string(p) + "\" valuetype=\"" +
              (p % 3 == 0 ? "number" : "string") + "\" value=\"" +
              (p % 3 == 0 ? std::to_string(p * 7919) : "USB" + std::to_string(p) + "&amp;Printer") + "\"/>\r\n";
    }
    text += "  </type>\r\n";
  }
  text += "</xmlroot>\r\n";
  return text;
}

std::string MakeDeep(int depth, size_t targetBytes) {
  std::string text = "<root>";
  // The size is tested between chains, so the last chain is completed and the text may exceed the
  // target.
  while (text.size() < targetBytes) {
    for (int d = 0; d < depth; ++d) text += "<level" + std::to_string(d % 10) + " d=\"" + std::to_string(d) + "\">";
    text += "leaf text";
    for (int d = depth - 1; d >= 0; --d) text += "</level" + std::to_string(d % 10) + ">";
  }
  return text + "</root>";
}

std::string MakeAttributeHeavy(size_t targetBytes) {
  std::string text = "<root>\n";
  for (int i = 0; text.size() < targetBytes; ++i) {
    text += "<item";
    for (int a = 0; a < 12; ++a) {
      // Numbers run on across items: attribute3 of item 2 holds "value 27".
      text += " attribute" + std::to_string(a) + "=\"value " + std::to_string(i * 12 + a) + "\"";
    }
    text += "/>\n";
  }
  return text + "</root>\n";
}

std::string MakeLoneEndTags(int depth, size_t targetBytes) {
  std::string text = "<root>";
  // Written in full whatever the target. With depth 20,000 this makes 180,006 bytes, leaving room
  // for 86,857 end tags in 1 MiB.
  for (int d = 0; d < depth; ++d) text += "<item[1]>";
  while (text.size() < targetBytes) text += "</item[2]>";
  return text + "</root>";
}

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::vector<BenchInput> AllInputs() {
  std::vector<BenchInput> inputs = {
      {"PropertyStore300", MakePropertyStore(10, 30)},
      {"PropertyStore1MB", MakePropertyStore(100, 90)},
      {"PropertyStore6MB", MakePropertyStore(600, 90)},
      {"Deep", MakeDeep(400, 1 << 20)},
      {"AttributeHeavy", MakeAttributeHeavy(1 << 20)},
      {"LoneEndTags", MakeLoneEndTags(20000, 1 << 20)},
  };
  const char* files[][2] = {
      {"IsoCodes", "/usr/share/xml/iso-codes/iso_639-3.xml"},
      {"MimeTypes", "/usr/share/mime/packages/freedesktop.org.xml"},
  };
  for (const auto& file : files) {
    std::string text = ReadFile(file[1]);
    if (!text.empty()) inputs.push_back({file[0], text});
  }
  return inputs;
}

std::vector<std::string> SmallConfigDocuments() {
  const char* folders[] = {"/usr/share/fontconfig/conf.avail", "/etc/fonts/conf.avail"};
  std::vector<std::string> paths;
  for (const char* folder : folders) {
    std::error_code error;
    // The error code keeps a missing folder from throwing; the loop just ends.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".conf" && it->is_regular_file(error)) paths.push_back(it->path().string());
    }
  }
  // Directory order is unspecified, so sorting keeps the sequence of documents repeatable.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> documents;
  for (const std::string& path : paths) {
    std::string text = ReadFile(path.c_str());
    if (!text.empty() && text.size() <= kSmallDocumentBytes) documents.push_back(text);
  }
  return documents;
}
