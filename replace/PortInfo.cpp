/*
 * Overwrites all five fields of a port record at once, testing each text first because assigning
 * null to std::string is undefined.
 */
#include "PortInfo.h"

void CPortInfo::SetInfo(const char* portName, unsigned int deviceId, const char* deviceName, const char* sln,
                        unsigned int portType) {
  m_portName = portName != nullptr ? portName : "";
  m_deviceId = deviceId;
  m_deviceName = deviceName != nullptr ? deviceName : "";
  m_sln = sln != nullptr ? sln : "";
  m_portType = portType;
}
