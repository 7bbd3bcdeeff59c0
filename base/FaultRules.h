// The fault rules of the stand-ins and of the simulated Windows machine: the one reading of
// a "faults" file, one rule a line:
//   <function> <code> [key=value ...] [times=N]
// The call of <function> then fails with <code> (decimal, or hexadecimal with 0x) when every
// key given equals the call's attribute of that name (the last "times" counts). Values are written escaped
// (StateEscape.h), so that one with a space or '=' still fits one word; they are compared
// unescaped. "times=N" limits the rule to the next N matching calls: consuming one rewrites
// just that number in the text, leaving every other byte as it was. A line that is one word
// alone is a switch (Has). A line whose first word starts with '#' is a comment.
//
// A rule applies to nothing when its code or its times is not a number (no sign, within 32
// bits for the code) or when it holds a word without '=': a mistyped rule never widens to
// every call. Function names and keys compare exactly; how values compare is the caller's
// option (ValueCase).
//
// The engine takes no lock: its caller holds the lock that guards the state the file belongs
// to (the Linux stand-ins' lock file, the simulated machine's lock) for the read-change-write
// of ConsumeInFile. Standard C++ only, so that the stand-ins built as Windows DLLs use it too.
#ifndef BRINDLE_BASE_FAULTRULES_H_
#define BRINDLE_BASE_FAULTRULES_H_

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace faultrules {

using Attributes = std::map<std::string, std::string>;

// How a rule's value compares with the call's: exactly, or without regard to ASCII case (as
// Windows compares the names of keys, files and services).
enum class ValueCase { kExact, kIgnoreAsciiCase };

// The rules of one file's text. Not thread-safe; a value to be used by one thread.
class RuleText {
 public:
  explicit RuleText(std::string text) : m_text(std::move(text)) {}

  // The code of the first rule for `function` that applies to the call and is not used up;
  // one of its times is used up in the text. Empty when no rule applies.
  std::optional<unsigned int> Consume(const std::string& function, const Attributes& call, ValueCase valueCase);
  // True when a line is the word `flag` alone.
  bool Has(const std::string& flag) const;

  const std::string& Text() const { return m_text; }
  // True once Consume changed the text.
  bool Changed() const { return m_changed; }

 private:
  std::string m_text;
  bool m_changed = false;
};

// Consume on the file at `path` (none when it cannot be read), writing it back through a
// temporary file when a count changed. The caller holds the state's lock.
std::optional<unsigned int> ConsumeInFile(const std::string& path, const std::string& function, const Attributes& call,
                                          ValueCase valueCase);
// Has on the file at `path`; false when it cannot be read.
bool HasInFile(const std::string& path, const std::string& flag);

}  // namespace faultrules

#endif  // BRINDLE_BASE_FAULTRULES_H_
