#include "Scenario.h"

#include <cstdio>
#include <sstream>

#include "StandinState.h"
#include "StateNumber.h"

namespace simulator {

namespace {

using statenumber::ParseNumber;

// Takes what the earlier reads left, with inner blanks kept, so "QL R55" stays one model name.
// Trailing blanks and the \r of a CRLF file are cut. When no words remain, or an earlier read
// failed, the result is empty, which callers use to detect surplus words.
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
  // A blank line, or one that held only a comment, is valid and adds nothing.
  if (!(words >> keyword)) return "";
  if (keyword == "port") {
    // Only events close the port section; printer, say or other steps may stand before a port.
    for (const Step& step : scenario->steps) {
      if (step.kind == Step::kEvent) return "ports must come before the first event";
    }
    std::string name, classWord, connection, idWord;
    unsigned int deviceClass = 0;
    unsigned int deviceId = 0;
    if (!(words >> name >> classWord >> connection) || !ParseNumber(classWord, &deviceClass)) {
      return "expected: port NAME CLASS CONNECTION [DEVICE_ID [MODEL NAME...]]";
    }
    // The ID is optional: without it the read fails, `deviceId` stays 0 and RestOfLine gives an
    // empty model. With "32 QL-R55" the ID is 32 and the model "QL-R55".
    if (words >> idWord && !ParseNumber(idWord, &deviceId)) return "bad device ID " + idWord;
    scenario->ports.push_back(standin::MakePort(name, deviceClass, connection, deviceId, RestOfLine(words)));
    return "";
  }
  if (keyword == "event") {
    std::string classWord, connection;
    Step step;
    // `step` keeps its default kind, kEvent. Surplus words are refused, so a connection cannot
    // contain blanks.
    if (!(words >> classWord >> connection) || !ParseNumber(classWord, &step.deviceClass) ||
        !RestOfLine(words).empty()) {
      return "expected: event CLASS CONNECTION";
    }
    step.text = connection;
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "printer") {
    std::string connection, idWord;
    Step step;
    step.kind = Step::kPrinter;
    if (!(words >> connection >> idWord) || !ParseNumber(idWord, &step.deviceId)) {
      return "expected: printer CONNECTION DEVICE_ID MODEL NAME...";
    }
    step.text = connection;
    // The model is the rest of the line, so it may contain blanks, but it must not be empty.
    step.model = RestOfLine(words);
    if (step.model.empty()) return "expected: printer CONNECTION DEVICE_ID MODEL NAME...";
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "unplug") {
    Step step;
    step.kind = Step::kUnplug;
    if (!(words >> step.text) || !RestOfLine(words).empty()) return "expected: unplug CONNECTION";
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "compatible") {
    std::string idWord;
    Step step;
    step.kind = Step::kCompatible;
    // Both models are read as single words, since with blanks there would be no telling where the
    // first ends. A model with blanks therefore fails the check for surplus words.
    if (!(words >> idWord >> step.text >> step.model) || !ParseNumber(idWord, &step.deviceId) ||
        !RestOfLine(words).empty()) {
      return "expected: compatible DEVICE_ID REGISTERED_MODEL NEW_MODEL";
    }
    // The table names its entries by "/"-separated paths, so such a model could not be found.
    if ((step.text + step.model).find('/') != std::string::npos) return "model names in the table cannot hold /";
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "fault") {
    std::string function, code;
    unsigned int value = 0;
    // The code is parsed only to reject a bad number; the rule keeps it as written, so 0x10 stays
    // 0x10.
    if (!(words >> function >> code) || !ParseNumber(code, &value)) return "expected: fault FUNCTION CODE [KEY=VALUE...]";
    Step step;
    step.kind = Step::kFault;
    step.text = function + " " + code + " " + RestOfLine(words);
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "clear-faults") {
    if (!RestOfLine(words).empty()) return "clear-faults takes no arguments";
    Step step;
    step.kind = Step::kClearFaults;
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "setup") {
    Step step;
    step.kind = Step::kSetup;
    const std::string version = RestOfLine(words);
    // 0 stands for "no version given" in the step, so an explicit 0 is refused and a bare "setup"
    // leaves the field at 0.
    if (!version.empty() && (!ParseNumber(version, &step.serviceVersion) || step.serviceVersion == 0)) {
      return "expected: setup [VERSION]";
    }
    scenario->steps.push_back(step);
    return "";
  }
  if (keyword == "say") {
    Step step;
    step.kind = Step::kSay;
    step.text = RestOfLine(words);
    scenario->steps.push_back(step);
    return "";
  }
  return "unknown statement " + keyword;
}

}  // namespace

// On failure `scenario` keeps the statements parsed before the bad line, so it should be
// discarded. `error` must not be null.
bool ParseScenario(const std::string& text, Scenario* scenario, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // The cut is made at the first # anywhere, before the words are read, so no name, rule or said
    // text can contain one.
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

// Each entry ends with a line break, so the entries of several printers can simply be joined into
// one text.
std::string PrinterSimEntry(const Step& step) {
  return "printer " + standin::Escape(step.text) + "\nmodel " + standin::Escape(step.model) + "\ndevice-id " +
         std::to_string(step.deviceId) + "\n";
}

std::string CompatibleEntryId(const Step& step) {
  char id[16];
  // ID 32 gives "32/QL-R55/QL-R55IV", while ID 5 gives " 5/..." with a leading blank. The padding
  // has to match the "%2d" keys used in GetCompatiDevice, or the entry is not found.
  snprintf(id, sizeof id, "%2d", static_cast<int>(step.deviceId));
  return std::string(id) + "/" + step.text + "/" + step.model;
}

// The port line must stay ahead of the first event, or the parser refuses the text. The unplug
// comes before the new printer's event, so the old connection no longer answers when the plug-in
// looks for a port to take over.
const char* BuiltInScenario() {
  return R"(# A print room: a label printer on USB, registered on the service's port FRONTDESK.
port FRONTDESK 0 USB001 32 QL-R55
printer USB001 32 QL-R55

say The service starts and meets the printer it knows: its port is found, nothing changes.
event 0 USB001

say The QL-R55 is unplugged. A QL-R55IV, the later model of the same printer, is plugged
say in on another connection: the plug-in asks it who it is, finds that the old printer is
say gone and that the new one may replace it, and moves FRONTDESK to the new connection.
unplug USB001
printer USB002 32 QL-R55IV
event 0 USB002

say An unrelated printer appears on the network: it may replace nothing, so it gets a new
say port of its own.
printer NET:10.0.0.7 48 PT-P900
event 0 NET:10.0.0.7

say The service restarts and meets both printers again: both are known.
event 0 usb002
event 0 NET:10.0.0.7

say A device of class 1 never needs to be asked: it simply gets a port for its connection.
event 1 USB003
)";
}

}  // namespace simulator
