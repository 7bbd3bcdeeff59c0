// Fault injection at the entry of every simulated operation (rules in MachineState.h).
#ifndef BRINDLE_WINPLAT_SIM_FAULTS_H_
#define BRINDLE_WINPLAT_SIM_FAULTS_H_

#include <map>
#include <string>

#include "Win32Types.h"

namespace winplat {
namespace sim {

// True when a fault rule makes this call of `function` fail: the rule's code is then the
// thread's last error and is stored in *code when `code` is not null.
bool InjectFault(const char* function, const std::map<std::string, std::string>& attributes = {},
                 DWORD* code = nullptr);

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_FAULTS_H_
