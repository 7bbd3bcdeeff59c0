// linsetup: installs the device-replacement plug-in into an installed brindle service and
// prunes the service's ports once.
//
// Run without arguments from the kit's folder, which holds "libreplace.so", "VBZR.txt" and
// "devicelist.txt". Skips everything when the service is newer than 0x305FFFF or when the
// number property "REPLACE_PATCH_APPLY_DONE" is present in "/var/norde/brindle/brd.setting".
// Otherwise stops the service, copies the plug-in into the service's folder, deletes the
// ports the kit's lists do not cover (CPortPruner), starts the service and sets the property
// to 1, last, so that a run that failed does the whole work again next time. When a step
// fails after the service was stopped, the service is started again before the tool ends.
//
// Messages go to standard output; the result (exit status = its low 8 bits):
//   0           "Patch Apply Success."               done, or nothing to do
//   0x80000001  "Error:ERR_FAILURE"                  any other failure
//   0x80000011  "Error: Stop Services Failure."      the service could not be stopped
//               "Error: Start Services Failure."     ... or started
//   0x80000012  "Error:Replace BRD Module Failure."  the plug-in could not be copied
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExceptionBarrier.h"
#include "KitConstants.h"
#include "PortLibrary.h"
#include "PortPruner.h"
#include "PropertyHandler.h"
#include "ResultCodes.h"
#include "ServiceInterface.h"

namespace {

constexpr char kPropertyFolder[] = "/var/norde/brindle/";
constexpr char kPropertyFile[] = "brd.setting";
constexpr char kCompletionKey[] = "REPLACE_PATCH_APPLY_DONE";

constexpr char kStopCommand[] = "/etc/init.d/norde_brdvcd stop";
constexpr char kPauseCommand[] = "sleep 2";
constexpr char kCopyCommand[] = "cp -f libreplace.so /opt/norde/brindle/";
constexpr char kStartCommand[] = "/etc/init.d/norde_brdvcd start";

constexpr char kSuccessMessage[] = "Patch Apply Success.";
constexpr char kFailureMessage[] = "Error:ERR_FAILURE";
constexpr char kStopFailureMessage[] = "Error: Stop Services Failure.";
constexpr char kCopyFailureMessage[] = "Error:Replace BRD Module Failure.";
constexpr char kStartFailureMessage[] = "Error: Start Services Failure.";

struct Outcome {
  unsigned int result;
  const char* message;
};

const Outcome kSuccess = {ResultCode::kOk, kSuccessMessage};
const Outcome kFailure = {ResultCode::kGeneralFailure, kFailureMessage};

// Prints the outcome's message and returns its result.
int Finish(const Outcome& outcome) {
  printf("%s\n", outcome.message);
  fflush(stdout);
  return static_cast<int>(outcome.result);
}

// Runs a shell command; true when it exited with 0. Output already written comes first.
bool Run(const char* command) {
  fflush(stdout);
  return system(command) == 0;
}

std::string PropertyPath() { return std::string(kPropertyFolder) + kPropertyFile; }

// Reads the service version through the service interface library.
bool ReadServiceVersion(unsigned int* version) {
  CServiceInterface serviceInterface;
  return serviceInterface.Initialize() == ResultCode::kOk && serviceInterface.ReadVersion(version);
}

// Whether the completion key is present as a number property, whatever its value. False
// when the property file cannot be loaded.
bool ReadCompletion(bool* done) {
  CPropertyHandler settings;
  if (settings.Load(PropertyPath().c_str()) != 0) return false;
  unsigned int value = 0;
  *done = settings.Get(kCompletionKey, &value) != 0;
  return true;
}

// Sets the completion key. The file is loaded afresh, so that settings the service wrote
// while the tool ran are kept.
bool WriteCompletion() {
  CPropertyHandler settings;
  return settings.Load(PropertyPath().c_str()) == 0 && settings.Set(kCompletionKey, 1u) != 0;
}

// The work done while the service is stopped: the plug-in copied and the ports pruned.
Outcome UpdateStoppedService(unsigned int serviceVersion) {
  if (!Run(kCopyCommand)) return {ResultCode::kModuleCopyFailure, kCopyFailureMessage};
  CPortLibrary ports;
  if (ports.Initialize() != ResultCode::kOk) return kFailure;
  if (CPortPruner(ports, serviceVersion).Prune() != ResultCode::kOk) return kFailure;
  return kSuccess;
}

// The work done while the service is stopped, turning an exception into the general failure,
// so that the service is started again as after any other failure.
Outcome GuardedUpdate(unsigned int serviceVersion) {
  return CallWithBarrier([serviceVersion] { return UpdateStoppedService(serviceVersion); },
                         [](BarrierFault) { return kFailure; });
}

int RunSetup() {
  unsigned int serviceVersion = 0;
  if (!ReadServiceVersion(&serviceVersion)) return Finish(kFailure);
  if (serviceVersion > Kit::kLastVersionToPatch) return Finish(kSuccess);

  bool done = false;
  if (!ReadCompletion(&done)) return Finish(kFailure);
  if (done) return Finish(kSuccess);

  if (!Run(kStopCommand)) return Finish({ResultCode::kServiceControlFailure, kStopFailureMessage});
  Run(kPauseCommand);
  const Outcome update = GuardedUpdate(serviceVersion);
  if (update.result != ResultCode::kOk) {
    // A printing service left down by a failed update is worse than the failure itself.
    Run(kStartCommand);
    return Finish(update);
  }
  if (!Run(kStartCommand)) return Finish({ResultCode::kServiceControlFailure, kStartFailureMessage});
  Run(kPauseCommand);
  return Finish(WriteCompletion() ? kSuccess : kFailure);
}

}  // namespace

// No exception leaves the tool: one that escapes the run (an allocation that failed) ends it
// with the general failure and its message.
int main() { return CallWithBarrier(RunSetup, [](BarrierFault) { return Finish(kFailure); }); }
