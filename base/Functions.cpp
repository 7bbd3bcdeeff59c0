/*
 * Thin wrappers over the system clock and the dynamic loader that turn null handles and names into
 * null results or no action.
 */
#include "Functions.h"

#include <dlfcn.h>
#include <sys/time.h>

namespace FUNCTIONS {

unsigned int GetTickCount() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // Seconds are widened to 64 bits before the multiplication, so only the final cast drops high
  // bits.
  return static_cast<unsigned int>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                                   static_cast<unsigned long long>(now.tv_usec) / 1000u);
}

void* GetProcAddress(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void* LoadLibrary(const char* path, int flags) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer runtimes refuse deep binding; sanitizer builds resolve globally instead.
  flags &= ~RTLD_DEEPBIND;
#endif
  void* library = dlopen(path, flags);
  // Calling dlerror discards the pending message, so a later dlerror call does not report this
  // failure.
  if (library == nullptr) dlerror();
  return library;
}

void FreeLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace FUNCTIONS
