// The replaced global operator new and delete of FailingAllocation.h. Memory comes from
// malloc and goes back to free, so sanitizers still check every block.
#include "FailingAllocation.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Allocations of the target module counted since the program started or since Arm.
std::atomic<unsigned long> g_count{0};
// The allocation that fails (0: none); reset once it failed, so that only one fails.
std::atomic<unsigned long> g_failAt{0};
std::atomic<bool> g_reached{false};
// Load address of the module whose allocations count.
std::atomic<const void*> g_target{nullptr};
// Set while this thread looks at its own stack, whose helpers must not be counted.
thread_local bool t_inspecting = false;

constexpr int kDeepestFrames = 64;

const void* ModuleOf(const void* address) {
  Dl_info info;
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// Whether the frame lies in the language runtime, which allocates on behalf of its callers.
bool InRuntime(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return true;
  const char* slash = strrchr(info.dli_fname, '/');
  const char* name = slash != nullptr ? slash + 1 : info.dli_fname;
  static const char* const kRuntime[] = {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux",
                                         "libasan.so", "libubsan.so", "libtsan.so", "liblsan.so", "libpthread.so",
                                         "linux-vdso", "linux-gate"};
  for (const char* runtime : kRuntime) {
    if (strncmp(name, runtime, strlen(runtime)) == 0) return true;
  }
  return false;
}

// Whether the module that asked for the allocation (through `caller`, the return address of
// operator new) is the target.
bool AskedByTarget(const void* caller) {
  const void* target = g_target.load();
  if (target == nullptr || t_inspecting) return false;
  t_inspecting = true;
  void* frames[kDeepestFrames];
  const int depth = backtrace(frames, kDeepestFrames);
  int first = 0;
  while (first < depth && frames[first] != caller) ++first;
  bool asked = false;
  for (int i = first; i < depth; ++i) {
    if (InRuntime(frames[i])) continue;
    asked = ModuleOf(frames[i]) == target;
    break;
  }
  t_inspecting = false;
  return asked;
}

// Arms from the environment for the program itself, once, at its first allocation.
void ArmFromEnvironment() {
  static const bool armed = [] {
    const char* failAt = getenv("BRINDLE_FAIL_ALLOCATION");
    const char* countFile = getenv("BRINDLE_ALLOCATION_COUNT");
    if (failAt == nullptr && countFile == nullptr) return false;
    t_inspecting = true;
    void* warmUp[1];
    backtrace(warmUp, 1);  // loads the unwinder now, not inside a counted allocation
    t_inspecting = false;
    g_failAt = failAt != nullptr ? strtoul(failAt, nullptr, 10) : 0;
    g_target = ModuleOf(reinterpret_cast<const void*>(&ArmFromEnvironment));
    return true;
  }();
  (void)armed;
}

// Writes the count to the file BRINDLE_ALLOCATION_COUNT names when the program ends.
struct CountReport {
  ~CountReport() {
    const char* path = getenv("BRINDLE_ALLOCATION_COUNT");
    if (path == nullptr) return;
    if (FILE* file = fopen(path, "w")) {
      fprintf(file, "%lu\n", g_count.load());
      fclose(file);
    }
  }
} g_countReport;

// True when this allocation is the one that must fail.
bool FailsNow(const void* caller) {
  ArmFromEnvironment();
  if (!AskedByTarget(caller)) return false;
  const unsigned long number = ++g_count;
  unsigned long failAt = number;
  if (!g_failAt.compare_exchange_strong(failAt, 0)) return false;
  g_reached = true;
  return true;
}

void* Allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return malloc(size);
  void* memory = nullptr;
  return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment, const void* caller) {
  void* memory = FailsNow(caller) ? nullptr : Allocate(size, alignment);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* AllocateOrNull(std::size_t size, std::size_t alignment, const void* caller) noexcept {
  return FailsNow(caller) ? nullptr : Allocate(size, alignment);
}

constexpr std::size_t kDefault = alignof(std::max_align_t);

}  // namespace

namespace failalloc {

void Arm(unsigned long n, const void* target) {
  void* warmUp[1];
  t_inspecting = true;
  backtrace(warmUp, 1);
  t_inspecting = false;
  g_failAt = 0;
  g_reached = false;
  g_count = 0;
  g_target = ModuleOf(target);
  g_failAt = n;
}

bool Disarm() {
  g_failAt = 0;
  g_target = nullptr;
  return g_reached.exchange(false);
}

}  // namespace failalloc

// Exported, so that shared libraries the program loads (the plug-in) bind to them too.
#define FAILALLOC_EXPORT __attribute__((visibility("default")))
#define CALLER __builtin_return_address(0)

FAILALLOC_EXPORT void* operator new(std::size_t size) { return AllocateOrThrow(size, kDefault, CALLER); }
FAILALLOC_EXPORT void* operator new[](std::size_t size) { return AllocateOrThrow(size, kDefault, CALLER); }
FAILALLOC_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, kDefault, CALLER);
}
FAILALLOC_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, kDefault, CALLER);
}
FAILALLOC_EXPORT void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment), CALLER);
}
FAILALLOC_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment), CALLER);
}
FAILALLOC_EXPORT void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(alignment), CALLER);
}
FAILALLOC_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(alignment), CALLER);
}

FAILALLOC_EXPORT void operator delete(void* memory) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete[](void* memory) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete(void* memory, std::size_t) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete[](void* memory, std::size_t) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete(void* memory, const std::nothrow_t&) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete[](void* memory, const std::nothrow_t&) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete(void* memory, std::align_val_t) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete[](void* memory, std::align_val_t) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { free(memory); }
FAILALLOC_EXPORT void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  free(memory);
}
