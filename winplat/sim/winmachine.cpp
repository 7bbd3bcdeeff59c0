// winmachine: sets up and inspects a simulated Windows machine (see README.md).
//
//   winmachine [--machine DIR] COMMAND ...
//
// The machine is DIR, or the folder that WINPLAT_MACHINE names. Exit status 0 on success,
// 1 for a failed command, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FileSecurity.h"
#include "HostPaths.h"
#include "MachineSetup.h"
#include "Registry.h"
#include "Text.h"

using namespace winplat::sim;

namespace {

const char kUsage[] =
    "usage: winmachine [--machine DIR] COMMAND ...\n"
    "  init [bits=32|64] [acp=N]                 make DIR a fresh machine (64-bit, code page 1252)\n"
    "  reg set KEY NAME TYPE DATA                TYPE: REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY (hex)\n"
    "  reg get KEY NAME | reg delete KEY [NAME]  KEY is a physical path: HKLM\\SOFTWARE\\...\n"
    "  service set NAME [field=value ...]        state=running|stopped start=MS|never stop=MS|never exit=CODE\n"
    "                                            depends=A,B process=EXE linger=MS disabled=0|1\n"
    "  service show [NAME]\n"
    "  process add|remove EXE | process list\n"
    "  printer add NAME port=PORT driver=DRIVER | printer remove NAME | printer list\n"
    "  driver add NAME [monitor=MONITOR] | driver list\n"
    "  env set NAME VALUE\n"
    "  path WINDOWS-PATH                         print the host path\n"
    "  fault add FUNCTION CODE [key=value ...] [times=N] | fault clear | fault list\n"
    "  clock [show] | clock advance MS | clock set MS\n"
    "  acl show PATH | acl set PATH control=N [TYPE:SID:MASK:FLAGS ...]   TYPE allow or deny\n"
    "  calls [clear]                             the calls that changed the machine\n";

// Returns the exit status for a usage error, so that handlers can end with it directly. The text
// goes to stderr and leaves stdout to command results.
int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Looks through the words from index from on for key=value and returns the value of the first
// match. The comparison includes the equals sign, so "stop" does not match "stopped=1". A word
// such as "port=" yields an empty string; the fallback is returned only if the key is absent.
std::string Field(const std::vector<std::string>& words, size_t from, const std::string& key,
                  const std::string& fallback = "") {
  for (size_t i = from; i < words.size(); ++i) {
    if (words[i].compare(0, key.size() + 1, key + "=") == 0) return words[i].substr(key.size() + 1);
  }
  return fallback;
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start-pending";
    case SERVICE_STOP_PENDING: return "stop-pending";
    case SERVICE_RUNNING: return "running";
    default: return "unknown";
  }
}

// Writes kNever as the word that the service set command reads back, so shown durations can be
// typed in again.
std::string DurationText(uint64_t value) { return value == kNever ? "never" : std::to_string(value); }

int Registry(const std::vector<std::string>& w) {
  if (w.size() >= 6 && w[1] == "set") {
    RegistryValue value;
    const std::string& type = w[4];
    if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
      value.type = type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
      value.data = RegistryString(w[5]);
    } else if (type == "REG_DWORD") {
      const DWORD number = static_cast<DWORD>(ParseNumber(w[5]));
      value.type = REG_DWORD;
      // Stores the four bytes in the host's own order; the get branch copies them back the same
      // way.
      value.data.assign(reinterpret_cast<const char*>(&number), sizeof number);
    } else if (type == "REG_BINARY") {
      value.type = REG_BINARY;
      value.data = BytesOfHex(w[5]);
    } else {
      return Usage();
    }
    // An unknown type has already returned through Usage, so nothing is stored for it.
    RegistryStore::SetValue(w[2], w[3], value);
    return 0;
  }
  if (w.size() == 4 && w[1] == "get") {
    const std::optional<RegistryValue> value = RegistryStore::GetValue(w[2], w[3]);
    if (!value) return 1;
    if (value->type == REG_SZ || value->type == REG_EXPAND_SZ) {
      printf("%s %s\n", value->type == REG_SZ ? "REG_SZ" : "REG_EXPAND_SZ", StringOfRegistry(value->data).c_str());
    } else if (value->type == REG_DWORD && value->data.size() == 4) {
      DWORD number;
      memcpy(&number, value->data.data(), sizeof number);
      printf("REG_DWORD %u\n", number);
    } else {
      printf("type %u %s\n", value->type, HexOf(value->data).c_str());
    }
    return 0;
  }
  if ((w.size() == 3 || w.size() == 4) && w[1] == "delete") {
    // Deleting a value reports through the exit status whether it succeeded; deleting a key gives
    // 0 in every case.
    if (w.size() == 4) return RegistryStore::DeleteValue(w[2], w[3]) ? 0 : 1;
    RegistryStore::DeleteKey(w[2]);
    return 0;
  }
  return Usage();
}

int Service(const std::vector<std::string>& w) {
  if (w.size() >= 3 && w[1] == "set") {
    // An existing service is the starting point, so fields missing from the command keep their
    // values; an unknown name starts from a default record.
    ServiceInfo service = MachineSetup::FindService(w[2]).value_or(ServiceInfo());
    if (service.name.empty()) service.name = w[2];
    const std::string state = Field(w, 3, "state");
    if (!state.empty()) {
      if (state != "running" && state != "stopped") return Usage();
      service.state = state == "running" ? SERVICE_RUNNING : SERVICE_STOPPED;
      // The field until is reset only together with an explicit state; changing other fields
      // leaves it as it was.
      service.until = 0;
    }
    // Empty text keeps the current duration, "never" becomes kNever, and other text is parsed with
    // the current duration as the fallback.
    const auto duration = [](const std::string& text, uint64_t fallback) {
      return text.empty() ? fallback : text == "never" ? kNever : ParseNumber(text, fallback);
    };
    service.startMs = duration(Field(w, 3, "start"), service.startMs);
    service.stopMs = duration(Field(w, 3, "stop"), service.stopMs);
    service.stopExitCode = static_cast<DWORD>(ParseNumber(Field(w, 3, "exit"), service.stopExitCode));
    service.lingerMs = ParseNumber(Field(w, 3, "linger"), service.lingerMs);
    service.process = Field(w, 3, "process", service.process);
    // The current flag serves as its own fallback in text form, so leaving the field out changes
    // nothing. Only the exact text "1" disables the service.
    service.disabled = Field(w, 3, "disabled", service.disabled ? "1" : "0") == "1";
    // The control character marks an absent field, since an empty value has a meaning of its own:
    // "depends=" clears the list, while leaving the field out keeps it.
    const std::string depends = Field(w, 3, "depends", "\x01");
    if (depends != "\x01") {
      service.depends.clear();
      size_t start = 0;
      while (start < depends.size()) {
        size_t comma = depends.find(',', start);
        if (comma == std::string::npos) comma = depends.size();
        // Empty pieces are skipped. For "A,,B" the first comma at 1 gives A, the second is at
        // start (2) and adds nothing, and the rest gives B; start then becomes 5, past the end,
        // and the loop stops.
        if (comma > start) service.depends.push_back(depends.substr(start, comma - start));
        start = comma + 1;
      }
    }
    MachineSetup::PutService(service);
    return 0;
  }
  if ((w.size() == 2 || w.size() == 3) && w[1] == "show") {
    bool found = false;
    for (const ServiceInfo& service : MachineSetup::Services()) {
      if (w.size() == 3 && !EqualNoCase(service.name, w[2])) continue;
      std::string depends;
      for (const std::string& item : service.depends) depends += (depends.empty() ? "" : ",") + item;
      printf("%s state=%s exitcode=%u start=%s stop=%s exit=%u depends=%s process=%s linger=%llu disabled=%d\n",
             service.name.c_str(), StateName(service.state), service.exitCode, DurationText(service.startMs).c_str(),
             DurationText(service.stopMs).c_str(), service.stopExitCode, depends.c_str(), service.process.c_str(),
             static_cast<unsigned long long>(service.lingerMs), service.disabled ? 1 : 0);
      found = true;
    }
    // Listing all services succeeds even if there are none, but asking for a named one that is not
    // found returns 1.
    return found || w.size() == 2 ? 0 : 1;
  }
  return Usage();
}

int Process(const std::vector<std::string>& w) {
  if (w.size() == 3 && w[1] == "add") {
    MachineSetup::AddProcess(w[2]);
  } else if (w.size() == 3 && w[1] == "remove") {
    MachineSetup::RemoveProcess(w[2]);
  } else if (w.size() == 2 && w[1] == "list") {
    for (const std::string& name : RunningProcessNames()) printf("%s\n", name.c_str());
  } else {
    return Usage();
  }
  return 0;
}

// Serves both the printer and the driver command, so each branch checks words[0] as well as the
// action; list is shared by the two.
int Spooler(const std::vector<std::string>& w) {
  if (w[0] == "printer" && w.size() >= 3 && w[1] == "add") {
    MachineSetup::AddPrinter(w[2], Field(w, 3, "port"), Field(w, 3, "driver"));
  } else if (w[0] == "printer" && w.size() == 3 && w[1] == "remove") {
    // The lock object lives until the end of this branch, so that loading, filtering and saving
    // form one step.
    MachineLock lock;
    std::vector<Record> kept;
    for (const Record& record : LoadRecords("spooler")) {
      // Records of other kinds in the same store must be kept, because the save below replaces the
      // whole set. Removing an unknown printer therefore writes the records back as they were and
      // returns 0.
      if (!(record.kind == "printer" && EqualNoCase(record.Get("name"), w[2]))) kept.push_back(record);
    }
    SaveRecords("spooler", kept);
  } else if (w[0] == "driver" && w.size() >= 3 && w[1] == "add") {
    // The marker again separates two cases: "monitor=" records a monitor with an empty name, while
    // leaving it out records none, which list prints as "(none)".
    const std::string monitor = Field(w, 3, "monitor", "\x01");
    MachineSetup::AddDriver(w[2], monitor == "\x01" ? std::nullopt : std::optional<std::string>(monitor));
  } else if (w.size() == 2 && w[1] == "list") {
    for (const Record& record : w[0] == "printer" ? MachineSetup::Printers() : MachineSetup::Drivers()) {
      if (w[0] == "printer") {
        printf("%s port=%s driver=%s\n", record.Get("name").c_str(), record.Get("port").c_str(), record.Get("driver").c_str());
      } else {
        printf("%s monitor=%s\n", record.Get("name").c_str(), record.Has("monitor") ? record.Get("monitor").c_str() : "(none)");
      }
    }
  } else {
    return Usage();
  }
  return 0;
}

int Faults(const std::vector<std::string>& w) {
  if (w.size() >= 4 && w[1] == "add") {
    std::string rule;
    // Joins the words back into one rule with single spaces, undoing the shell's splitting. At
    // least a function and a code are required, hence the minimum of four words.
    for (size_t i = 2; i < w.size(); ++i) rule += (i > 2 ? " " : "") + w[i];
    MachineSetup::AddFault(rule);
  } else if (w.size() == 2 && w[1] == "clear") {
    MachineSetup::ClearFaults();
  } else if (w.size() == 2 && w[1] == "list") {
    for (const std::string& rule : MachineSetup::Faults()) printf("%s\n", rule.c_str());
  } else {
    return Usage();
  }
  return 0;
}

// With no action the clock is printed. The advance action passes an amount to add, and set passes
// the new time itself.
int Clock(const std::vector<std::string>& w) {
  if (w.size() == 1 || (w.size() == 2 && w[1] == "show")) {
    printf("%llu\n", static_cast<unsigned long long>(ClockNow()));
  } else if (w.size() == 3 && w[1] == "advance") {
    ClockAdvance(ParseNumber(w[2]));
  } else if (w.size() == 3 && w[1] == "set") {
    ClockSet(ParseNumber(w[2]));
  } else {
    return Usage();
  }
  return 0;
}

int Acl(const std::vector<std::string>& w) {
  if (w.size() == 3 && w[1] == "show") {
    const std::optional<FileAcl> acl = GetFileAcl(w[2]);
    if (!acl) return 1;
    printf("control=0x%x%s\n", acl->control, acl->nullDacl ? " null" : "");
    for (const AceInfo& ace : acl->aces) {
      // The entry has the TYPE:SID:MASK:FLAGS form that acl set takes, and the 0x prefix is
      // understood there, so a shown line can be reused as an argument.
      printf("%s:%s:0x%x:0x%x\n", ace.type == ACCESS_DENIED_ACE_TYPE ? "deny" : "allow", ace.sid.c_str(), ace.mask, ace.flags);
    }
    return 0;
  }
  if (w.size() >= 3 && w[1] == "set") {
    FileAcl acl;
    // Without a control word the list is marked as present. If no entries are given either, the
    // result is an empty list.
    acl.control = static_cast<WORD>(ParseNumber(Field(w, 3, "control"), SE_DACL_PRESENT));
    for (size_t i = 3; i < w.size(); ++i) {
      // The control word was read above and may stand anywhere among the entries; parsed as an
      // entry it would end in a usage error.
      if (w[i].compare(0, 8, "control=") == 0) continue;
      char type[8] = {0}, sid[128] = {0};
      unsigned int mask = 0, flags = 0;
      // The widths 7 and 127 leave room for the null in arrays of 8 and 128. The SID runs up to
      // the next colon, and %i takes decimal or 0x numbers: "allow:S-1-5-32-544:0x1f01ff:3" fills
      // all four. Fewer than four conversions, or a SID that SidBytes turns into nothing, rejects
      // the entry.
      if (sscanf(w[i].c_str(), "%7[a-z]:%127[^:]:%i:%i", type, sid, reinterpret_cast<int*>(&mask),
                 reinterpret_cast<int*>(&flags)) != 4 || SidBytes(sid).empty()) {
        return Usage();
      }
      acl.aces.push_back(AceInfo{static_cast<BYTE>(strcmp(type, "deny") == 0 ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE),
                                 static_cast<BYTE>(flags), mask, sid});
    }
    // The file is touched only after all entries have parsed, so one bad entry leaves its access
    // list unchanged.
    return SetFileAcl(w[2], acl) ? 0 : 1;
  }
  return Usage();
}

int Calls(const std::vector<std::string>& w) {
  if (w.size() == 2 && w[1] == "clear") {
    MachineSetup::ClearCalls();
    return 0;
  }
  if (w.size() != 1) return Usage();
  for (const Record& call : MachineSetup::Calls()) {
    std::string line = call.kind;
    // Each call becomes one line, its kind followed by the fields as key=value in their stored
    // order.
    for (const auto& field : call.fields) line += " " + field.first + "=" + field.second;
    printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() >= 2 && words[0] == "--machine") {
    // The choice travels through the environment, replacing a value already set there, so this
    // must come before the first call to MachineDir.
    setenv("WINPLAT_MACHINE", words[1].c_str(), 1);
    // Dropping the option puts the command at words[0], which the handlers rely on for their fixed
    // word positions. The option is recognized only in front of the command.
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty()) return Usage();
  if (MachineDir().empty()) {
    fputs("winmachine: no machine: give --machine DIR or set WINPLAT_MACHINE\n", stderr);
    return 2;
  }
  const std::string& command = words[0];
  if (command == "init") {
    const int bits = static_cast<int>(ParseNumber(Field(words, 1, "bits"), 64));
    const UINT codePage = static_cast<UINT>(ParseNumber(Field(words, 1, "acp"), 1252));
    return MachineSetup::Create(MachineDir(), bits, codePage) ? 0 : 1;
  }
  if (command == "reg") return Registry(words);
  if (command == "service") return Service(words);
  if (command == "process") return Process(words);
  if (command == "printer" || command == "driver") return Spooler(words);
  // The word count is part of the test, so a malformed env or path command falls through to Usage
  // at the end, like an unknown command.
  if (command == "env" && words.size() == 4 && words[1] == "set") {
    MachineSetup::SetVariable(words[2], words[3]);
    return 0;
  }
  if (command == "path" && words.size() == 2) {
    printf("%s\n", HostPath(words[1]).c_str());
    return 0;
  }
  if (command == "fault") return Faults(words);
  if (command == "clock") return Clock(words);
  if (command == "acl") return Acl(words);
  if (command == "calls") return Calls(words);
  return Usage();
}
