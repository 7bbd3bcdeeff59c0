// How the Windows stand-ins export their entries: plain C names, __cdecl (BrdApi.h), from a
// DLL on Windows and with default visibility from a library of the simulated machine. A build
// may leave one entry out (STANDIN_WITHOUT_<name>) for "entry missing" tests.
#ifndef BRINDLE_STANDINS_WINDOWS_STANDINEXPORT_H_
#define BRINDLE_STANDINS_WINDOWS_STANDINEXPORT_H_

#include "BrdApi.h"

#ifdef _WIN32
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif  // BRINDLE_STANDINS_WINDOWS_STANDINEXPORT_H_
