// CKitRunner: applies the whole Windows kit from the kit's root folder, once.
//
// The flow: remove the kit's printer queues ("Bin\drvsetup.exe -p", while the spooler runs),
// run winsetup from "Bin\BRD64" or "Bin\BRD32" (by the bitness of Windows), stop the spooler
// and then the brindle service with their running dependents, replace the driver modules
// ("Bin\drvsetup.exe -c") from the root again, start the brindle service and, 1000 ms later,
// the spooler. Each child runs through the command interpreter with its whole command text in
// double quotes; drvsetup's statuses 0, 2 and 50 count as success, winsetup's status is not
// looked at. One line is printed per failure, or "Patch Apply Success."; every run ends with
// "Press any key." and one character read from the console input.
//
// Services the run stopped are started again whatever goes wrong after the stop: a failed
// stop of the brindle service restarts it and the spooler, a failed stop of the spooler
// restarts the spooler, and the spooler is started even when the brindle service does not
// start, so that a kit that cannot be applied never leaves the machine unable to print.
//
// The current directory must be the kit's root at the start; it is the winsetup folder while
// winsetup runs and the root again from the module replacement on. Single-threaded.
#ifndef BRINDLE_TOOLS_KITRUNNER_KITRUNNER_H_
#define BRINDLE_TOOLS_KITRUNNER_KITRUNNER_H_

#include <cstdio>

#include "ServiceController.h"

class CKitRunner {
 public:
  // Creates the spooler's controller (dependents not yet loaded), then the brindle service's
  // (dependents loaded now). Messages go to `out`; the closing key is read from `in`.
  CKitRunner(FILE* out, FILE* in);
  CKitRunner(const CKitRunner&) = delete;
  CKitRunner& operator=(const CKitRunner&) = delete;

  // One pass of the flow, ending with the key press.
  void Run();

 private:
  bool RemovePrinterQueues();
  void RunWinSetup();
  bool StopServices();
  void ReplaceModules();
  // Starts the brindle service, waits 1000 ms, starts the spooler; true when both started.
  bool StartServices();
  void Print(const char* line);
  void WaitForKey();

  FILE* m_out;
  FILE* m_in;
  CServiceController m_spooler;
  CServiceController m_service;
  bool m_replaceFailed = false;
};

#endif  // BRINDLE_TOOLS_KITRUNNER_KITRUNNER_H_
