/*
 * Wraps the dynamic loader and the system clock in plain functions; symbol lookup and unloading
 * accept a null library, so the result of a failed load can be passed on to them.
 */
#include "Functions.h"

#include <dlfcn.h>
#include <sys/time.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRINDLE_SANITIZER_RUNTIME 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRINDLE_SANITIZER_RUNTIME 1
#endif

namespace FUNCTIONS {

unsigned int GetTickCount() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // The 64-bit millisecond count is cut to 32 bits, so it wraps after about 49.7 days; 2 s and
  // 345678 us give 2345.
  return static_cast<unsigned int>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                                   static_cast<unsigned long long>(now.tv_usec) / 1000u);
}

void* GetProcAddress(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void* LoadLibrary(const char* path, int flags) {
#if defined(BRINDLE_SANITIZER_RUNTIME)
  // The sanitizer runtimes refuse deep binding (they abort the process); sanitizer builds load
  // with ordinary binding instead.
  flags &= ~RTLD_DEEPBIND;
#endif
  void* library = dlopen(path, flags);
  // Reading the error discards it, so a later dlerror call doesn't report this failed load.
  if (library == nullptr) dlerror();
  return library;
}

void FreeLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace FUNCTIONS
