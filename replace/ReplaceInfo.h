// CReplaceInfo: the compatible-device table, the property file
// "/var/norde/brindle/brd.devicereplace".
//
// The file holds one document per device ID (named with "%2d"), inside it one document per
// registered model, and inside that "property" entries naming the models that may take over
// a port registered with that model. Read only; used under the library lock.
#ifndef BRINDLE_REPLACE_REPLACEINFO_H_
#define BRINDLE_REPLACE_REPLACEINFO_H_

#include <list>
#include <string>

// Folder and name of the compatible-device table.
constexpr char kReplaceInfoFolder[] = "/var/norde/brindle";
constexpr char kReplaceInfoFile[] = "brd.devicereplace";

class CReplaceInfo {
 public:
  virtual ~CReplaceInfo() = default;
  // Appends to `registeredModels`, in file order and once each, the registered models of
  // device `deviceId` that `model` may replace (names compared ignoring case). Returns 0
  // (also for a null model, which does nothing), 0x80000003 for a null list, or the property
  // store's load code when the file cannot be read (the list is then unchanged).
  virtual unsigned int GetCompatiDevice(unsigned int deviceId, const char* model,
                                        std::list<std::string>* registeredModels);
};

#endif  // BRINDLE_REPLACE_REPLACEINFO_H_
