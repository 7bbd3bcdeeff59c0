// Links into 32-bit programs of the simulated machine.
#include "MachineState.h"

int winplat::sim::ProcessBits() { return 32; }
