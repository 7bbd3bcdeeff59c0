// The entries of the service's Linux interface library "libbrdif.so" (in
// "/opt/norde/brindle/" or "/opt/norde_brd/brindle/"), which reports the installed service
// version: linsetup binds all three (CServiceInterface); the stand-in libbrdif.so checks its
// definitions against these types. The Windows library "BRDIF.DLL" is in BrdApi.h; its
// version entry takes a number where this one takes a null text.
#ifndef BRINDLE_BASE_BRDIFAPI_H_
#define BRINDLE_BASE_BRDIFAPI_H_

namespace BrdIfApi {

extern "C" {
typedef unsigned int (*InitializeFunction)();
// BRD_GetBRDVersion(reserved, version): `reserved` is always null.
typedef unsigned int (*GetVersionFunction)(char* reserved, unsigned int* version);
typedef unsigned int (*TerminateFunction)();
}

}  // namespace BrdIfApi

#endif  // BRINDLE_BASE_BRDIFAPI_H_
