// The entries of the service's Windows libraries that the kit calls: "BRDIF.DLL" (service
// version) and "PortConfig.DLL" (port configuration, UTF-16 texts, sizes in 16-bit
// characters). The first argument of the port functions is a server name, always null.
//
// Calling convention: every entry is __cdecl with its plain, undecorated name, in the 32-bit
// and the 64-bit build alike (64-bit Windows has one convention anyway). The kit's stand-in
// DLLs are built from these declarations, so tool and stand-ins cannot disagree.
#ifndef BRINDLE_BASE_BRDAPI_H_
#define BRINDLE_BASE_BRDAPI_H_

#include "ResultCodes.h"

// BrdChar is a 16-bit text unit of these entries: the platform's WCHAR (wchar_t on Windows,
// char16_t on the simulated machine).
#ifdef _WIN32
#define BRD_CALL __cdecl
typedef wchar_t BrdChar;
#else
#define BRD_CALL
typedef char16_t BrdChar;
#endif

extern "C" {
typedef unsigned int(BRD_CALL* BrdInitializeFunction)();
typedef unsigned int(BRD_CALL* BrdGetVersionFunction)(unsigned int reserved, unsigned int* version);
typedef unsigned int(BRD_CALL* BrdTerminateFunction)();

typedef unsigned int(BRD_CALL* BrdEnumPortNameFunction)(BrdChar* server, unsigned int* count, BrdChar* buffer);
typedef unsigned int(BRD_CALL* BrdGetPortConfigNumberFunction)(BrdChar* server, const BrdChar* port, unsigned int item,
                                                               unsigned int* value);
typedef unsigned int(BRD_CALL* BrdGetPortConfigStringFunction)(BrdChar* server, const BrdChar* port, unsigned int item,
                                                               unsigned int* count, BrdChar* buffer);
typedef unsigned int(BRD_CALL* BrdDelPortFunction)(BrdChar* server, const BrdChar* port);
}

// Result codes of the port functions that the kit examines (ResultCodes.h).
constexpr unsigned int kBrdOk = ResultCode::kOk;
constexpr unsigned int kBrdBufferTooSmall = ResultCode::kBufferTooSmall;

#endif  // BRINDLE_BASE_BRDAPI_H_
