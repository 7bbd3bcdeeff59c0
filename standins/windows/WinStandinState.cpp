#include "WinStandinState.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "FaultRules.h"
#include "UnicodeCodec.h"

namespace winstandin {
namespace {

// A file that cannot be opened gives no lines, so a missing port table reads as an empty one.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << '\n';
  // Closing flushes the last bytes, so a write that fails only then still makes the result false.
  out.close();
  return static_cast<bool>(out);
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::string StatePath(const std::string& name) {
  const char* folder = std::getenv("NORDE_STANDIN_STATE");
  // An unset or empty variable means the current folder, so path is never empty and back() is
  // valid.
  std::string path = folder != nullptr && *folder ? folder : ".";
  const char last = path.back();
  if (last != '/' && last != '\\') path += path.find('\\') != std::string::npos ? '\\' : '/';
  return path + name;
}

std::optional<unsigned int> ConsumeFault(const std::string& function, const std::map<std::string, std::string>& call) {
  return faultrules::ConsumeInFile(StatePath("faults"), function, call, faultrules::ValueCase::kExact);
}

bool HasFlag(const std::string& flag) { return faultrules::HasInFile(StatePath("faults"), flag); }

std::string Utf8Of(const std::u16string& units) { return unicode::Utf16ToUtf8(units.data(), units.size()); }

std::u16string Utf16Of(const std::string& bytes) { return unicode::Utf8ToUtf16<char16_t>(bytes.data(), bytes.size()); }

PortFile::PortFile() {
  for (const std::string& line : ReadLines(StatePath("ports"))) {
    const std::vector<std::string> words = Words(line);
    if (words.size() == 2 && words[0] == "port") {
      m_blocks.push_back(Block{Unescape(words[1]), {line}});
      // m_names and m_blocks grow together and share indexes; Delete relies on that to erase the
      // same position in both.
      m_names.push_back(m_blocks.back().name);
    } else if (m_blocks.empty()) {
      m_header.push_back(line);
    } else {
      m_blocks.back().lines.push_back(line);
    }
  }
}

bool PortFile::Item(const std::string& port, unsigned int item, PortItem* value) const {
  for (const Block& block : m_blocks) {
    if (block.name != port) continue;
    for (const std::string& line : block.lines) {
      const std::vector<std::string> words = Words(line);
      // The line "item 3 num 25" answers item 3 with the number 25; lines of another shape are
      // passed over.
      if (words.size() != 4 || words[0] != "item" || std::strtoul(words[1].c_str(), nullptr, 10) != item) continue;
      value->isNumber = words[2] == "num";
      value->number = value->isNumber ? static_cast<unsigned int>(std::strtoul(words[3].c_str(), nullptr, 10)) : 0;
      value->text = value->isNumber ? std::string() : Unescape(words[3]);
      return true;
    }
    // Only the first block of that name is searched, and value stays untouched on a miss.
    return false;
  }
  return false;
}

bool PortFile::Delete(const std::string& port) {
  for (size_t i = 0; i < m_blocks.size(); ++i) {
    if (m_blocks[i].name != port) continue;
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(i));
    m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(i));
    std::vector<std::string> lines = m_header;
    // Each block's lines begin with its own port line, so erasing the block removed that line too.
    for (const Block& block : m_blocks) lines.insert(lines.end(), block.lines.begin(), block.lines.end());
    return WriteLines(StatePath("ports"), lines);
  }
  return false;
}

void LogCall(const std::string& line) {
  std::ofstream out(StatePath("calls"), std::ios::binary | std::ios::app);
  out << line << '\n';
}

}  // namespace winstandin
