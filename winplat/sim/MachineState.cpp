/*
 * Keeps the machine's state in text files that cooperating processes share. LoadRecords and
 * SaveRecords turn a file into records and back, and the bitness, code page and clock functions
 * are thin readers and writers on top of them. Neither of the two locks by itself, so a caller
 * that changes a file must hold MachineLock from the load to the save. Locks may nest, which lets
 * ClockAdvance call ClockNow and ClockSet while holding its own.
 */
#include "MachineState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "FaultRules.h"
#include "StateEscape.h"

namespace winplat {
namespace sim {

namespace {

// The in-process side of MachineLock: a recursive mutex, and the flock held while the
// outermost holder of this process has it.
std::recursive_mutex g_processLock;
// Counts the nested MachineLocks of the thread that owns g_processLock; touched only while that
// mutex is held.
int g_lockDepth = 0;
int g_lockFd = -1;

// A missing file reads as "", the same as an empty one, so LoadRecords gives no records for
// either.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary file sits beside the target so that rename can replace it in one step, and a
// reader sees the old contents or the new, not a part. Its name is fixed, so two writers of the
// same file must be kept apart by MachineLock.
bool WriteWhole(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".new";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // fclose comes first in the test so that the file is closed even after a short write. It also
  // flushes, so a full disk may show only here.
  if (fclose(file) != 0 || !written) {
    remove(temporary.c_str());
    return false;
  }
  return rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

std::string MachineDir() {
  const char* dir = getenv("WINPLAT_MACHINE");
  return dir != nullptr ? dir : "";
}

std::string MachinePath(const std::string& name) {
  const std::string dir = MachineDir();
  return dir.empty() ? "" : dir + "/" + name;
}

MachineLock::MachineLock() {
  g_processLock.lock();
  // Only the outermost lock opens the file. A second open in this process would have its own flock
  // and wait forever for the first. The path is therefore fixed at that moment, and changing
  // WINPLAT_MACHINE under a lock does not move it.
  if (g_lockDepth++ == 0) {
    const std::string path = MachinePath("lock");
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
    // the flock after this process closes it.
    g_lockFd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (g_lockFd >= 0) {
      while (flock(g_lockFd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
}

MachineLock::~MachineLock() {
  // The flock goes before the mutex, so the next thread finds depth 0 and no descriptor, and takes
  // its own.
  if (--g_lockDepth == 0 && g_lockFd >= 0) {
    close(g_lockFd);  // closing releases the flock
    g_lockFd = -1;
  }
  g_processLock.unlock();
}

std::string Record::Get(const std::string& key, const std::string& fallback) const {
  for (const auto& field : fields) {
    if (field.first == key) return field.second;
  }
  return fallback;
}

// Tells a missing field from an empty one, which Get with its default fallback cannot.
bool Record::Has(const std::string& key) const {
  for (const auto& field : fields) {
    if (field.first == key) return true;
  }
  return false;
}

void Record::Set(const std::string& key, const std::string& value) {
  for (auto& field : fields) {
    if (field.first == key) {
      field.second = value;
      return;
    }
  }
  fields.emplace_back(key, value);
}

std::vector<Record> LoadRecords(const std::string& file) {
  std::vector<Record> records;
  const std::string path = MachinePath(file);
  if (path.empty()) return records;
  std::istringstream in(ReadWhole(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Record record;
    // Skips blank lines and '#' lines. Since these are not records, the next SaveRecords of the
    // file drops them.
    if (!(words >> record.kind) || record.kind[0] == '#') continue;
    for (std::string word; words >> word;) {
      const size_t equals = word.find('=');
      if (equals == std::string::npos) continue;
      // Splits at the first '=', so "name=Front%20Desk" gives the field "name" with the value
      // "Front Desk".
      record.fields.emplace_back(word.substr(0, equals), Unescape(word.substr(equals + 1)));
    }
    records.push_back(record);
  }
  return records;
}

bool SaveRecords(const std::string& file, const std::vector<Record>& records) {
  const std::string path = MachinePath(file);
  if (path.empty()) return false;
  std::string text;
  for (const Record& record : records) {
    text += record.kind;
    // Only values are escaped; a kind or key must contain no white space, and a key no '=', or the
    // line will not load back as it was.
    for (const auto& field : record.fields) text += " " + field.first + "=" + Escape(field.second);
    text += "\n";
  }
  return WriteWhole(path, text);
}

std::string Escape(const std::string& text) { return stateescape::Escape(text, "="); }

std::string Unescape(const std::string& text) { return stateescape::Unescape(text); }

std::string HexOf(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because a negative char would index outside kHex. Byte 0xAF gives "af".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string BytesOfHex(const std::string& hex) {
  std::string out;
  // Takes whole pairs, so "4a6" gives "J" (4 * 16 + 10 = 74) and the last digit is ignored. A pair
  // that is not hex ends the result there.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = stateescape::HexDigitValue(hex[i]);
    const int low = stateescape::HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) break;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

uint64_t ParseNumber(const std::string& text, uint64_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  // Base 0 picks the base from the prefix: "0x1F" is 31, and "010" is octal 8.
  const unsigned long long value = strtoull(text.c_str(), &end, 0);
  // Refuses overflow, text without digits and trailing characters. The minus test is needed
  // because strtoull accepts "-1" and wraps it to a huge value.
  if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-') return fallback;
  return value;
}

int MachineBits() {
  MachineLock lock;
  for (const Record& record : LoadRecords("machine")) {
    // Anything but 32 counts as 64, including a missing or unreadable number.
    if (record.kind == "machine") return ParseNumber(record.Get("bits"), 64) == 32 ? 32 : 64;
  }
  return 64;
}

UINT MachineCodePage() {
  MachineLock lock;
  for (const Record& record : LoadRecords("machine")) {
    if (record.kind == "machine") return static_cast<UINT>(ParseNumber(record.Get("acp"), 1252));
  }
  return 1252;
}

bool IsWow64() { return ProcessBits() == 32 && MachineBits() == 64; }

uint64_t ClockNow() {
  MachineLock lock;
  for (const Record& record : LoadRecords("clock")) {
    if (record.kind == "clock") return ParseNumber(record.Get("ms"));
  }
  return 0;
}

void ClockSet(uint64_t milliseconds) {
  MachineLock lock;
  Record record{"clock", {{"ms", std::to_string(milliseconds)}}};
  SaveRecords("clock", {record});
}

void ClockAdvance(uint64_t milliseconds) {
  MachineLock lock;
  // The outer lock spans the read and the write, so two processes that each advance by 10 ms move
  // the clock by 20.
  ClockSet(ClockNow() + milliseconds);
}

std::optional<DWORD> ConsumeFault(const std::string& function,
                                  const std::map<std::string, std::string>& attributes) {
  MachineLock lock;
  const std::string path = MachinePath("faults");
  if (path.empty()) return std::nullopt;
  return faultrules::ConsumeInFile(path, function, attributes, faultrules::ValueCase::kIgnoreAsciiCase);
}

}  // namespace sim
}  // namespace winplat
