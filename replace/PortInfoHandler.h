// CPortInfoHandler: the port registry of one DeviceReplace call.
//
// Loads the ports of one device class from the port configuration library into a list kept
// in byte-wise port-name order, finds a port by connection identifier, creates ports and
// re-binds a port to a new connection. It lives on the stack of one call, is used by one
// thread at a time and holds no lock of its own.
#ifndef BRINDLE_REPLACE_PORTINFOHANDLER_H_
#define BRINDLE_REPLACE_PORTINFOHANDLER_H_

#include <list>
#include <string>

#include "ConfigWrapper.h"
#include "PortInfo.h"

class CDeviceIO;

// Port items of the port configuration.
enum PortItem : unsigned int {
  kItemPortType = 0,
  kItemConnection = 1,
  kItemDeviceClass = 2,
  kItemDeviceId = 3,
  kItemDeviceName = 4,
};

// The only port type the system creates or examines.
constexpr unsigned int kManagedPortType = 3;
// The area the registry offers for a new port's name and, at first, for a text item; a
// longer text item is read again at the size the library names.
constexpr unsigned int kPortTextArea = 256;
// How often a text item is asked for, at most, while the library answers that it needs more.
constexpr int kTextReadAttempts = 3;

class CPortInfoHandler {
 public:
  CPortInfoHandler();
  virtual ~CPortInfoHandler();
  CPortInfoHandler(const CPortInfoHandler&) = delete;
  CPortInfoHandler& operator=(const CPortInfoHandler&) = delete;

  // Loads the port configuration library: 0 or 0x2000000a.
  virtual unsigned int Initialize();
  // Frees every record, empties the list and unloads the library. Returns 0; repeatable.
  virtual unsigned int Terminate();
  // Adds the ports whose device class is `deviceClass`. Ports that cannot be read are left
  // out. Returns 0, 0x80000001 when the name list cannot be allocated, or the library's code
  // (0x2000000b when it gives no port list).
  virtual unsigned int CreatePortInfo(unsigned int deviceClass);
  // The replacement search over the ports of type 3, for a new device of `deviceId`:
  //  - by compatibility (when `name` is given): a port with that device ID whose model
  //    `name` may replace (IsCompatibleDeviceName), whose device is absent, at a level above
  //    the best level so far; the best level is raised, and this rule overrides the next;
  //  - by list: the first port with that device ID, absent, whose model is "*" or (when
  //    `names` is given) equals an entry of `names` ignoring case.
  // With `onlyUnbound`, ports that have a connection identifier are skipped. Each rule tests
  // the device ID, then the model, then presence (a question to the device), and only last
  // whether a port is chosen already; so every port with the ID and a fitting model is asked
  // about. True when this call chose a port; its name is then in `portName` (otherwise
  // untouched).
  virtual bool SearchPortInfo(const char* name, CDeviceIO* device, unsigned int deviceId,
                              std::list<std::string>* names, bool onlyUnbound, std::string* portName);
  // Finds the first port (in list order) whose connection identifier equals `identifier`
  // ignoring letter case; its name goes to `portName`. False, and `portName` untouched, when
  // none matches or an argument is null.
  virtual bool SearchPortInfo(const char* identifier, std::string* portName);
  // Creates a port of type 3 with the given class, device ID (0: none), device name (null:
  // none) and connection identifier. On success its name goes to `portName`. On failure the
  // failing call's code is returned and the half-made port is deleted again. The new port is
  // not added to the list.
  virtual unsigned int CreatePort(unsigned int deviceClass, unsigned int deviceId, const char* deviceName,
                                  const char* identifier, std::string* portName);
  // Writes `identifier` into item 1 of `portName`; returns the library's code. The record in
  // the list is not changed.
  virtual unsigned int UpdatePort(const char* portName, const char* identifier);
  // Takes ownership of `record` and inserts it after every record whose name is not greater.
  // A null record is ignored; a record that cannot be inserted (no memory) is freed.
  virtual void AddPortInfo(CPortInfo* record);
  // Whether model `newName` may take over a port registered for model `registered`: equal
  // ignoring case (level not written), or the same prefix before the first 'I', 'V' or 'X'
  // and a Roman numeral (1 when absent) not below the registered one, whose value goes to
  // `level`.
  virtual bool IsCompatibleDeviceName(const char* newName, const char* registered, unsigned long* level);
  // True for the letters that start a model's generation numeral: 'I', 'V' and 'X'.
  virtual bool IsRomanCharacter(char c);
  // Whether a device answers at `identifier` (liveness 0 or 0x80000008). False without a
  // device object or identifier. `reserved` is not used.
  bool IsDevicePowerOn(CDeviceIO* device, unsigned int reserved, const char* identifier);

  // Reads one port's items 0, 2, 3, 4 and 1, the texts (`sln`, `deviceName`) at their full
  // size. Ports of class 1 need only items 0 and 2; others also need 3 and 4; item 1 may be
  // missing (empty). Returns 0, 0x80000001 for a null argument, or the first failing read's
  // code. Throws std::bad_alloc when a text does not fit in memory.
  unsigned int GetPortInfo(const char* portName, unsigned int* portType, unsigned int* deviceClass,
                           unsigned int* deviceId, std::string* sln, std::string* deviceName);

  // The records, in port-name order.
  const std::list<CPortInfo*>& Ports() const { return m_ports; }

 protected:
  CConfigWrapper m_wrapper;
  std::list<CPortInfo*> m_ports;
  unsigned int m_bestLevel;

 private:
  unsigned int ReadNumber(const char* portName, unsigned int item, unsigned int* value);
  // Reads a text item at its full size into `text` (emptied first). Returns the library's
  // code; 0x80000009 when it keeps asking for more than it was given.
  unsigned int ReadString(const char* portName, unsigned int item, std::string* text);
};

#endif  // BRINDLE_REPLACE_PORTINFOHANDLER_H_
