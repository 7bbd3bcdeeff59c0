/*
 * Builds a simulated machine's folder and edits the state files in it. An edit of records takes
 * MachineLock, loads a whole file, changes the records in memory and writes the file back, while
 * fault rules are plain lines appended to theirs. Paths resolve through WINPLAT_MACHINE, so Create
 * points that variable at the new folder while it stores the first records, then puts the earlier
 * value back.
 */
#include "MachineSetup.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Text.h"

namespace winplat {
namespace sim {

namespace {

// Creates one prefix after another: "/m/drive/c" makes "/m", "/m/drive" and "/m/drive/c". The
// search starts at 1 so that a leading slash does not yield an empty name. Results of mkdir are
// ignored because existing folders are expected.
void MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
    if (slash == std::string::npos) break;
  }
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// FTW_DEPTH visits the contents before their folder, which remove() needs because it deletes only
// empty folders. FTW_PHYS keeps the walk from following symbolic links out of the tree. A missing
// path is no error here.
void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::vector<Record> OfKind(const std::string& file, const std::string& kind) {
  std::vector<Record> found;
  for (const Record& record : LoadRecords(file)) {
    if (record.kind == kind) found.push_back(record);
  }
  return found;
}

// Replaces the records of `kind` whose `name` equals `name` (without regard to case) by
// `replacement` (none when null).
void PutNamed(const std::string& file, const std::string& kind, const std::string& name, const Record* replacement) {
  // Held from load to save; otherwise a record that another process writes in between would be
  // lost.
  MachineLock lock;
  std::vector<Record> kept;
  for (const Record& record : LoadRecords(file)) {
    // Drops every match, so duplicates collapse into the one replacement. Records of other kinds
    // stay, which lets printers and drivers share the "spooler" file.
    if (!(record.kind == kind && EqualNoCase(record.Get("name"), name))) kept.push_back(record);
  }
  if (replacement != nullptr) kept.push_back(*replacement);
  SaveRecords(file, kept);
}

}  // namespace

bool MachineSetup::Create(const std::string& dir, int bits, UINT codePage) {
  if (dir.empty() || (bits != 32 && bits != 64)) return false;
  for (const char* area : {"drive", "registry", "services", "spooler", "security", "environment", "faults", "calls",
                           "clock", "machine"}) {
    RemoveTree(dir + "/" + area);
  }
  const std::string c = dir + "/drive/c";
  MakeDirs(c + "/Windows/System32/spool/drivers/" + (bits == 64 ? "x64/3" : "w32x86/3"));
  MakeDirs(c + "/Program Files");
  MakeDirs(c + "/ProgramData");
  if (bits == 64) {
    MakeDirs(c + "/Windows/SysWOW64");
    MakeDirs(c + "/Program Files (x86)");
  }
  // MachineDir gives "" for an unset variable, which is why the restore below chooses between
  // unsetenv and setenv.
  const std::string previous = MachineDir();
  // The folder must exist by now, since the saves below create files but no folders.
  setenv("WINPLAT_MACHINE", dir.c_str(), 1);
  bool ok = SaveRecords("machine", {Record{"machine", {{"bits", std::to_string(bits)}, {"acp", std::to_string(codePage)}}}});
  ClockSet(1000000);
  ServiceInfo spooler;
  spooler.name = "Spooler";
  spooler.state = SERVICE_RUNNING;
  spooler.process = "spoolsv.exe";
  PutService(spooler);
  // PutService reports nothing, so reading the service back is how a failed save shows up in the
  // result.
  ok = ok && FindService("Spooler").has_value();
  if (previous.empty()) {
    unsetenv("WINPLAT_MACHINE");
  } else {
    setenv("WINPLAT_MACHINE", previous.c_str(), 1);
  }
  return ok;
}

void MachineSetup::PutService(const ServiceInfo& service) {
  MachineLock lock;
  ServiceTable table = ServiceTable::Load();
  // Find points into the loaded table, so assigning through it changes only memory until Save
  // runs.
  if (ServiceInfo* existing = table.Find(service.name)) {
    *existing = service;
  } else {
    table.Services().push_back(service);
  }
  table.Save();
}

std::optional<ServiceInfo> MachineSetup::FindService(const std::string& name) {
  MachineLock lock;
  ServiceTable table = ServiceTable::Load();
  const ServiceInfo* service = table.Find(name);
  // Returns a copy, because the pointer refers to a table that ends with this call.
  return service == nullptr ? std::nullopt : std::optional<ServiceInfo>(*service);
}

std::vector<ServiceInfo> MachineSetup::Services() {
  MachineLock lock;
  return ServiceTable::Load().Services();
}

// Appends without looking for the name, so adding "a.exe" twice leaves two process records.
// RemoveProcess then removes both at once.
void MachineSetup::AddProcess(const std::string& exeName) {
  MachineLock lock;
  std::vector<Record> records = LoadRecords("services");
  records.push_back(Record{"process", {{"name", exeName}}});
  SaveRecords("services", records);
}

void MachineSetup::RemoveProcess(const std::string& exeName) { PutNamed("services", "process", exeName, nullptr); }

void MachineSetup::AddPrinter(const std::string& name, const std::string& port, const std::string& driver) {
  const Record printer{"printer", {{"name", name}, {"port", port}, {"driver", driver}}};
  PutNamed("spooler", "printer", name, &printer);
}

void MachineSetup::AddDriver(const std::string& name, const std::optional<std::string>& monitor) {
  Record driver{"driver", {{"name", name}}};
  // Without a monitor the field is left out rather than stored empty; EnumPrinterDriversW reports
  // the two cases differently.
  if (monitor) driver.Set("monitor", *monitor);
  PutNamed("spooler", "driver", name, &driver);
}

std::vector<Record> MachineSetup::Printers() { return OfKind("spooler", "printer"); }

std::vector<Record> MachineSetup::Drivers() { return OfKind("spooler", "driver"); }

void MachineSetup::SetVariable(const std::string& name, const std::string& value) {
  const Record variable{"variable", {{"name", name}, {"value", value}}};
  PutNamed("environment", "variable", name, &variable);
}

void MachineSetup::AddFault(const std::string& rule) {
  MachineLock lock;
  // Appending keeps earlier rules ahead of this one, and the first matching rule wins.
  std::ofstream out(MachinePath("faults"), std::ios::app);
  out << rule << "\n";
}

void MachineSetup::ClearFaults() {
  MachineLock lock;
  // Opening with trunc is what empties the file; nothing needs to be written.
  std::ofstream out(MachinePath("faults"), std::ios::trunc);
}

std::vector<std::string> MachineSetup::Faults() {
  MachineLock lock;
  std::ifstream in(MachinePath("faults"));
  std::vector<std::string> rules;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) rules.push_back(line);
  }
  return rules;
}

std::vector<Record> MachineSetup::Calls() {
  MachineLock lock;
  return LoadRecords("calls");
}

void MachineSetup::ClearCalls() {
  MachineLock lock;
  SaveRecords("calls", {});
}

}  // namespace sim
}  // namespace winplat
