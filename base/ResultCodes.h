// Result codes of the kit. 0 is success; every other value is a failure that callers pass on
// unchanged unless a flow says otherwise. Each code is defined here once; the plug-in, the
// property store, the setup tools and the stand-ins of the service's libraries all use these
// names. Where two names share a value, they are the same code seen by different callers.
#ifndef BRINDLE_BASE_RESULTCODES_H_
#define BRINDLE_BASE_RESULTCODES_H_

namespace ResultCode {

constexpr unsigned int kOk = 0;

// --- Failures (0x8000xxxx) ---
// General failure, or an object not in a state for the operation. The service's libraries
// answer it for a port, item or device that does not exist.
constexpr unsigned int kGeneralFailure = 0x80000001;
// The communication library: another connection holds the printer's exchange (BR_Lock).
constexpr unsigned int kBusy = 0x80000002;
// A null or bad argument.
constexpr unsigned int kBadArgument = 0x80000003;
// No connection to the device was obtained within the open time limit.
constexpr unsigned int kNoConnection = 0x80000006;
// The communication library has no liveness entry point (counts as "device present").
constexpr unsigned int kNoLivenessCheck = 0x80000008;
// A buffer is missing or too small; the size argument holds the size needed.
constexpr unsigned int kBufferTooSmall = 0x80000009;
// Setup tools: the service could not be stopped or started (linsetup).
constexpr unsigned int kServiceControlFailure = 0x80000011;
// Setup tools: the plug-in could not be copied into the service's folder (linsetup, winsetup).
constexpr unsigned int kModuleCopyFailure = 0x80000012;

// --- Outside libraries and files (0x2000xxxx) ---
// The property store's Load: permission denied (access denied on Windows).
constexpr unsigned int kAccessDenied = 0x20000003;
// The property store's Load: the file is busy (a sharing violation on Windows).
constexpr unsigned int kFileBusy = 0x20000004;
// An outside library cannot be loaded or is incomplete.
constexpr unsigned int kLibraryUnavailable = 0x20000005;
// The property store's Load: no such file. The same value as kLibraryUnavailable.
constexpr unsigned int kFileNotFound = 0x20000005;
// The property store's Load (wide build): no such folder.
constexpr unsigned int kFolderNotFound = 0x20000006;
// The port configuration library, or one of its functions, is missing.
constexpr unsigned int kPortLibraryMissing = 0x2000000a;
// The port configuration library gave no port list.
constexpr unsigned int kNoPortList = 0x2000000b;

// --- Answers to try again or to go on without (0x4000xxxx) ---
// The device's model name and device ID were not obtained.
constexpr unsigned int kDeviceInfoNotObtained = 0x40000003;
// The communication library cannot open the connection yet; try again.
constexpr unsigned int kOpenNotYet = 0x40000004;

}  // namespace ResultCode

#endif  // BRINDLE_BASE_RESULTCODES_H_
