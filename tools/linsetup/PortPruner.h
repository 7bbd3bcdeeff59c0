// CPortPruner: deletes the ports that the kit does not support.
//
// A port survives when its type (item 0) is not 3 or cannot be read, when its device ID
// (item 3) cannot be read or is listed in "VBZR.txt", or when its device name (item 4) is
// covered by "devicelist.txt" or, from service version 0x3040200 on, by the model constant
// (see KitLists.h). Every other port is deleted, also one whose device name cannot be read.
// The lists are opened from the current directory, once for each port that needs them.
// Ports are visited in ascending byte order of their names, an empty name included.
#ifndef BRINDLE_TOOLS_LINSETUP_PORTPRUNER_H_
#define BRINDLE_TOOLS_LINSETUP_PORTPRUNER_H_

#include <string>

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
  enum class Verdict { kKeep, kDelete, kFail };

  Verdict Judge(std::string& name);
  Verdict JudgeDeviceId(unsigned int deviceId);
  Verdict JudgeDeviceName(std::string& name);

  CPortLibrary& m_ports;
  unsigned int m_serviceVersion;
};

#endif  // BRINDLE_TOOLS_LINSETUP_PORTPRUNER_H_
