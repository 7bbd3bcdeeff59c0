/*
 * Turns a connection into a model and device ID, and a model and device ID into the name of a port
 * to take over. Results travel only through the out-parameters, and finding no port still returns
 * kOk, so a caller has to look at the port text and not just at the code.
 */
#include "ReplaceSearch.h"

#include <list>

#include "DeviceIO.h"
#include "PortInfoHandler.h"
#include "ReplaceInfo.h"
#include "ResultCodes.h"

unsigned int GetPnPDeviceName(CDeviceIO* device, const char* identifier, std::string* model,
                              unsigned int* deviceId) {
  if (device == nullptr || identifier == nullptr || model == nullptr || deviceId == nullptr) {
    return ResultCode::kBadArgument;
  }
  unsigned int rc = device->Open(1, identifier);
  if (rc != ResultCode::kOk) return rc;
  rc = device->GetDeviceInfo(model, deviceId);
  // Closes after a failed query too, so an opened connection does not outlive this call.
  device->Close();
  return rc;
}

unsigned int FindReplacePort(CDeviceIO* device, const char* model, unsigned int deviceId, CPortInfoHandler* registry,
                             std::string* port) {
  if (registry == nullptr || port == nullptr) return ResultCode::kBadArgument;
  port->clear();
  std::list<std::string> compatible;
  CReplaceInfo table;
  // The code is dropped on purpose of the search: with an unreadable table or a null model
  // `compatible` stays empty and the passes below still run.
  table.GetCompatiDevice(deviceId, model, &compatible);
  std::list<std::string> own;
  const bool haveModel = model != nullptr && model[0] != '\0';
  if (haveModel) own.push_back(model);
  std::list<std::string>* ownList = haveModel ? &own : nullptr;

  std::string result;
  if (registry->SearchPortInfo(nullptr, device, deviceId, ownList, true, &result) ||
      registry->SearchPortInfo(nullptr, device, deviceId, ownList, false, &result)) {
    *port = result;
    return ResultCode::kOk;
  }
  // Unlike the || pair above, both searches run even when the first succeeds, and they share
  // `result`.
  const bool unboundFound = registry->SearchPortInfo(model, device, deviceId, &compatible, true, &result);
  const bool anyFound = registry->SearchPortInfo(model, device, deviceId, &compatible, false, &result);
  if (unboundFound || anyFound) *port = result;
  return ResultCode::kOk;
}
