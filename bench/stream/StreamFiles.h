// The inputs of the streaming benchmark: a generated XML file of a chosen size, the temporary
// folder that holds it, and the size lists read from the environment.
//
// The file is a <root> of <group> elements, each holding items like
//   <item id="17" name="item 17" kind="beta">text of item 17 &amp; its notes</item>
// where every eighth item holds two <part> elements instead of text. Every element carries an
// id attribute, so a walk that reads "id" of each element reads one attribute per element.
#ifndef BRINDLE_BENCH_STREAM_STREAMFILES_H_
#define BRINDLE_BENCH_STREAM_STREAMFILES_H_

#include <string>
#include <vector>

// A folder made under $TMPDIR (else /tmp) for one run; it and what it holds are removed when
// the object goes. Aborts when the folder cannot be made.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path of name inside the folder.
  std::string File(const char* name) const { return path + "/" + name; }

 private:
  std::string path;
};

// What a generated file holds.
struct GeneratedFile {
  long long bytes = 0;     // its size
  long long elements = 0;  // its elements, the root included
  long long idBytes = 0;   // bytes of all the id values together
};

// Writes a file of at least size bytes (it stops after the group that reaches size) with large
// buffered writes. False when the file cannot be written whole.
bool WriteGeneratedFile(const std::string& path, long long size, GeneratedFile& file);

// "256M", "1G", "4096K", "1000" (bytes): the size, or 0 when the text is not one.
long long ParseSize(const std::string& text);
// A comma-separated list of sizes from the environment variable name, else from fallback.
// Exits with a message when an entry is not a size.
std::vector<long long> SizesFromEnvironment(const char* name, const char* fallback);
// A count from the environment variable name (plain digits), else fallback. Exits with a
// message when the value is not a positive count.
long long CountFromEnvironment(const char* name, long long fallback);
// A size for people: "256M", "1G", "1.5G".
std::string SizeLabel(long long bytes);

#endif  // BRINDLE_BENCH_STREAM_STREAMFILES_H_
