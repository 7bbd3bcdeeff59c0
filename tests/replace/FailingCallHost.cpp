// failingcallhost: loads libreplace.so as the service does and makes one DeviceReplace call
// again and again, each time with another of its allocations failing.
//
//   failingcallhost LIBREPLACE CLASS IDENTIFIER [LIBRARY]
//
// Round n makes the n-th allocation of the call fail (FailingAllocation.h), then checks that
// the library lock is free again: a call of class 2 from another thread must get it within
// 10 s. Before every round the stand-ins' port table ($NORDE_STANDIN_STATE/ports) is put back
// as it was at the start, so every round meets the same configuration. One line per round:
//   rc=0x%08x outcome=N port=NAME ports=same|changed
// ("-" for an outcome never written, "(untouched)" for a port area never written). The
// rounds end with the first call that reached no failing allocation; then "rounds=N". A lock
// still held prints "lock held" and ends the program with status 3.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "FailingAllocation.h"

namespace {

typedef unsigned int (*DeviceReplaceFunction)(const char*, unsigned int, const char*, unsigned int*, char*);

const char kUntouched[] = "(untouched)";
const unsigned int kNoOutcome = 0xDEADBEEF;
const unsigned long kMostRounds = 100000;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool LockIsFree(DeviceReplaceFunction deviceReplace, const char* library) {
  std::future<unsigned int> probe = std::async(std::launch::async, [=] {
    unsigned int outcome = 0;
    char port[256] = "";
    return deviceReplace(library, 2, "probe", &outcome, port);
  });
  return probe.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: failingcallhost LIBREPLACE CLASS IDENTIFIER [LIBRARY]\n");
    return 2;
  }
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto deviceReplace =
      plugin != nullptr ? reinterpret_cast<DeviceReplaceFunction>(dlsym(plugin, "DeviceReplace")) : nullptr;
  if (deviceReplace == nullptr) {
    fprintf(stderr, "failingcallhost: cannot bind DeviceReplace in %s\n", argv[1]);
    return 2;
  }
  const unsigned int deviceClass = static_cast<unsigned int>(strtoul(argv[2], nullptr, 10));
  const char* identifier = argv[3];
  const char* library = argc == 5 ? argv[4] : "/opt/norde/brindle/libbrcomm.so";
  const char* state = getenv("NORDE_STANDIN_STATE");
  const std::string portsPath = std::string(state != nullptr ? state : "/var/norde/standin") + "/ports";
  const std::string ports = ReadBytes(portsPath);

  for (unsigned long round = 1; round <= kMostRounds; ++round) {
    WriteBytes(portsPath, ports);
    unsigned int outcome = kNoOutcome;
    char port[256];
    memcpy(port, kUntouched, sizeof kUntouched);
    failalloc::Arm(round, reinterpret_cast<const void*>(deviceReplace));
    const unsigned int rc = deviceReplace(library, deviceClass, identifier, &outcome, port);
    const bool reached = failalloc::Disarm();
    const std::string outcomeText = outcome == kNoOutcome ? "-" : std::to_string(outcome);
    printf("rc=0x%08x outcome=%s port=%s ports=%s\n", rc, outcomeText.c_str(), port,
           ReadBytes(portsPath) == ports ? "same" : "changed");
    fflush(stdout);
    if (!LockIsFree(deviceReplace, library)) {
      printf("lock held\n");
      fflush(stdout);
      _exit(3);
    }
    if (!reached) {
      printf("rounds=%lu\n", round);
      return 0;  // the plug-in stays loaded, so that a leak report can name its functions
    }
  }
  printf("rounds=more than %lu\n", kMostRounds);
  return 1;
}
