// The printer simulator's scenario: which printers sit at which connection identifiers and
// how they behave. Kept in the file "printers" of the stand-ins' state folder (see
// StandinState.h and README.md for the format); read again at every BR_Open and
// BR_IsPortAlive, so tests may change it between connections.
#ifndef BRINDLE_STANDINS_PRINTERSIM_SCENARIO_H_
#define BRINDLE_STANDINS_PRINTERSIM_SCENARIO_H_

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace printersim {

// Bytes delivered through one callback, after a pause.
struct Chunk {
  unsigned int delayMs = 0;  // pause before this chunk, counted from the previous one
  std::string bytes;
};
using Reply = std::vector<Chunk>;

// Commands the simulated printer answers.
enum class Command { kOnline, kOffline, kExtended };

struct Printer {
  std::string identifier;
  std::string model;
  unsigned int deviceId = 0;
  bool present = true;
  unsigned int openNotYet = 0;
  std::vector<unsigned int> power{0};                              // successive reads
  std::vector<std::pair<unsigned int, unsigned int>> powerFrom;    // (ms after open, state)
  std::optional<Reply> online, offline, extended;
  Reply onRegister;
  unsigned int chatterIntervalMs = 0;
  std::string chatter;
  std::set<Command> shortSends;

  // The answer to a command: the scenario's reply, or the default built from model and ID.
  Reply ReplyTo(Command command) const;
};

struct Scenario {
  std::vector<Printer> printers;
  std::vector<std::string> errors;  // "line N: what" for lines that were not understood

  // The printer at a connection identifier; identifiers compare without regard to case, as
  // the port registry compares them.
  const Printer* Find(const std::string& identifier) const;

  static Scenario Parse(const std::string& text);
  // Reads the scenario file of the state folder; empty when there is none.
  static Scenario Load();
  static std::string Path();
};

// Parses the byte syntax of a reply (README.md). Empty when a token is not understood, with
// the token in `error`.
std::optional<Reply> ParseReply(const std::string& text, std::string* error);

}  // namespace printersim

#endif  // BRINDLE_STANDINS_PRINTERSIM_SCENARIO_H_
