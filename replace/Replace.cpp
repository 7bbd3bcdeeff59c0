#include "Replace.h"

#include <algorithm>
#include <cstring>

#include "DeviceIO.h"
#include "ExceptionBarrier.h"
#include "LogFunction.h"
#include "PluginLog.h"
#include "PortInfoHandler.h"
#include "ReplaceSearch.h"
#include "ResultCodes.h"

// The log object is constructed before the lock.
CLogWrapper g_LogWrapper;
CLock g_lokLock;
void* g_hDllInstance = nullptr;

unsigned int DeviceReplace(const char* library, unsigned int deviceClass, const char* identifier,
                           unsigned int* outcome, char* portName) {
  CLockEnter hold(&g_lokLock);
  g_LogWrapper.Initialize(g_hDllInstance, kPluginLogModule);
  unsigned int result = ResultCode::kOk;
  CLogFunction trace(&g_LogWrapper, CLogWrapper::NoHandle(), "DeviceReplace", &result,
                     CLogWrapper::kParamText, library, CLogWrapper::kParamNumber, deviceClass,
                     CLogWrapper::kParamText, identifier, CLogWrapper::kParamOutNumber, outcome,
                     CLogWrapper::kParamOutText, portName, CLogWrapper::kParamEnd);
  // Nothing may unwind into the service's C code: an exception (an allocation that failed)
  // ends the flow with a general failure. The registry and the device object unload their
  // libraries as the stack unwinds; the trace, the log and the lock close below as always.
  result = CallWithBarrier([&] { return DeviceReplaceMain(library, deviceClass, identifier, outcome, portName); },
                           [](BarrierFault) { return ResultCode::kGeneralFailure; });
  trace.Return();
  g_LogWrapper.Terminate();
  return result;
}

unsigned int DeviceReplaceMain(const char* library, unsigned int deviceClass, const char* identifier,
                               unsigned int* outcome, char* portName) {
  if (outcome == nullptr) return ResultCode::kBadArgument;
  *outcome = kOutcomeNothingChanged;
  if (portName == nullptr || library == nullptr || identifier == nullptr) return ResultCode::kBadArgument;
  switch (deviceClass) {
    case 1:
      return DeviceReplaceIJP(library, identifier, outcome, portName);
    case 0:
      return DeviceReplaceQL(library, identifier, outcome, portName);
    default:
      *outcome = kOutcomeClassNotHandled;
      return ResultCode::kOk;
  }
}

void CopyPortName(const std::string& name, char* portName) {
  const size_t length = std::min<size_t>(name.size(), kPortNameArea - 1);
  memcpy(portName, name.data(), length);
  portName[length] = '\0';
}

void Report(unsigned int outcome, const std::string& name, unsigned int* outcomeArea, char* portName) {
  *outcomeArea = outcome;
  CopyPortName(name, portName);
}

namespace {

// Steps shared by both flows. The registry loads the library and the ports of `deviceClass`
// (an absent port list counts as an empty registry). When a port of that class is bound to
// `identifier`, the call is answered with outcome 4 and that port. Returns true when the
// flow is over, with its result in `rc` and the registry terminated.
bool LoadRegistryOrAnswer(CPortInfoHandler& registry, unsigned int deviceClass, const char* identifier,
                          unsigned int* outcome, char* portName, unsigned int* rc) {
  *rc = registry.Initialize();
  if (*rc != ResultCode::kOk) return true;
  *rc = registry.CreatePortInfo(deviceClass);
  if (*rc != ResultCode::kOk && *rc != ResultCode::kNoPortList) {
    registry.Terminate();
    return true;
  }
  *rc = ResultCode::kOk;
  std::string name;
  if (!registry.SearchPortInfo(identifier, &name)) return false;
  Report(kOutcomeAlreadyRegistered, name, outcome, portName);
  registry.Terminate();
  return true;
}

}  // namespace

unsigned int DeviceReplaceIJP(const char* /*library*/, const char* identifier, unsigned int* outcome,
                              char* portName) {
  CPortInfoHandler registry;
  unsigned int rc = ResultCode::kOk;
  if (LoadRegistryOrAnswer(registry, 1, identifier, outcome, portName, &rc)) return rc;
  std::string name;
  rc = registry.CreatePort(1, 0, nullptr, identifier, &name);
  if (rc == ResultCode::kOk) Report(kOutcomePortCreated, name, outcome, portName);
  registry.Terminate();
  return rc;
}

unsigned int DeviceReplaceQL(const char* library, const char* identifier, unsigned int* outcome, char* portName) {
  CPortInfoHandler registry;
  unsigned int rc = ResultCode::kOk;
  if (LoadRegistryOrAnswer(registry, 0, identifier, outcome, portName, &rc)) return rc;

  CDeviceIO device;
  rc = device.Initialize(library);
  if (rc != ResultCode::kOk) {
    registry.Terminate();
    return rc;
  }
  std::string model;
  std::string name;
  unsigned int deviceId = 0;
  rc = GetPnPDeviceName(&device, identifier, &model, &deviceId);
  if (rc == ResultCode::kOk) rc = FindReplacePort(&device, model.c_str(), deviceId, &registry, &name);
  if (rc != ResultCode::kOk) {
    registry.Terminate();
    device.Terminate();
    return rc;
  }
  if (!name.empty()) {
    rc = registry.UpdatePort(name.c_str(), identifier);
    if (rc == ResultCode::kOk) Report(kOutcomePortTakenOver, name, outcome, portName);
  } else {
    rc = registry.CreatePort(0, deviceId, model.c_str(), identifier, &name);
    if (rc == ResultCode::kOk) Report(kOutcomePortCreated, name, outcome, portName);
  }
  device.Terminate();
  registry.Terminate();
  return rc;
}
