// Links into 64-bit programs of the simulated machine.
#include "MachineState.h"

int winplat::sim::ProcessBits() { return 64; }
