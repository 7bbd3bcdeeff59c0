// CPortInfo: one port of the service's port configuration, as the registry holds it.
//
// A plain value record: the port name, the device ID (item 3, 0 for none), the device name
// (item 4, empty for none; "*" stands for any model), the connection identifier or SLN
// (item 1) and the port type (item 0). Not thread-safe; owned by CPortInfoHandler.
#ifndef BRINDLE_REPLACE_PORTINFO_H_
#define BRINDLE_REPLACE_PORTINFO_H_

#include <string>

class CPortInfo {
 public:
  CPortInfo() = default;
  virtual ~CPortInfo() = default;

  // Stores the five fields; a null text is stored as an empty one.
  virtual void SetInfo(const char* portName, unsigned int deviceId, const char* deviceName, const char* sln,
                       unsigned int portType);
  virtual std::string GetPortName() const { return m_portName; }
  virtual unsigned int GetDeviceID() const { return m_deviceId; }
  virtual std::string GetDeviceName() const { return m_deviceName; }
  virtual std::string GetSLN() const { return m_sln; }
  virtual unsigned int GetPortType() const { return m_portType; }

 private:
  std::string m_portName;
  unsigned int m_deviceId = 0;
  std::string m_deviceName;
  std::string m_sln;
  unsigned int m_portType = 0;
};

#endif  // BRINDLE_REPLACE_PORTINFO_H_
