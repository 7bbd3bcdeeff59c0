// A property file with arbitrary contents, loaded and then read and changed by a fixed
// sequence of operations. Nothing may crash, hang or touch memory out of bounds, the file the
// changes leave behind must load again, and a change that reports success must read back from
// the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>

#include "FuzzSupport.h"
#include "PropertyHandler.h"

namespace {

using fuzzsupport::Require;

std::string TemporaryPath() {
  char path[64];
  // A memory-backed folder keeps the many saves of each run fast.
  snprintf(path, sizeof path, "%s/property-fuzz-%d.setting", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp",
           static_cast<int>(getpid()));
  return path;
}

void RunOperations(const std::string& path, const std::string& text) {
  CPropertyHandler store;
  if (store.Load(path.c_str()) != 0) return;
  unsigned int number = 0;
  std::string value;
  std::list<std::string> names;
  std::list<std::string> inner;
  CData binary;
  store.Get("REPLACE_PATCH_APPLY_DONE", &number);
  store.Get("A/B", &value);
  store.Get("A/B", binary);
  store.Enum("", names);
  for (const std::string& name : names) store.Enum(name, inner);
  store.EnumEX("32/QL-R55", "property", names);
  store.GetDocument("A", &value);
  store.GetProperties("", &value);
  const bool numberSet = store.Set("REPLACE_PATCH_APPLY_DONE", 1u) == 1;
  const bool stringSet = store.Set("A/B/C", std::string("v&<>\"'")) == 1;
  {
    CPropertyHandler written;
    Require(written.Load(path.c_str()) == 0, "a file the store wrote cannot be loaded");
    Require(!numberSet || (written.Get("REPLACE_PATCH_APPLY_DONE", &number) == 1 && number == 1),
            "a number set does not read back");
    Require(!stringSet || (written.Get("A/B/C", &value) == 1 && value == "v&<>\"'"), "a string set does not read back");
  }
  store.Delete("A/B/C");
  store.DeleteDocument("A");
  store.SetProperties(text);
  store.SetDocument("X/Y", text);
  CPropertyHandler::GetAttributeFromConfigXML(text, "K", &value);
  std::string edited = text;
  CPropertyHandler::DeletePropertyFromConfigXML(&edited, "K");

  CPropertyHandler reloaded;
  reloaded.Load(path.c_str());
  reloaded.Get("REPLACE_PATCH_APPLY_DONE", &number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TemporaryPath();
  const std::string text(reinterpret_cast<const char*>(data), size);
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  RunOperations(path, text);
  unlink(path.c_str());
  return 0;
}
