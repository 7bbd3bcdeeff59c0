/*
 * Applies the kit by running child programs through system() and by stopping two services around
 * the module replacement. A failed queue removal or stop ends the flow early, while a failed
 * replacement is only remembered in m_replaceFailed, so that the services still start. Steps print
 * their own failure lines, except StartServices, whose callers do. The commands use relative
 * paths, so they depend on the current directory that RunWinSetup and Run change.
 */
#include "KitRunner.h"

#include "Wow64.h"

namespace {

const WCHAR kSpoolerService[] = WP_T("Spooler");
const WCHAR kBrindleService[] = WP_T("NORDE_Brindle");

// The command texts, quotes included: the interpreter takes the outer pair off again.
const char kRemoveQueuesCommand[] = "\"Bin\\drvsetup.exe -p\"";
const char kWinSetupCommand[] = "\"winsetup.exe\"";
const char kReplaceModulesCommand[] = "\"Bin\\drvsetup.exe -c\"";

const char kWinSetupFolder64[] = "Bin\\BRD64";
const char kWinSetupFolder32[] = "Bin\\BRD32";
const char kKitRootFromWinSetup[] = "..\\..";

const char kQueueFailure[] = "Error:Delete Printer Queue Failure.";
const char kStopFailure[] = "Error: Stop Services Failure.";
const char kReplaceFailure[] = "Error:Replace QRD Module Failure.";
const char kStartFailure[] = "Error: Start Services Failure.";
const char kSuccess[] = "Patch Apply Success.";
const char kPressAnyKey[] = "Press any key.";

constexpr DWORD kSpoolerStartDelayMs = 1000;

// drvsetup's statuses for done, driver product not installed, and another driver version.
bool DrvSetupSucceeded(int status) { return status == 0 || status == 2 || status == 50; }

}  // namespace

CKitRunner::CKitRunner(FILE* out, FILE* in)
    : m_out(out), m_in(in), m_spooler(kSpoolerService), m_service(kBrindleService) {}

void CKitRunner::Run() {
  if (RemovePrinterQueues()) {
    RunWinSetup();
    if (StopServices()) {
      // Two levels up undoes the step into Bin\BRD64 or Bin\BRD32; the replacement command would
      // not find Bin\drvsetup.exe from there.
      _chdir(kKitRootFromWinSetup);
      ReplaceModules();
      if (!StartServices()) {
        Print(kStartFailure);
      } else if (!m_replaceFailed) {
        Print(kSuccess);
      }
    }
  }
  WaitForKey();
}

bool CKitRunner::RemovePrinterQueues() {
  // system() gives -1 when the interpreter cannot be started, which counts as a failure too.
  if (DrvSetupSucceeded(system(kRemoveQueuesCommand))) return true;
  Print(kQueueFailure);
  return false;
}

void CKitRunner::RunWinSetup() {
  _chdir(CWow64::IsWindows64() ? kWinSetupFolder64 : kWinSetupFolder32);
  system(kWinSetupCommand);
}

bool CKitRunner::StopServices() {
  m_spooler.LoadDependents();
  if (m_spooler.Stop() != ERROR_SUCCESS) {
    Print(kStopFailure);
    if (m_spooler.Start() != ERROR_SUCCESS) Print(kStartFailure);
    return false;
  }
  m_service.LoadDependents();
  if (m_service.Stop() != ERROR_SUCCESS) {
    Print(kStopFailure);
    // The spooler is already down here, so both services are started, not just this one.
    if (!StartServices()) Print(kStartFailure);
    return false;
  }
  return true;
}

void CKitRunner::ReplaceModules() {
  if (DrvSetupSucceeded(system(kReplaceModulesCommand))) return;
  Print(kReplaceFailure);
  m_replaceFailed = true;
}

bool CKitRunner::StartServices() {
  // Both results are stored before they are combined; joining the calls with && would skip the
  // spooler after a failed first start.
  const bool serviceStarted = m_service.Start() == ERROR_SUCCESS;
  Sleep(kSpoolerStartDelayMs);
  const bool spoolerStarted = m_spooler.Start() == ERROR_SUCCESS;
  return serviceStarted && spoolerStarted;
}

void CKitRunner::Print(const char* line) {
  fprintf(m_out, "%s\n", line);
  fflush(m_out);
}

void CKitRunner::WaitForKey() {
  // The prompt has no newline, so without the flush it could stay buffered while fgetc waits.
  fputs(kPressAnyKey, m_out);
  fflush(m_out);
  fgetc(m_in);
}
