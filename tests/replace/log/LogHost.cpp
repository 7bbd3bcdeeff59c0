// log_host: a minimal service stand-in that loads libreplace.so and calls DeviceReplace.
//
//   log_host LIBREPLACE LIBRARY CLASS IDENTIFIER [CALLS]
//
// LIBRARY and IDENTIFIER given as "-null" pass null pointers. The port-name area is 256
// zero-filled bytes. For each of CALLS calls (default 1) it prints:
//   outcome-address <hex>   (as the log renders addresses)
//   port-address <hex>
//   rc <hex>
//   outcome <decimal>
//   port <text>
// Exit status 0, or 2 when the library or DeviceReplace cannot be found.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using DeviceReplaceFunction = unsigned int (*)(const char*, unsigned int, const char*, unsigned int*, char*);

const char* Argument(const char* text) { return strcmp(text, "-null") == 0 ? nullptr : text; }

unsigned long long Address(const void* pointer) {
  return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: log_host LIBREPLACE LIBRARY CLASS IDENTIFIER [CALLS]\n");
    return 2;
  }
  void* plugin = dlopen(argv[1], RTLD_NOW);
  if (plugin == nullptr) {
    fprintf(stderr, "log_host: %s\n", dlerror());
    return 2;
  }
  auto deviceReplace = reinterpret_cast<DeviceReplaceFunction>(dlsym(plugin, "DeviceReplace"));
  if (deviceReplace == nullptr) {
    fprintf(stderr, "log_host: no DeviceReplace\n");
    return 2;
  }
  const int calls = argc > 5 ? atoi(argv[5]) : 1;
  for (int call = 0; call < calls; ++call) {
    unsigned int outcome = 0;
    char portName[256] = {};
    const unsigned int rc = deviceReplace(Argument(argv[2]), static_cast<unsigned int>(strtoul(argv[3], nullptr, 0)),
                                          Argument(argv[4]), &outcome, portName);
    printf("outcome-address %llx\nport-address %llx\nrc %x\noutcome %u\nport %s\n", Address(&outcome),
           Address(portName), rc, outcome, portName);
  }
  dlclose(plugin);
  return 0;
}
