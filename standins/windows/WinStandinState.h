// State of the Windows stand-ins ("BRDIF.DLL", "PortConfig.DLL"), in files that the Linux
// stand-ins and their tests share (StandinState.h, PortStore.h), read and written with the
// C++ standard library only, so that the same source builds as a real DLL and as a library of
// the simulated machine.
//
// The state folder is named by NORDE_STANDIN_STATE as it is (a Windows path such as
// "Z:\tmp\state" under wine, a host path on the simulated machine); the files are:
//   faults   fault rules "<function> <code> [key=value ...] [times=N]", as FaultRules.h reads
//            them, values compared with case
//   ports    the port table in the layout of PortStore.h; texts are UTF-8, escaped
//   version  the service version BRD_GetBRDVersion reports (decimal or 0x hexadecimal)
//   calls    one line a change the DLLs made: "BRD_DelPort <escaped UTF-8 name>"
// The Windows stand-ins are used by one process at a time and take no locks.
#ifndef BRINDLE_STANDINS_WINDOWS_WINSTANDINSTATE_H_
#define BRINDLE_STANDINS_WINDOWS_WINSTANDINSTATE_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "StateEscape.h"

namespace winstandin {

std::string StatePath(const std::string& name);

// The code of the first fault rule for `function` whose keys equal the call's, using up one
// of its "times"; empty when none applies. Has: a rule line that is just `flag`.
std::optional<unsigned int> ConsumeFault(const std::string& function, const std::map<std::string, std::string>& call = {});
bool HasFlag(const std::string& flag);

// The escaping of the state files (StateEscape.h).
using stateescape::Escape;
using stateescape::Unescape;

// UTF-16 units to UTF-8 and back by the kit's codec (UnicodeCodec.h): valid text survives
// the round trip; an unpaired surrogate, and each faulty stretch of UTF-8, becomes U+FFFD.
std::string Utf8Of(const std::u16string& units);
std::u16string Utf16Of(const std::string& bytes);

struct PortItem {
  bool isNumber = false;
  unsigned int number = 0;
  std::string text;  // UTF-8
};

// The port table as its file holds it: the ports' names (UTF-8) in order, their numbered
// items, and every line, so that a deletion rewrites the rest unchanged.
class PortFile {
 public:
  PortFile();
  const std::vector<std::string>& Names() const { return m_names; }
  // The item of a port; false when the port or the item is missing.
  bool Item(const std::string& port, unsigned int item, PortItem* value) const;
  // Removes the port and writes the file; false when the port is missing or the file cannot
  // be written.
  bool Delete(const std::string& port);

 private:
  struct Block {
    std::string name;
    std::vector<std::string> lines;
  };
  std::vector<std::string> m_header;  // lines before the first port
  std::vector<Block> m_blocks;
  std::vector<std::string> m_names;
};

void LogCall(const std::string& line);

}  // namespace winstandin

#endif  // BRINDLE_STANDINS_WINDOWS_WINSTANDINSTATE_H_
