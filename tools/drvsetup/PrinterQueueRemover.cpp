/*
 * Lists the local printers, then the installed drivers, and deletes the queues that pass two
 * tests. Run keeps the printer records until the loop ends, because the names given to the tests
 * and to Delete point into that buffer. IsKitQueue judges a queue by its own record;
 * UsesKitMonitor looks its driver up in the records that LoadDrivers stored in the object, so the
 * drivers must be loaded before the loop.
 */
#include "PrinterQueueRemover.h"

#include <new>

#include "LastError.h"

namespace {

const WCHAR* const kKitMonitors[] = {WP_T("Norde QL Language Monitor 4"), WP_T("Norde QL-R12 Language Monitor 4")};
const WCHAR kUsbPortPrefix[] = WP_T("USB");

// A buffer of records of type Info that holds `bytes` bytes (records are followed by their
// strings in the same buffer).
template <class Info>
std::unique_ptr<Info[]> RecordBuffer(DWORD bytes) {
  // Rounds up to whole records, which also gives the alignment Info needs: with 100-byte records,
  // 250 bytes take 3 records. Null when memory runs out.
  return std::unique_ptr<Info[]>(new (std::nothrow) Info[(bytes + sizeof(Info) - 1) / sizeof(Info)]);
}

}  // namespace

DWORD CPrinterQueueRemover::Run() {
  DWORD needed = 0;
  DWORD count = 0;
  SetLastError(ERROR_SUCCESS);
  const BOOL listed = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  // A spooler without printers answers with success and nothing to list.
  if (needed == 0) return listed ? ERROR_SUCCESS : LastErrorOr(ERROR_INVALID_FUNCTION);
  std::unique_ptr<PRINTER_INFO_2W[]> printers = RecordBuffer<PRINTER_INFO_2W>(needed);
  if (!printers) return ERROR_NOT_ENOUGH_MEMORY;
  SetLastError(ERROR_SUCCESS);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, reinterpret_cast<LPBYTE>(printers.get()), needed, &needed,
                     &count)) {
    return LastErrorOr(ERROR_INVALID_FUNCTION);
  }
  LoadDrivers();
  for (DWORD i = 0; i < count; ++i) {
    // IsKitQueue must come first: it rejects records with a null driver name, which wcscmp in
    // UsesKitMonitor could not take.
    if (!IsKitQueue(printers[i]) || !UsesKitMonitor(printers[i].pDriverName)) continue;
    const DWORD result = Delete(printers[i].pPrinterName);
    if (result != ERROR_SUCCESS) return result;
  }
  return ERROR_SUCCESS;
}

bool CPrinterQueueRemover::LoadDrivers() {
  DWORD needed = 0;
  DWORD count = 0;
  EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::unique_ptr<DRIVER_INFO_3W[]> drivers = RecordBuffer<DRIVER_INFO_3W>(needed);
  if (!drivers || !EnumPrinterDriversW(nullptr, nullptr, 3, reinterpret_cast<LPBYTE>(drivers.get()), needed, &needed,
                                       &count)) {
    return false;
  }
  // Stored only once the listing has succeeded, so the count and the records stay in step.
  m_drivers = std::move(drivers);
  m_driverCount = count;
  return true;
}

bool CPrinterQueueRemover::UsesKitMonitor(LPCWSTR driverName) const {
  for (DWORD i = 0; i < m_driverCount; ++i) {
    const DRIVER_INFO_3W& driver = m_drivers[i];
    // A record with the right name but another monitor does not end the search; a later record of
    // the same name can still match.
    if (driver.pName == nullptr || driver.pMonitorName == nullptr || wcscmp(driver.pName, driverName) != 0) continue;
    for (const WCHAR* monitor : kKitMonitors) {
      if (wcscmp(driver.pMonitorName, monitor) == 0) return true;
    }
  }
  return false;
}

bool CPrinterQueueRemover::IsKitQueue(const PRINTER_INFO_2W& printer) {
  if (printer.pPrinterName == nullptr || printer.pDriverName == nullptr || printer.pPortName == nullptr) return false;
  // The comparison is case-sensitive and accepts additions: driver "QL" matches a queue named "QL
  // (Copy 1)".
  if (wcsstr(printer.pPrinterName, printer.pDriverName) == nullptr) return false;
  return wcslen(printer.pPortName) >= 3 && _wcsnicmp(printer.pPortName, kUsbPortPrefix, 3) == 0;
}

DWORD CPrinterQueueRemover::Delete(LPWSTR printerName) {
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  SetLastError(ERROR_SUCCESS);
  if (!OpenPrinterW(printerName, &printer, &defaults)) return LastErrorOr(ERROR_INVALID_PRINTER_NAME);
  SetLastError(ERROR_SUCCESS);
  if (!DeletePrinter(printer)) {
    // Read before ClosePrinter, which may change the last error.
    const DWORD result = LastErrorOr(ERROR_ACCESS_DENIED);
    ClosePrinter(printer);
    return result;
  }
  ClosePrinter(printer);
  return ERROR_SUCCESS;
}
