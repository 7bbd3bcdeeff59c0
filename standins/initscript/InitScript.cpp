// Stand-in for the service's init script "/etc/init.d/norde_brdvcd".
//
//   norde_brdvcd stop|start
//
// Starts and stops nothing; it records each request and answers with the exit status the
// tests choose. State (see StandinState.h):
//  - "commands.log": each call appends "norde_brdvcd <action>" on a line of its own.
//  - fault rules for "norde_brdvcd" with the key "action": the script exits with the rule's
//    code (its low 8 bits), e.g. "norde_brdvcd 1 action=stop".
//  - "settings-on-start": when present, "start" copies it over
//    /var/norde/brindle/brd.setting, as a service that writes its settings when it starts.
// Exit status 0 otherwise; 2 for an action other than stop and start (not recorded).
#include <cstdio>
#include <string>

#include "StandinState.h"

namespace {

constexpr char kScriptName[] = "norde_brdvcd";
constexpr char kSettingsFile[] = "/var/norde/brindle/brd.setting";

void Record(const std::string& action) {
  const std::string path = standin::StatePath("commands.log");
  standin::FileLock lock(path + ".lock");
  standin::WriteFileAtomically(path, standin::ReadFile(path) + kScriptName + " " + action + "\n");
}

bool WriteSettingsOnStart() {
  const std::string path = standin::StatePath("settings-on-start");
  FILE* source = fopen(path.c_str(), "rb");
  if (source == nullptr) return true;
  fclose(source);
  FILE* settings = fopen(kSettingsFile, "wb");
  if (settings == nullptr) return false;
  const std::string text = standin::ReadFile(path);
  const bool written = fwrite(text.data(), 1, text.size(), settings) == text.size();
  return fclose(settings) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string action = argc == 2 ? argv[1] : "";
  if (action != "stop" && action != "start") {
    fprintf(stderr, "usage: %s stop|start\n", kScriptName);
    return 2;
  }
  Record(action);
  if (auto fault = standin::Faults::Consume(kScriptName, {{"action", action}})) return static_cast<int>(*fault & 0xFF);
  if (action == "start" && !WriteSettingsOnStart()) return 1;
  return 0;
}
