// CPortPruner: deletes the ports that the kit does not support, by the port rule (PortRule.h)
// with byte names. The lists are opened from the current directory, once for each port that
// needs them, and read as KitLists.h reads them. Ports are visited in ascending byte order of
// their names, an empty name included.
#ifndef BRINDLE_TOOLS_LINSETUP_PORTPRUNER_H_
#define BRINDLE_TOOLS_LINSETUP_PORTPRUNER_H_

#include "PortLibrary.h"

class CPortPruner {
 public:
  // `ports` must be initialised and outlive the pruner.
  CPortPruner(CPortLibrary& ports, unsigned int serviceVersion);

  // 0 when every port was visited (also when the library reports no list: size query 0).
  // 0x80000001 at the first failure, which ends the pruning: the size query answering
  // anything but 0 or 0x80000009 with a size, the list not read, a list file missing, a
  // buffer not allocated, or a deletion refused. Ports deleted before a failure stay deleted.
  unsigned int Prune();

 private:
  CPortLibrary& m_ports;
  unsigned int m_serviceVersion;
};

#endif  // BRINDLE_TOOLS_LINSETUP_PORTPRUNER_H_
