// Generation of the streaming benchmark's input files, its temporary folder and its settings.
#include "StreamFiles.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so pattern
// holds the real folder name afterwards.
TempFolder::TempFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    std::perror(pattern.c_str());
    std::abort();
  }
  path = pattern;
}

// Deletes the direct entries first because rmdir needs an empty folder. Files must stay at the top
// level: unlink doesn't remove subfolders.
TempFolder::~TempFolder() {
  if (DIR* folder = opendir(path.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        unlink((path + "/" + entry->d_name).c_str());
      }
    }
    closedir(folder);
  }
  rmdir(path.c_str());
}

namespace {

// An output buffer of 8 MiB flushed to a file with one fwrite each time it fills.
class FileWriter {
 public:
  explicit FileWriter(FILE* out) : file(out), buffer(new char[kSize]) {}

  // length must not exceed kSize: after draining, the piece is copied with no further check.
  void Put(const char* text, size_t length) {
    if (used + length > kSize) Drain();
    std::memcpy(buffer.get() + used, text, length);
    used += length;
  }
  template <size_t N>
  void Put(const char (&text)[N]) {
    // N includes a string literal's closing zero, which must not reach the file.
    Put(text, N - 1);
  }
  // Puts number in decimal and returns the digits' count.
  long long Put(long long number) {
    // Enough for the longest long long, 20 characters with its sign.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    Put(digits, static_cast<size_t>(end - digits));
    return end - digits;
  }
  // Writes what is buffered; false once any write has failed.
  bool Drain() {
    if (used && std::fwrite(buffer.get(), 1, used, file) != used) failed = true;
    // Counts the bytes even after a failed write, so a loop that waits for Written to reach a size
    // still ends.
    written += static_cast<long long>(used);
    used = 0;
    return !failed;
  }
  // Includes bytes still in the buffer, so the size can be checked without flushing.
  long long Written() const { return written + static_cast<long long>(used); }

 private:
  static constexpr size_t kSize = 8u << 20;
  // Borrowed: the caller closes it, and must call Drain first because destruction doesn't flush.
  FILE* file;
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  long long written = 0;
  bool failed = false;
};

constexpr int kItemsPerGroup = 32;
const char* const kKinds[] = {"alpha", "beta", "gamma", "delta"};

// One group of items, ids counted on from id; adds what it writes to file.
void PutGroup(FileWriter& out, long long group, long long& id, GeneratedFile& file) {
  out.Put("<group id=\"g");
  // Counts the letter g and the digits: group 12 adds 3.
  file.idBytes += 1 + out.Put(group);
  out.Put("\" kind=\"block\">\n");
  ++file.elements;
  // id is the caller's counter, so ids run on across groups: 1 to 32, then 33 to 64. A group adds
  // 41 elements: itself, 32 items and two parts in each of four items.
  for (int i = 0; i < kItemsPerGroup; ++i, ++id, ++file.elements) {
    out.Put("<item id=\"");
    file.idBytes += out.Put(id);
    out.Put("\" name=\"item ");
    out.Put(id);
    out.Put("\" kind=\"");
    // Every eighth item is a set with two parts; the others take their kind from the id, so 4 is
    // alpha and 5 is beta.
    const char* kind = id % 8 == 0 ? "set" : kKinds[id % 4];
    out.Put(kind, std::strlen(kind));
    if (id % 8 == 0) {
      out.Put("\"><part id=\"");
      // The 2 stands for the suffix .1, so item 8 adds 3 bytes for "8.1".
      file.idBytes += 2 + out.Put(id);
      out.Put(".1\" name=\"first\">part one</part><part id=\"");
      file.idBytes += 2 + out.Put(id);
      out.Put(".2\" name=\"second\">part two</part></item>\n");
      file.elements += 2;
    } else {
      out.Put("\">text of item ");
      out.Put(id);
      out.Put(" &amp; its notes</item>\n");
    }
  }
  out.Put("</group>\n");
}

}  // namespace

// size is a lower limit: groups are written whole until it is reached, then the root is closed.
// file receives the exact totals, against which a reader's counts can be checked.
bool WriteGeneratedFile(const std::string& path, long long size, GeneratedFile& file) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::setvbuf(out, nullptr, _IONBF, 0);  // the writer's own buffer is the only one
  FileWriter writer(out);
  writer.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root id=\"0\">\n");
  file = GeneratedFile();
  // The root element and its one-character id are counted here, as PutGroup sees only groups.
  file.elements = 1;
  file.idBytes = 1;
  long long id = 1;
  for (long long group = 1; writer.Written() < size; ++group) PutGroup(writer, group, id, file);
  writer.Put("</root>\n");
  const bool written = writer.Drain();
  // Closes even when draining failed, so the handle isn't leaked.
  const bool closed = std::fclose(out) == 0;
  file.bytes = writer.Written();
  return written && closed;
}

// Returns 0 for anything that isn't a positive whole number with at most one unit letter: 64M
// gives 67108864, while 1.5G fails on the rest ".5G".
long long ParseSize(const std::string& text) {
  long long number = 0;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, number);
  if (parsed.ec != std::errc() || number <= 0) return 0;
  const std::string unit(parsed.ptr, end);
  int shift = 0;
  if (unit == "K" || unit == "k") shift = 10;
  else if (unit == "M" || unit == "m") shift = 20;
  else if (unit == "G" || unit == "g") shift = 30;
  else if (!unit.empty()) return 0;
  // Keeps the shifted result at or below 2^62; with G the largest number is 2^32.
  if (number > (1LL << (62 - shift))) return 0;
  return number << shift;
}

// Returns at least one size or exits, so callers may take the first unchecked. An empty entry, as
// after a trailing comma, is an error too.
std::vector<long long> SizesFromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  const std::string list = value && *value ? value : fallback;
  std::vector<long long> sizes;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    const std::string entry = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const long long size = ParseSize(entry);
    if (!size) {
      std::fprintf(stderr, "%s: \"%s\" is not a size (e.g. 256M, 1G)\n", name, entry.c_str());
      std::exit(2);
    }
    sizes.push_back(size);
    if (comma == std::string::npos) return sizes;
    from = comma + 1;
  }
}

long long CountFromEnvironment(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  long long count = 0;
  const char* end = value + std::strlen(value);
  const auto parsed = std::from_chars(value, end, count);
  // The whole text must be digits, so 10M is refused here although ParseSize takes it.
  if (parsed.ec != std::errc() || parsed.ptr != end || count <= 0) {
    std::fprintf(stderr, "%s: \"%s\" is not a positive count\n", name, value);
    std::exit(2);
  }
  return count;
}

std::string SizeLabel(long long bytes) {
  const char* const units[] = {"", "K", "M", "G"};
  int unit = 0;
  double value = static_cast<double>(bytes);
  // Stops at G, so larger sizes keep that unit: 1536 becomes 1.5K and 2^41 becomes 2048G.
  while (unit < 3 && value >= 1024) {
    value /= 1024;
    ++unit;
  }
  char label[32];
  std::snprintf(label, sizeof label, value == static_cast<long long>(value) ? "%.0f%s" : "%.1f%s", value,
                units[unit]);
  return label;
}
