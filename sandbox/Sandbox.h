// A private mount namespace in which the service's folders are temporary.
//
// EnterSandbox moves the calling process into a new mount namespace (with a user namespace
// when it is not privileged) where:
//   /opt         is an empty tmpfs,
//   /etc/init.d  is an empty tmpfs (or, on a host without it, lies in an overlay of /etc),
//   /var         is an overlay of the host's /var whose upper layer is a tmpfs,
// and then copies the requested files to their places. Nothing on the host changes; all of
// it disappears with the last process of the namespace. Child processes inherit it.
// The calling process must be single-threaded.
#ifndef BRINDLE_SANDBOX_SANDBOX_H_
#define BRINDLE_SANDBOX_SANDBOX_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace sandbox {

struct Install {
  std::string source;       // host file
  std::string destination;  // absolute path inside the sandbox; folders are created
  mode_t mode = 0755;
};

// Returns false, with a message in `error`, when the namespace or a mount cannot be made or a
// file cannot be installed.
bool EnterSandbox(const std::vector<Install>& installs, std::string* error);

// Copies one file, creating the destination's folders. False on failure.
bool InstallFile(const Install& install, std::string* error);

}  // namespace sandbox

#endif  // BRINDLE_SANDBOX_SANDBOX_H_
