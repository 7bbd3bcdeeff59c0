// The port rule of the Windows setup tool: which ports of the service the kit keeps.
//
// A port is examined only when its type (item 0) reads as 3 and its device ID (item 3) can be
// read; otherwise it stays. An examined port stays when a line of "VBZR.txt" reads, as a
// leading decimal number, as its device ID, or when its device name (item 4) is listed: from
// service version 0x3040200 on any prefix of "QL-R55IV" (the empty name too) is listed, and a
// line of "devicelist.txt", cut at its first CR and then its first LF, lists every name it
// begins with. Every other examined port is deleted, also when its name cannot be read. Both
// lists are read from the current directory with the runtime's wide line reader, in pieces of
// at most 255 characters.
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
  bool IdListed(unsigned int deviceId, bool* listed) const;
  bool NameListed(const WCHAR* name, bool* listed) const;

  CPortConfiguration& m_ports;
  unsigned int m_serviceVersion;
};

#endif  // BRINDLE_TOOLS_WINSETUP_PORTPRUNER_H_
