// "BRDIF.DLL" stand-in: the service interface library, which reports the installed version.
//
// BRD_Initialize answers 0 and BRD_Terminate 0; BRD_GetBRDVersion writes the number in the
// state file "version" (0 when there is none) and answers 0. Fault rules (WinStandinState.h)
// use the function names; a fault of BRD_GetBRDVersion answers its code and writes nothing.
#include <cstdlib>
#include <fstream>
#include <string>

#include "ResultCodes.h"
#include "StandinExport.h"
#include "WinStandinState.h"

#ifndef STANDIN_WITHOUT_BRD_Initialize
STANDIN_EXPORT unsigned int BRD_CALL BRD_Initialize() {
  if (auto fault = winstandin::ConsumeFault("BRD_Initialize")) return *fault;
  return 0;
}
#endif

#ifndef STANDIN_WITHOUT_BRD_GetBRDVersion
STANDIN_EXPORT unsigned int BRD_CALL BRD_GetBRDVersion(unsigned int, unsigned int* version) {
  if (auto fault = winstandin::ConsumeFault("BRD_GetBRDVersion")) return *fault;
  if (version == nullptr) return ResultCode::kBadArgument;
  std::ifstream in(winstandin::StatePath("version"));
  std::string text;
  in >> text;
  *version = static_cast<unsigned int>(std::strtoul(text.c_str(), nullptr, 0));
  return 0;
}
#endif

#ifndef STANDIN_WITHOUT_BRD_Terminate
STANDIN_EXPORT unsigned int BRD_CALL BRD_Terminate() {
  if (auto fault = winstandin::ConsumeFault("BRD_Terminate")) return *fault;
  return 0;
}
#endif
