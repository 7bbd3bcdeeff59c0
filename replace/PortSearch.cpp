// The replacement search of CPortInfoHandler and its model-compatibility rule.
#include <strings.h>

#include <cstring>

#include "DeviceIO.h"
#include "PortInfoHandler.h"
#include "PropertyHandler.h"

namespace {

const unsigned int kAlivePortAnswer = 0x80000008;

}  // namespace

bool CPortInfoHandler::SearchPortInfo(const char* name, CDeviceIO* device, unsigned int deviceId,
                                      std::list<std::string>* names, bool onlyUnbound, std::string* portName) {
  if (portName == nullptr) return false;
  bool chosen = false;
  for (const CPortInfo* port : m_ports) {
    if (port->GetPortType() != kManagedPortType) continue;
    unsigned long level = 0;
    const std::string sln = port->GetSLN();
    if (onlyUnbound && !sln.empty()) continue;
    const std::string model = port->GetDeviceName();
    const bool sameId = deviceId == port->GetDeviceID();

    // The strict comparison keeps the earlier port in list order when two levels tie. A name equal
    // to the model leaves level at 0, which can't exceed the unsigned best level, so such a port
    // can be chosen only by the list rule below.
    if (sameId && IsCompatibleDeviceName(name, model.c_str(), &level) && !IsDevicePowerOn(device, 1, sln.c_str()) &&
        m_bestLevel < level) {
      // The best level is a member, so a later search on the same registry must beat it too.
      m_bestLevel = level;
      *portName = port->GetPortName();
      // This rule doesn't test chosen, so it replaces an earlier pick of either rule.
      chosen = true;
    }

    // The conditions are tested in this order: device ID, model, presence, and only then
    // whether a port was chosen already. A port with the right ID and model is thus asked
    // about even after another was chosen, and the printer sees that question.
    if (names == nullptr) {
      if (sameId && model == "*" && !IsDevicePowerOn(device, 1, sln.c_str()) && !chosen) {
        *portName = port->GetPortName();
        chosen = true;
      }
    } else {
      for (const std::string& entry : *names) {
        // Presence is asked once per fitting entry: a "*" port with three entries and a matching
        // ID is asked about three times.
        if (sameId && (strcasecmp(entry.c_str(), model.c_str()) == 0 || model == "*") &&
            !IsDevicePowerOn(device, 1, sln.c_str()) && !chosen) {
          *portName = port->GetPortName();
          chosen = true;
        }
      }
    }
  }
  return chosen;
}

bool CPortInfoHandler::IsDevicePowerOn(CDeviceIO* device, unsigned int /*reserved*/, const char* identifier) {
  // An unbound port counts as absent without any question to the device, so it can be taken over.
  if (device == nullptr || identifier == nullptr || identifier[0] == '\0') return false;
  const unsigned int answer = device->IsPortAlive(identifier);
  return answer == 0 || answer == kAlivePortAnswer;
}

bool CPortInfoHandler::IsRomanCharacter(char c) { return c == 'I' || c == 'V' || c == 'X'; }

bool CPortInfoHandler::IsCompatibleDeviceName(const char* newName, const char* registered, unsigned long* level) {
  if (newName == nullptr || registered == nullptr) return false;
  if (strcasecmp(newName, registered) == 0) return true;
  // The prefix ends at the first capital I, V or X anywhere in the name, and its comparison is
  // case-sensitive, unlike the whole-name test above.
  auto prefixLength = [this](const char* text) {
    size_t length = 0;
    while (text[length] != '\0' && !IsRomanCharacter(text[length])) ++length;
    return length;
  };
  const size_t newPrefix = prefixLength(newName);
  const size_t registeredPrefix = prefixLength(registered);
  if (newPrefix != registeredPrefix || strncmp(newName, registered, newPrefix) != 0) return false;
  auto numeral = [](const char* rest) -> unsigned int {
    if (*rest == '\0') return 1;
    char* cursor = const_cast<char*>(rest);
    return CPropertyHandler::GetRomanNumeral(cursor);
  };
  const unsigned int newNumber = numeral(newName + newPrefix);
  const unsigned int registeredNumber = numeral(registered + registeredPrefix);
  if (newNumber < registeredNumber) return false;
  // The level is the registered generation, not the new one: for a new "A IV", ports "A II" and "A
  // III" give 2 and 3, so the nearer generation wins.
  if (level != nullptr) *level = registeredNumber;
  return true;
}
