#include "Replace.h"

#include <algorithm>
#include <cstring>

#include "DeviceIO.h"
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
  result = DeviceReplaceMain(library, deviceClass, identifier, outcome, portName);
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

unsigned int DeviceReplaceIJP(const char* /*library*/, const char* identifier, unsigned int* outcome,
                              char* portName) {
  CPortInfoHandler registry;
  unsigned int rc = registry.Initialize();
  if (rc != ResultCode::kOk) return rc;
  rc = registry.CreatePortInfo(1);
  if (rc != ResultCode::kOk && rc != ResultCode::kNoPortList) {
    registry.Terminate();
    return rc;
  }
  std::string name;
  if (registry.SearchPortInfo(identifier, &name)) {
    *outcome = kOutcomeAlreadyRegistered;
    CopyPortName(name, portName);
    registry.Terminate();
    return ResultCode::kOk;
  }
  rc = registry.CreatePort(1, 0, nullptr, identifier, &name);
  if (rc == ResultCode::kOk) {
    *outcome = kOutcomePortCreated;
    CopyPortName(name, portName);
  }
  registry.Terminate();
  return rc;
}

unsigned int DeviceReplaceQL(const char* library, const char* identifier, unsigned int* outcome, char* portName) {
  CPortInfoHandler registry;
  unsigned int rc = registry.Initialize();
  if (rc != ResultCode::kOk) return rc;
  rc = registry.CreatePortInfo(0);
  if (rc != ResultCode::kOk && rc != ResultCode::kNoPortList) {
    registry.Terminate();
    return rc;
  }
  std::string name;
  if (registry.SearchPortInfo(identifier, &name)) {
    *outcome = kOutcomeAlreadyRegistered;
    CopyPortName(name, portName);
    registry.Terminate();
    return ResultCode::kOk;
  }

  CDeviceIO device;
  rc = device.Initialize(library);
  if (rc != ResultCode::kOk) {
    registry.Terminate();
    return rc;
  }
  std::string model;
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
    if (rc == ResultCode::kOk) {
      *outcome = kOutcomePortTakenOver;
      CopyPortName(name, portName);
    }
  } else {
    rc = registry.CreatePort(0, deviceId, model.c_str(), identifier, &name);
    if (rc == ResultCode::kOk) {
      *outcome = kOutcomePortCreated;
      CopyPortName(name, portName);
    }
  }
  device.Terminate();
  registry.Terminate();
  return rc;
}
