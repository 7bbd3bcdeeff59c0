// CConfigWrapper: the plug-in's binding to the service's port configuration library
// "/opt/norde/brindle/libportconfig.so".
//
// Initialize loads the library; every forwarding method looks its BRD_ function up by name at
// each call and passes its arguments through unchanged. While the library is not loaded, or
// lacks the function, a forwarding method returns 0x2000000a without calling anything.
// Library results come back unchanged. The object holds no lock: one thread at a time.
#ifndef BRINDLE_REPLACE_CONFIGWRAPPER_H_
#define BRINDLE_REPLACE_CONFIGWRAPPER_H_

#include <list>
#include <string>

#include "Functions.h"
#include "PortConfigApi.h"
#include "ResultCodes.h"

class CConfigWrapper {
 public:
  // The module handle is kept but not used.
  explicit CConfigWrapper(void* module);
  virtual ~CConfigWrapper();
  CConfigWrapper(const CConfigWrapper&) = delete;
  CConfigWrapper& operator=(const CConfigWrapper&) = delete;

  // Loads the library (lazy and deep binding). Returns 0, or 0x2000000a when it cannot be
  // loaded (the object then stays unloaded, and an error entry goes to the plug-in's log).
  virtual unsigned int Initialize();
  // Unloads the library if loaded. Returns 0; safe to call repeatedly.
  virtual unsigned int Terminate();

  // Functions the system calls. The first argument is passed as null by every caller.
  unsigned int EnumPortName(char* reserved, unsigned int* size, char* buffer);
  unsigned int GetPortConfigNumber(char* reserved, char* port, unsigned int item, unsigned int* value);
  unsigned int GetPortConfigString(char* reserved, char* port, unsigned int item, unsigned int* size,
                                   char* buffer);
  unsigned int SetPortConfigNumber(char* reserved, char* port, unsigned int item, unsigned int value);
  unsigned int SetPortConfigString(char* reserved, char* port, unsigned int item, char* text);
  unsigned int AddPort(char* reserved, unsigned int* size, char* buffer);
  unsigned int DelPort(char* reserved, char* port);

  // Functions of the library that the system does not call.
  unsigned int GetPortCapabilityValue(char* reserved, char* port, unsigned int capability, unsigned int index,
                                      unsigned int* value);
  unsigned int GetPortCapabilityDefault(char* reserved, unsigned int capability, unsigned int* value);
  unsigned int GetPortCapabilityRange(char* reserved, unsigned int capability, unsigned int* minimum,
                                      unsigned int* maximum);
  unsigned int EnumPortCapabilityValue(char* reserved, unsigned int capability, unsigned int* size,
                                       unsigned int* values);
  unsigned int DelPortConfig(char* reserved, char* port, unsigned int item);
  unsigned int SetCustomValueBinary(char* reserved, char* port, char* key, unsigned int size,
                                    unsigned char* data);
  unsigned int SetCustomValueString(char* reserved, char* port, char* key, char* text);
  unsigned int SetCustomValueNumber(char* reserved, char* port, char* key, unsigned int value);
  unsigned int GetCustomValueBinary(char* reserved, char* port, char* key, unsigned int* size,
                                    unsigned char* data);
  unsigned int GetCustomValueString(char* reserved, char* port, char* key, unsigned int* size, char* text);
  unsigned int GetCustomValueNumber(char* reserved, char* port, char* key, unsigned int* value);
  unsigned int DelCustomValue(char* reserved, char* port, char* key);
  unsigned int EnumCustomValue(char* reserved, char* port, unsigned int* size, char* buffer);

  // Appends to `names` the UTF-8 form of each name in a list of NUL-terminated UTF-16LE names
  // (`byteCount` bytes at `buffer`; the list ends there or at an empty name). At most
  // `maxNames` names are taken (0: no limit). Returns the number of names appended.
  static unsigned int ParseString(char* buffer, unsigned int byteCount, std::list<std::string>& names,
                                  unsigned int maxNames);

 private:
  // Looks `function` up and calls it as the library's `Function` (PortConfigApi.h).
  template <typename Function, typename... Args>
  unsigned int Forward(const char* function, Args... args);

  [[maybe_unused]] void* m_module;  // kept for the caller; nothing reads it
  void* m_library;
};

#endif  // BRINDLE_REPLACE_CONFIGWRAPPER_H_
