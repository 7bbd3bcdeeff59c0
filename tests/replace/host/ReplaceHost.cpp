// replacehost: loads libreplace.so as the service does and calls DeviceReplace on command.
//
//   replacehost LIBREPLACE < commands
//
// Commands, one a line (words separated by blanks):
//   call CLASS IDENTIFIER [LIBRARY]   one DeviceReplace call; IDENTIFIER or LIBRARY "-null-"
//                                     passes a null pointer (LIBRARY defaults to a fixed path)
//   call-null-outcome CLASS IDENTIFIER   the same with a null outcome pointer
//   call-null-port CLASS IDENTIFIER      the same with a null port-name pointer
//   concurrent CLASS THREADS CALLS ID...   THREADS threads make CALLS calls each for devices of
//                                     CLASS, thread t taking the identifiers from position t
//                                     on, round robin
// Each call prints "rc=0x%08x outcome=N port=NAME"; an outcome never written prints "-", a
// port area never written prints "(untouched)". "concurrent" prints one line
// "calls=N failures=N" and then "rc=..." for the first failure, if any.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef unsigned int (*DeviceReplaceFunction)(const char*, unsigned int, const char*, unsigned int*, char*);

const char kUntouched[] = "(untouched)";
const unsigned int kNoOutcome = 0xDEADBEEF;
const char kDefaultLibrary[] = "/opt/norde/brindle/libbrcomm.so";

const char* Argument(const std::string& word) { return word == "-null-" ? nullptr : word.c_str(); }

std::string Describe(unsigned int rc, unsigned int outcome, const char* port) {
  char line[400];
  const std::string outcomeText = outcome == kNoOutcome ? "-" : std::to_string(outcome);
  snprintf(line, sizeof line, "rc=0x%08x outcome=%s port=%s", rc, outcomeText.c_str(), port);
  return line;
}

struct Call {
  DeviceReplaceFunction function;
  std::string Run(unsigned int deviceClass, const char* identifier, const char* library, bool nullOutcome,
                  bool nullPort) const {
    unsigned int outcome = kNoOutcome;
    char port[256];
    memcpy(port, kUntouched, sizeof kUntouched);
    const unsigned int rc =
        function(library, deviceClass, identifier, nullOutcome ? nullptr : &outcome, nullPort ? nullptr : port);
    return Describe(rc, outcome, port);
  }
};

void RunConcurrent(DeviceReplaceFunction function, unsigned int deviceClass, int threads, int calls,
                   const std::vector<std::string>& ids) {
  std::mutex lock;
  int failures = 0;
  std::string firstFailure;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < calls; ++i) {
        const std::string& id = ids[(t + i) % ids.size()];
        unsigned int outcome = kNoOutcome;
        char port[256] = "";
        const unsigned int rc = function(kDefaultLibrary, deviceClass, id.c_str(), &outcome, port);
        if (rc != 0 || outcome < 2 || outcome > 4) {
          std::lock_guard<std::mutex> hold(lock);
          if (failures++ == 0) firstFailure = Describe(rc, outcome, port);
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  printf("calls=%d failures=%d\n", threads * calls, failures);
  if (failures > 0) printf("%s\n", firstFailure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: replacehost LIBREPLACE < commands\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    fprintf(stderr, "replacehost: %s\n", dlerror());
    return 2;
  }
  Call call{reinterpret_cast<DeviceReplaceFunction>(dlsym(library, "DeviceReplace"))};
  if (call.function == nullptr) {
    fprintf(stderr, "replacehost: no DeviceReplace in %s\n", argv[1]);
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    if (!(words >> command)) continue;
    if (command == "concurrent") {
      unsigned int deviceClass = 0;
      int threads = 0;
      int calls = 0;
      words >> deviceClass >> threads >> calls;
      std::vector<std::string> ids;
      for (std::string id; words >> id;) ids.push_back(id);
      if (threads <= 0 || calls <= 0 || ids.empty()) return 2;
      RunConcurrent(call.function, deviceClass, threads, calls, ids);
    } else if (command == "call" || command == "call-null-outcome" || command == "call-null-port") {
      unsigned int deviceClass = 0;
      std::string identifier;
      std::string libraryPath = kDefaultLibrary;
      words >> deviceClass >> identifier >> libraryPath;
      printf("%s\n", call.Run(deviceClass, Argument(identifier), Argument(libraryPath),
                              command == "call-null-outcome", command == "call-null-port")
                         .c_str());
    } else {
      fprintf(stderr, "replacehost: unknown command %s\n", command.c_str());
      return 2;
    }
    fflush(stdout);
  }
  dlclose(library);
  return 0;
}
