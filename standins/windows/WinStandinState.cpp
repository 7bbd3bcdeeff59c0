#include "WinStandinState.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace winstandin {
namespace {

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
  std::string path = folder != nullptr && *folder ? folder : ".";
  const char last = path.back();
  if (last != '/' && last != '\\') path += path.find('\\') != std::string::npos ? '\\' : '/';
  return path + name;
}

std::optional<unsigned int> ConsumeFault(const std::string& function, const std::map<std::string, std::string>& call) {
  const std::string path = StatePath("faults");
  std::vector<std::string> lines = ReadLines(path);
  for (std::string& line : lines) {
    std::vector<std::string> words = Words(line);
    if (words.size() < 2 || words[0] != function) continue;
    bool matches = true;
    long times = -1;
    size_t timesIndex = 0;
    for (size_t i = 2; i < words.size(); ++i) {
      const size_t equals = words[i].find('=');
      if (equals == std::string::npos) continue;
      const std::string key = words[i].substr(0, equals);
      const std::string value = words[i].substr(equals + 1);
      if (key == "times") {
        times = std::strtol(value.c_str(), nullptr, 0);
        timesIndex = i;
      } else {
        const auto found = call.find(key);
        if (found == call.end() || found->second != value) matches = false;
      }
    }
    if (!matches || times == 0) continue;
    const unsigned int code = static_cast<unsigned int>(std::strtoul(words[1].c_str(), nullptr, 0));
    if (times > 0) {
      words[timesIndex] = "times=" + std::to_string(times - 1);
      line.clear();
      for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
      WriteLines(path, lines);
    }
    return code;
  }
  return std::nullopt;
}

bool HasFlag(const std::string& flag) {
  for (const std::string& line : ReadLines(StatePath("faults"))) {
    const std::vector<std::string> words = Words(line);
    if (words.size() == 1 && words[0] == flag) return true;
  }
  return false;
}

std::string Utf8Of(const std::u16string& units) {
  std::string bytes;
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned long c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

std::u16string Utf16Of(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    unsigned long c = length == 1 ? lead : lead & (0x7F >> length);
    bool complete = i + length <= bytes.size();
    for (int k = 1; complete && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      complete = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!complete || (length == 1 && lead >= 0x80)) {
      units += u'\uFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
    i += length;
  }
  return units;
}

PortFile::PortFile() {
  for (const std::string& line : ReadLines(StatePath("ports"))) {
    const std::vector<std::string> words = Words(line);
    if (words.size() == 2 && words[0] == "port") {
      m_blocks.push_back(Block{Unescape(words[1]), {line}});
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
      if (words.size() != 4 || words[0] != "item" || std::strtoul(words[1].c_str(), nullptr, 10) != item) continue;
      value->isNumber = words[2] == "num";
      value->number = value->isNumber ? static_cast<unsigned int>(std::strtoul(words[3].c_str(), nullptr, 10)) : 0;
      value->text = value->isNumber ? std::string() : Unescape(words[3]);
      return true;
    }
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
