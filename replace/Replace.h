// The plug-in's entry: DeviceReplace and the flows it dispatches to.
//
// DeviceReplace is the library's only exported symbol. It may be called from any thread;
// calls are serialised by the recursive library-wide lock g_lokLock. Every call is
// self-contained: nothing it loads or reads survives it.
//
// Arguments of DeviceReplace and the flows:
//   library     file path of the communication library (must not be null, for any class)
//   deviceClass 0 or 1; any other value is not handled (outcome 1, result 0)
//   identifier  connection identifier of the device
//   outcome     out: 0 nothing changed, 1 class not handled, 2 port taken over,
//               3 port created, 4 connection already registered
//   portName    out: the port's name for outcomes 2, 3 and 4, NUL-terminated; at most
//               kPortNameArea bytes are written
// The result is 0 or a failure code (see ResultCodes.h); on failure the outcome stays 0 and
// portName is untouched. No exception leaves DeviceReplace: one that leaves the flows (an
// allocation that failed) gives 0x80000001, and the port configuration is left as it was
// before the change the flow was about to make.
#ifndef BRINDLE_REPLACE_REPLACE_H_
#define BRINDLE_REPLACE_REPLACE_H_

#include <string>

#include "Lock.h"

// Room the caller provides for the port name (argument 5).
constexpr unsigned int kPortNameArea = 256;

extern CLock g_lokLock;
extern void* g_hDllInstance;

extern "C" __attribute__((visibility("default"))) unsigned int DeviceReplace(const char* library,
                                                                            unsigned int deviceClass,
                                                                            const char* identifier,
                                                                            unsigned int* outcome, char* portName);

// Checks the arguments, writes outcome 0 and dispatches by device class. The flows below may
// throw std::bad_alloc; their objects release what they hold as the stack unwinds.
unsigned int DeviceReplaceMain(const char* library, unsigned int deviceClass, const char* identifier,
                               unsigned int* outcome, char* portName);
// Class 1: finds the port bound to the connection, or creates one, without device talk.
unsigned int DeviceReplaceIJP(const char* library, const char* identifier, unsigned int* outcome,
                              char* portName);
// Class 0: finds, takes over or creates the port of a printer, asking the device.
unsigned int DeviceReplaceQL(const char* library, const char* identifier, unsigned int* outcome,
                             char* portName);

// Copies a port name into the caller's area, cut to kPortNameArea - 1 characters.
void CopyPortName(const std::string& name, char* portName);
// Writes an outcome that names a port (2, 3 or 4) and the port's name.
void Report(unsigned int outcome, const std::string& name, unsigned int* outcomeArea, char* portName);

// Outcome codes.
enum Outcome : unsigned int {
  kOutcomeNothingChanged = 0,
  kOutcomeClassNotHandled = 1,
  kOutcomePortTakenOver = 2,
  kOutcomePortCreated = 3,
  kOutcomeAlreadyRegistered = 4,
};

#endif  // BRINDLE_REPLACE_REPLACE_H_
