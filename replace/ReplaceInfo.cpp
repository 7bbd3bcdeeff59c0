/*
 * Reads the table from disk anew on each call, so no state is kept between calls, and walks it
 * from device ID to registered model to replacement names, collecting the registered models whose
 * list names the given model.
 */
#include "ReplaceInfo.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

#include "PluginLog.h"
#include "PropertyHandler.h"
#include "ResultCodes.h"

unsigned int CReplaceInfo::GetCompatiDevice(unsigned int deviceId, const char* model,
                                            std::list<std::string>* registeredModels) {
  if (model == nullptr) return ResultCode::kOk;
  if (registeredModels == nullptr) return ResultCode::kBadArgument;
  mkdir("/var/norde", 0775);
  mkdir(kReplaceInfoFolder, 0775);
  char path[260];
  snprintf(path, sizeof path, "%s/%s", kReplaceInfoFolder, kReplaceInfoFile);

  CPropertyHandler table;
  const int rc = table.Load(path);
  if (rc != 0) {
    LogCompatiDeviceLoadError(g_LogWrapper, path);
    return static_cast<unsigned int>(rc);
  }

  char key[256];
  // "%2d" pads to two characters: ID 5 gives " 5" and ID 32 gives "32". The entries must be
  // written with the same padding to be found.
  snprintf(key, sizeof key, "%2d", static_cast<int>(deviceId));
  std::list<std::string> models;
  table.Enum(key, models);
  for (const std::string& registered : models) {
    char modelPath[256];
    snprintf(modelPath, sizeof modelPath, "%2d/%s", static_cast<int>(deviceId), registered.c_str());
    std::list<std::string> replacements;
    table.EnumEX(modelPath, "property", replacements);
    for (const std::string& replacement : replacements) {
      if (strcasecmp(replacement.c_str(), model) == 0) {
        registeredModels->push_back(registered);
        // One match is enough; going on would add the same registered model again if its list held
        // the name twice.
        break;
      }
    }
  }
  return ResultCode::kOk;
}
