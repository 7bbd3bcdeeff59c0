// Result codes of the plug-in. 0 is success; every other value is a failure that callers
// pass on unchanged unless a flow says otherwise.
#ifndef BRINDLE_BASE_RESULTCODES_H_
#define BRINDLE_BASE_RESULTCODES_H_

namespace ResultCode {

constexpr unsigned int kOk = 0;
// General failure, or an object not in a state for the operation.
constexpr unsigned int kGeneralFailure = 0x80000001;
// A null or bad argument.
constexpr unsigned int kBadArgument = 0x80000003;
// No connection to the device was obtained within the open time limit.
constexpr unsigned int kNoConnection = 0x80000006;
// The communication library has no liveness entry point (counts as "device present").
constexpr unsigned int kNoLivenessCheck = 0x80000008;
// A buffer is missing or too small; the size argument holds the size needed.
constexpr unsigned int kBufferTooSmall = 0x80000009;
// An outside library cannot be loaded or is incomplete; for the property store, a file that
// does not exist.
constexpr unsigned int kLibraryUnavailable = 0x20000005;
// The port configuration library, or one of its functions, is missing.
constexpr unsigned int kPortLibraryMissing = 0x2000000a;
// The port configuration library gave no port list.
constexpr unsigned int kNoPortList = 0x2000000b;
// The device's model name and device ID were not obtained.
constexpr unsigned int kDeviceInfoNotObtained = 0x40000003;
// The communication library cannot open the connection yet; try again.
constexpr unsigned int kOpenNotYet = 0x40000004;

}  // namespace ResultCode

#endif  // BRINDLE_BASE_RESULTCODES_H_
