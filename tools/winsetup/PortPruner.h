// The Windows setup tool's pruning: the port rule (PortRule.h) with 16-bit names. Both lists
// are read from the current directory with the runtime's wide line reader, in pieces of at
// most 255 characters, and a device ID line's leading number as the runtime's _wtoi reads it.
//
// Ports are visited in the order SplitString gives: ascending 16-bit character values.
#ifndef BRINDLE_TOOLS_WINSETUP_PORTPRUNER_H_
#define BRINDLE_TOOLS_WINSETUP_PORTPRUNER_H_

#include <list>
#include <string>

#include "ServiceLibraries.h"

// The names of a list of `count` characters: every zero character ends a name (an empty one
// too), characters after the last zero are dropped; sorted by character value.
void SplitString(const WCHAR* text, unsigned int count, std::list<winplat::WideString>* names);

class CPortPruner {
 public:
  CPortPruner(CPortConfiguration& ports, unsigned int serviceVersion);

  // Applies the rule to one port: true when the port was kept or deleted, false when a list
  // cannot be opened, a buffer cannot be had or the deletion fails.
  bool Prune(const winplat::WideString& port);

 private:
  CPortConfiguration& m_ports;
  unsigned int m_serviceVersion;
};

#endif  // BRINDLE_TOOLS_WINSETUP_PORTPRUNER_H_
