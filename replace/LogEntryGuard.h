// Error-entry guards of the log formatter. Building a log line or one of its columns may fail
// (an allocation, a renderer); the formatter then writes the failing part's own name in its
// place, so that no failure reaches the code being logged and the log still shows where the
// entry was lost.
#ifndef BRINDLE_REPLACE_LOGENTRYGUARD_H_
#define BRINDLE_REPLACE_LOGENTRYGUARD_H_

#include <string>

namespace logguard {

// Lets `build` write an entry's line into `line` and returns that line's text; when building
// fails, returns `entryName` instead (no allocation on that path). The text stays valid while
// `line` and `entryName` do.
template <typename Build>
const char* BuildLine(std::string& line, const char* entryName, Build&& build) noexcept {
  try {
    build(line);
    return line.c_str();
  } catch (...) {
    return entryName;
  }
}

// The column `render` returns, or `rendererName` when rendering fails.
template <typename Render>
std::string RenderOr(const char* rendererName, Render&& render) {
  try {
    return render();
  } catch (...) {
    return rendererName;
  }
}

}  // namespace logguard

#endif  // BRINDLE_REPLACE_LOGENTRYGUARD_H_
