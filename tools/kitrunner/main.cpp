// The entry of kitrunner: a console program, run from the kit's root folder. It reads no
// command line and always exits with status 0.
#include <cstdio>

#include "KitRunner.h"

int main() {
  CKitRunner(stdout, stdin).Run();
  return 0;
}
