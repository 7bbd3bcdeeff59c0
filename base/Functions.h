// FUNCTIONS: the small platform wrappers the plug-in's bindings are written on.
//
// All functions are thread-safe (they only call into the C library and the loader).
#ifndef BRINDLE_BASE_FUNCTIONS_H_
#define BRINDLE_BASE_FUNCTIONS_H_

namespace FUNCTIONS {

// Milliseconds from the wall clock (seconds * 1000 + microseconds / 1000), truncated to 32
// bits. Only differences of two readings mean anything; unsigned subtraction handles the wrap.
unsigned int GetTickCount();

// Address of the named symbol in a loaded library; null when the handle is null or the
// symbol is missing.
void* GetProcAddress(void* library, const char* name);

// Loads a shared library with the given dlopen flags. On failure the loader's error text is
// cleared and null is returned.
void* LoadLibrary(const char* path, int flags);

// Unloads a library; a null handle is ignored.
void FreeLibrary(void* library);

}  // namespace FUNCTIONS

#endif  // BRINDLE_BASE_FUNCTIONS_H_
