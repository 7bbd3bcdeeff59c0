#include "Scenario.h"

#include <cstdlib>
#include <sstream>

namespace simulator {

namespace {

bool ParseNumber(const std::string& word, unsigned int* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  const unsigned long number = strtoul(word.c_str(), &end, 0);
  if (*end != '\0' || number > 0xFFFFFFFFul) return false;
  *value = static_cast<unsigned int>(number);
  return true;
}

std::string RestOfLine(std::istringstream& words) {
  std::string rest;
  std::getline(words >> std::ws, rest);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
  return rest;
}

// Parses one statement; returns an empty text or what is wrong with it.
std::string ParseStatement(const std::string& line, Scenario* scenario) {
  std::istringstream words(line);
  std::string keyword;
  if (!(words >> keyword)) return "";
  if (keyword == "port") {
    if (!scenario->steps.empty()) return "ports must come before the first event";
    std::string name, classWord, connection, idWord;
    unsigned int deviceClass = 0;
    unsigned int deviceId = 0;
    if (!(words >> name >> classWord >> connection) || !ParseNumber(classWord, &deviceClass)) {
      return "expected: port NAME CLASS CONNECTION [DEVICE_ID [MODEL NAME...]]";
    }
    if (words >> idWord && !ParseNumber(idWord, &deviceId)) return "bad device ID " + idWord;
    scenario->ports.push_back(standin::MakePort(name, deviceClass, connection, deviceId, RestOfLine(words)));
    return "";
  }
  if (keyword == "event") {
    std::string classWord, connection;
    Step step;
    if (!(words >> classWord >> connection) || !ParseNumber(classWord, &step.deviceClass) ||
        !RestOfLine(words).empty()) {
      return "expected: event CLASS CONNECTION";
    }
    step.text = connection;
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "fault") {
    std::string function, code;
    unsigned int value = 0;
    if (!(words >> function >> code) || !ParseNumber(code, &value)) return "expected: fault FUNCTION CODE [KEY=VALUE...]";
    scenario->steps.push_back(Step{Step::kFault, 0, function + " " + code + " " + RestOfLine(words)});
    return "";
  }
  if (keyword == "clear-faults") {
    if (!RestOfLine(words).empty()) return "clear-faults takes no arguments";
    scenario->steps.push_back(Step{Step::kClearFaults, 0, ""});
    return "";
  }
  if (keyword == "setup") {
    Step step;
    step.kind = Step::kSetup;
    const std::string version = RestOfLine(words);
    if (!version.empty() && (!ParseNumber(version, &step.serviceVersion) || step.serviceVersion == 0)) {
      return "expected: setup [VERSION]";
    }
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "say") {
    scenario->steps.push_back(Step{Step::kSay, 0, RestOfLine(words)});
    return "";
  }
  return "unknown statement " + keyword;
}

}  // namespace

bool ParseScenario(const std::string& text, Scenario* scenario, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    const std::string problem = ParseStatement(line, scenario);
    if (!problem.empty()) {
      *error = "line " + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  return true;
}

const char* BuiltInScenario() {
  return R"(# The service already knows one printer on a USB connection.
port PORT1 1 USB001

say A known connection: the plug-in finds its port and changes nothing.
event 1 USB001
say The same connection written in other letter case is the same connection.
event 1 usb001
say A new connection: the plug-in creates a port for it.
event 1 USB002
say A device of a class the plug-in does not handle.
event 7 USB003
say The port configuration fails while the new port is being made: the half-made port is
say removed again and the service sees the failure.
fault BRD_SetPortConfigString 0x80000005 item=1 times=1
event 1 NET:192.168.1.20
say The next attempt succeeds.
event 1 NET:192.168.1.20
)";
}

}  // namespace simulator
