/*
 * Decides whether a call should fail by matching it against the rule lines of a text, and counts
 * limited rules down in that same text. LinesOf splits the text into words kept as offsets, Read
 * judges one line against the call, and Consume takes the first line that applies and edits its
 * count in place. ConsumeInFile wraps this in a read and a write of the whole file, so the count
 * carries over to later calls through the file alone.
 */
#include "FaultRules.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "StateEscape.h"

namespace faultrules {
namespace {

// Newline is absent because LinesOf has already split on it; carriage return counts as space, so
// lines ending in CR LF read the same.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A word of a line, as its offset in the whole text and its length.
struct Word {
  size_t at;
  size_t length;
};

std::vector<Word> WordsOf(const std::string& text, size_t begin, size_t end) {
  std::vector<Word> words;
  size_t i = begin;
  for (;;) {
    while (i < end && IsSpace(text[i])) ++i;
    if (i == end) return words;
    const size_t start = i;
    while (i < end && !IsSpace(text[i])) ++i;
    words.push_back({start, i - start});
  }
}

// The words of every line that is not a comment, blank lines included as none.
std::vector<std::vector<Word>> LinesOf(const std::string& text) {
  std::vector<std::vector<Word>> lines;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    // A last line without a newline ends at the end of the text; begin then passes the size and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::vector<Word> words = WordsOf(text, begin, end);
    if (!words.empty() && text[words[0].at] != '#') lines.push_back(std::move(words));
    begin = end + 1;
  }
  return lines;
}

bool IsWord(const std::string& text, const Word& word, const std::string& expected) {
  return text.compare(word.at, word.length, expected) == 0;
}

// A number in decimal, octal with a leading 0 or hexadecimal with 0x, with nothing before or
// after it; empty for anything else.
std::optional<uint64_t> NumberOf(const std::string& text) {
  // strtoull would skip leading space and accept a sign, turning "-1" into a huge value, so these
  // are refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+' || IsSpace(text[0])) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // The end check refuses partly read text: "08" is taken as octal, stops at the 8 and gives no
  // number. errno catches values beyond the range.
  if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
  return static_cast<uint64_t>(value);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool SameValue(const std::string& rule, const std::string& call, ValueCase valueCase) {
  return valueCase == ValueCase::kExact ? rule == call : Lower(rule) == Lower(call);
}

// One rule line read against one call.
struct Reading {
  bool applies = false;
  unsigned int code = 0;
  std::optional<uint64_t> times;  // empty: no limit
  Word timesValue{0, 0};          // where the count is written
};

Reading Read(const std::string& text, const std::vector<Word>& words, const Attributes& call, ValueCase valueCase) {
  Reading reading;
  const std::optional<uint64_t> code = NumberOf(text.substr(words[1].at, words[1].length));
  bool applies = code && *code <= 0xFFFFFFFFu;
  std::optional<std::string> timesText;
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string word = text.substr(words[i].at, words[i].length);
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
      applies = false;
      continue;
    }
    const std::string key = word.substr(0, equals);
    // The word is split at its first '=' before unescaping, so an escaped '=' stays in the value:
    // "name=a%3Db" gives "a=b".
    const std::string value = stateescape::Unescape(word.substr(equals + 1));
    if (key == "times") {
      timesText = value;
      // The range covers the count as written in the whole text. In "Open 5 times=2" the word
      // starts at 7 and its '=' is at 5 within it, so the count is at 13 with length 7 - 5 - 1 =
      // 1.
      reading.timesValue = {words[i].at + equals + 1, words[i].length - equals - 1};
      continue;
    }
    const auto attribute = call.find(key);
    if (attribute == call.end() || !SameValue(value, attribute->second, valueCase)) applies = false;
  }
  if (timesText) {
    reading.times = NumberOf(*timesText);
    if (!reading.times) applies = false;
  }
  // An empty optional differs from 0, so a rule without a count passes here; only a count that has
  // reached 0 is used up.
  reading.applies = applies && reading.times != uint64_t{0};
  reading.code = applies ? static_cast<unsigned int>(*code) : 0;
  return reading;
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteWhole(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".new";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports buffered data that could not be flushed.
  if (std::fclose(file) != 0 || !written) {
    std::remove(temporary.c_str());
    return false;
  }
#ifdef _WIN32
  std::remove(path.c_str());  // the C library of Windows renames onto no existing file
#endif
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

std::optional<unsigned int> RuleText::Consume(const std::string& function, const Attributes& call,
                                              ValueCase valueCase) {
  // Order matters: with "Open 5 times=1" above "Open 6", the first call gets 5 and leaves times=0,
  // and later calls fall through to 6.
  for (const std::vector<Word>& words : LinesOf(m_text)) {
    if (words.size() < 2 || !IsWord(m_text, words[0], function)) continue;
    const Reading reading = Read(m_text, words, call, valueCase);
    if (!reading.applies) continue;
    if (reading.times) {
      // The new count can be shorter, as when 10 becomes 9, which shifts every later offset. The
      // words of this pass are stale from here on, so the function returns without reading another
      // line.
      m_text.replace(reading.timesValue.at, reading.timesValue.length, std::to_string(*reading.times - 1));
      m_changed = true;
    }
    return reading.code;
  }
  return std::nullopt;
}

bool RuleText::Has(const std::string& flag) const {
  for (const std::vector<Word>& words : LinesOf(m_text)) {
    if (words.size() == 1 && IsWord(m_text, words[0], flag)) return true;
  }
  return false;
}

std::optional<unsigned int> ConsumeInFile(const std::string& path, const std::string& function, const Attributes& call,
                                          ValueCase valueCase) {
  const std::optional<std::string> text = ReadWhole(path);
  if (!text) return std::nullopt;
  RuleText rules(*text);
  const std::optional<unsigned int> code = rules.Consume(function, call, valueCase);
  // A match on a rule without a count leaves the text unchanged, and the file is then not
  // rewritten.
  if (rules.Changed()) WriteWhole(path, rules.Text());
  return code;
}

bool HasInFile(const std::string& path, const std::string& flag) {
  const std::optional<std::string> text = ReadWhole(path);
  return text && RuleText(*text).Has(flag);
}

}  // namespace faultrules
