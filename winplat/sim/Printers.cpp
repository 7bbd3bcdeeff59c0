// The spooler of the simulated machine ("spooler" file): local printers and installed
// printer drivers. The spooler answers only while its service ("Spooler") runs.
#include <cstring>

#include "Faults.h"
#include "Handles.h"
#include "MachineState.h"
#include "Services.h"
#include "Text.h"
#include "Win32Api.h"

using namespace winplat::sim;

namespace {

#define ERROR_INVALID_LEVEL 124L

// Keeps the printer's name rather than its record, so the handle stays usable after the "spooler"
// file is rewritten and DeletePrinter looks the printer up afresh.
class PrinterHandle : public HandleObject {
 public:
  explicit PrinterHandle(std::string name) : name(std::move(name)) {}
  std::string name;
};

// Takes no lock; the functions below hold MachineLock when they call it.
std::vector<Record> RecordsOf(const std::string& kind) {
  std::vector<Record> found;
  for (const Record& record : LoadRecords("spooler")) {
    if (record.kind == kind) found.push_back(record);
  }
  return found;
}

// Lays out records of type Info followed by their strings, as the spooler returns them.
// `strings` gives, per record, the fields to fill (null text for a missing string).
template <class Info>
BOOL FillRecords(const std::vector<std::vector<std::pair<LPWSTR Info::*, const std::string*>>>& records,
                 LPBYTE buffer, DWORD bufferSize, LPDWORD bytesNeeded, LPDWORD returned) {
  // The first pass only measures: one Info per record, plus each present string with its
  // terminator. A printer with the texts "A", "P" and "D" needs sizeof(Info) + 6 * sizeof(WCHAR).
  size_t needed = records.size() * sizeof(Info);
  for (const auto& fields : records) {
    for (const auto& field : fields) {
      if (field.second != nullptr) needed += (Widen(*field.second).size() + 1) * sizeof(WCHAR);
    }
  }
  *bytesNeeded = static_cast<DWORD>(needed);
  *returned = 0;
  // The size is already stored, so a caller can pass an empty buffer, read the size and call
  // again. With no records nothing is needed, and even a null buffer succeeds with a count of 0.
  if (needed > bufferSize || (needed > 0 && buffer == nullptr)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Info* infos = reinterpret_cast<Info*>(buffer);
  // Text starts behind the last Info, so the structures form a plain array at the front. The
  // string pointers lead into the caller's buffer and last only as long as it does.
  WCHAR* text = reinterpret_cast<WCHAR*>(buffer + records.size() * sizeof(Info));
  for (size_t i = 0; i < records.size(); ++i) {
    // Members that no field fills, and strings that are missing, stay zero or null.
    memset(&infos[i], 0, sizeof(Info));
    for (const auto& field : records[i]) {
      if (field.second == nullptr) continue;
      const WideText wide = Widen(*field.second);
      memcpy(text, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
      infos[i].*(field.first) = text;
      // Steps past the terminator too, matching the size counted in the first pass.
      text += wide.size() + 1;
    }
  }
  *returned = static_cast<DWORD>(records.size());
  return TRUE;
}

// Shared start of the two enumerations. An injected fault comes first, so it takes effect even
// with bad arguments or a stopped spooler. The pointers are checked next, because FillRecords
// writes through both without testing them.
bool CheckSpooler(const char* function, LPDWORD bytesNeeded, LPDWORD returned) {
  if (InjectFault(function)) return false;
  if (bytesNeeded == nullptr || returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!SpoolerAvailable()) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return false;
  }
  return true;
}

}  // namespace

BOOL WINAPI EnumPrintersW(DWORD flags, LPWSTR, DWORD level, LPBYTE printerEnum, DWORD bufferSize,
                          LPDWORD bytesNeeded, LPDWORD returned) {
  // Held from the spooler check to the last read, so the service and the printer list belong to
  // the same moment.
  MachineLock lock;
  if (!CheckSpooler("EnumPrintersW", bytesNeeded, returned)) return FALSE;
  if (level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Without PRINTER_ENUM_LOCAL the list is empty and the call still succeeds, with a count of 0.
  const std::vector<Record> printers = (flags & PRINTER_ENUM_LOCAL) != 0 ? RecordsOf("printer") : std::vector<Record>();
  std::vector<std::string> texts;
  // The records hold pointers to elements of this vector. Reserving all three texts per printer up
  // front prevents a reallocation, which would leave those pointers dangling; a fourth text per
  // printer needs a larger reserve.
  texts.reserve(printers.size() * 3);
  std::vector<std::vector<std::pair<LPWSTR PRINTER_INFO_2W::*, const std::string*>>> records;
  for (const Record& printer : printers) {
    texts.push_back(printer.Get("name"));
    texts.push_back(printer.Get("port"));
    texts.push_back(printer.Get("driver"));
    // Index of this printer's first text: for the second printer six texts are stored, so `at` is
    // 3.
    const size_t at = texts.size() - 3;
    records.push_back({{&PRINTER_INFO_2W::pPrinterName, &texts[at]},
                       {&PRINTER_INFO_2W::pPortName, &texts[at + 1]},
                       {&PRINTER_INFO_2W::pDriverName, &texts[at + 2]}});
  }
  return FillRecords<PRINTER_INFO_2W>(records, printerEnum, bufferSize, bytesNeeded, returned);
}

BOOL WINAPI EnumPrinterDriversW(LPWSTR, LPWSTR, DWORD level, LPBYTE driverInfo, DWORD bufferSize,
                                LPDWORD bytesNeeded, LPDWORD returned) {
  MachineLock lock;
  if (!CheckSpooler("EnumPrinterDriversW", bytesNeeded, returned)) return FALSE;
  if (level != 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const std::vector<Record> drivers = RecordsOf("driver");
  std::vector<std::string> texts;
  // As with the printers, pointers into `texts` need the full reserve, here two per driver.
  texts.reserve(drivers.size() * 2);
  std::vector<std::vector<std::pair<LPWSTR DRIVER_INFO_3W::*, const std::string*>>> records;
  for (const Record& driver : drivers) {
    texts.push_back(driver.Get("name"));
    texts.push_back(driver.Get("monitor"));
    const size_t at = texts.size() - 2;
    // A driver without a monitor gets a null pMonitorName, while an empty monitor gives a pointer
    // to an empty string. The unused text is still stored, so that each driver takes two places.
    records.push_back({{&DRIVER_INFO_3W::pName, &texts[at]},
                       {&DRIVER_INFO_3W::pMonitorName, driver.Has("monitor") ? &texts[at + 1] : nullptr}});
  }
  return FillRecords<DRIVER_INFO_3W>(records, driverInfo, bufferSize, bytesNeeded, returned);
}

BOOL WINAPI OpenPrinterW(LPWSTR printerName, LPHANDLE printer, LPPRINTER_DEFAULTSW) {
  const std::string name = Narrow(printerName);
  // The name goes along as an attribute, so a fault rule can hit one printer and spare the others.
  if (InjectFault("OpenPrinterW", {{"name", name}})) return FALSE;
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MachineLock lock;
  if (!SpoolerAvailable()) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return FALSE;
  }
  for (const Record& record : RecordsOf("printer")) {
    // The handle takes the spelling stored in the record, not the caller's, and later faults and
    // log entries use that spelling.
    if (EqualNoCase(record.Get("name"), name)) {
      *printer = OpenHandle(std::make_unique<PrinterHandle>(record.Get("name")));
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  return FALSE;
}

// Removes the printer's record but leaves the handle open, so the caller still has to call
// ClosePrinter. A printer already gone is no error: nothing matches, and the call is logged and
// returns TRUE.
BOOL WINAPI DeletePrinter(HANDLE printer) {
  PrinterHandle* handle = FindHandle<PrinterHandle>(printer);
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (InjectFault("DeletePrinter", {{"name", handle->name}})) return FALSE;
  // Covers the load, the save and the log entry, so no other process can change the file between
  // them.
  MachineLock lock;
  std::vector<Record> kept;
  for (const Record& record : LoadRecords("spooler")) {
    // Drivers live in the same file and must be carried over, including one that bears the
    // printer's name.
    if (!(record.kind == "printer" && EqualNoCase(record.Get("name"), handle->name))) kept.push_back(record);
  }
  SaveRecords("spooler", kept);
  LogCall("DeletePrinter", {{"name", handle->name}});
  return TRUE;
}

BOOL WINAPI ClosePrinter(HANDLE printer) {
  // The typed lookup comes before closing, so a value that is not an open printer handle gets
  // ERROR_INVALID_HANDLE and nothing is closed.
  if (FindHandle<PrinterHandle>(printer) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CloseHandleObject(printer);
  return TRUE;
}
