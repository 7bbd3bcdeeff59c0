// Fuzzes the package marker with arbitrary package files: a file holding "KVD" stays as it
// was; any other file ends in "_KVD]" in place of its last byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PackageMarker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string before(reinterpret_cast<const char*>(data), size);
  FILE* file = tmpfile();
  if (file == nullptr) return 0;
  fwrite(before.data(), 1, before.size(), file);
  const CPackageMarker::Outcome outcome = CPackageMarker::Mark(file);
  rewind(file);
  std::string after(before.size() + 8, '\0');
  after.resize(fread(&after[0], 1, after.size(), file));
  fclose(file);
  const bool marked = before.find("KVD") != std::string::npos;
  const std::string expected = marked ? before : before.substr(0, before.empty() ? 0 : before.size() - 1) + "_KVD]";
  if (after != expected ||
      outcome != (marked ? CPackageMarker::Outcome::kAlreadyMarked : CPackageMarker::Outcome::kMarked)) {
    abort();
  }
  return 0;
}
