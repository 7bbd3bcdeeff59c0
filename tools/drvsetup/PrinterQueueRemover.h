// Removes the local printer queues of the kit's printers: those whose driver uses one of the
// driver product's language monitors, whose name contains the driver's name, and whose port
// is a USB port ("USB..." in any case).
#ifndef BRINDLE_TOOLS_DRVSETUP_PRINTERQUEUEREMOVER_H_
#define BRINDLE_TOOLS_DRVSETUP_PRINTERQUEUEREMOVER_H_

#include <memory>

#include "WinPlat.h"

class CPrinterQueueRemover {
 public:
  // 0 when every matching queue was removed (or none matched); otherwise the Win32 error of
  // the enumeration, or of the open or delete that failed. Queues before a failure stay
  // removed; those after it are not looked at.
  DWORD Run();

 private:
  // Loads the level-3 records of the installed drivers; false when there are none or the
  // spooler cannot list them.
  bool LoadDrivers();
  bool UsesKitMonitor(LPCWSTR driverName) const;
  static bool IsKitQueue(const PRINTER_INFO_2W& printer);
  static DWORD Delete(LPWSTR printerName);

  std::unique_ptr<DRIVER_INFO_3W[]> m_drivers;
  DWORD m_driverCount = 0;
};

#endif  // BRINDLE_TOOLS_DRVSETUP_PRINTERQUEUEREMOVER_H_
