// The entry of kitrunner: a console program, run from the kit's root folder. It reads no
// command line and exits with status 0 once its flow has run, whatever the flow found. No
// exception leaves it: one that escapes the flow (an allocation that failed) ends the program
// with status 1.
#include <cstdio>

#include "ExceptionBarrier.h"
#include "KitRunner.h"

int main() {
  return CallWithBarrier(
      [] {
        CKitRunner(stdout, stdin).Run();
        return 0;
      },
      [](BarrierFault) { return 1; });
}
