/*
 * Turns scenario text into Printer records and builds the bytes a printer answers with. Parse
 * walks the text line by line: a "printer" line appends a record, and ApplyLine sets later lines
 * on the record appended last, so the order of lines matters. Byte texts go through Tokenize and
 * ParseReply, which cut them into chunks with pauses. A line that fails is noted in the errors and
 * parsing goes on. ReplyTo picks the scenario's reply for a command or builds a default from the
 * model and ID.
 */
#include "Scenario.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "StandinState.h"
#include "StateNumber.h"

namespace printersim {

namespace {

using statenumber::ParseNumber;

// A reply longer than this is refused: the plug-in reads at most 1023 bytes of one query's
// replies, so nothing longer can matter, and a repeat count must not ask for gigabytes.
constexpr unsigned long long kMaxReplyBytes = 1 << 20;

bool IsHexByte(const std::string& token) {
  return token.size() == 2 && isxdigit(static_cast<unsigned char>(token[0])) &&
         isxdigit(static_cast<unsigned char>(token[1]));
}

// Splits a reply text into tokens; a quoted text ("...", with \" and \\) is one token,
// kept with its quotes.
bool Tokenize(const std::string& text, std::vector<std::string>* tokens, std::string* error) {
  size_t i = 0;
  while (i < text.size()) {
    if (isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::string token;
    if (text[i] == '"') {
      token += text[i++];
      bool closed = false;
      while (i < text.size()) {
        // A backslash takes the next character literally, so "a\"b" becomes the token "a"b" and \n
        // gives a plain n.
        if (text[i] == '\\' && i + 1 < text.size()) {
          token += text[i + 1];
          i += 2;
        } else if (text[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          token += text[i++];
        }
      }
      if (!closed) {
        *error = "unterminated text";
        return false;
      }
      // The quotes stay on so that ParseReply can tell the text "41", two characters, from the hex
      // byte 41.
      token += '"';
    } else {
      while (i < text.size() && !isspace(static_cast<unsigned char>(text[i]))) token += text[i++];
    }
    tokens->push_back(token);
  }
  return true;
}

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

std::string DecimalText(unsigned int value) { return std::to_string(value); }

Reply OneChunk(const std::string& bytes) { return Reply{Chunk{0, bytes}}; }

// Splits "word rest-of-line".
std::pair<std::string, std::string> FirstWord(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  // A blank line gives an empty key, which Parse skips.
  if (start == std::string::npos) return {};
  size_t end = line.find_first_of(" \t", start);
  if (end == std::string::npos) return {line.substr(start), ""};
  size_t rest = line.find_first_not_of(" \t", end);
  return {line.substr(start, end - start), rest == std::string::npos ? "" : line.substr(rest)};
}

std::optional<Command> CommandNamed(const std::string& name) {
  if (name == "online") return Command::kOnline;
  if (name == "offline") return Command::kOffline;
  if (name == "extended") return Command::kExtended;
  return std::nullopt;
}

// Applies one "key value" line to a printer; false with `error` when it is not understood.
bool ApplyLine(Printer* printer, const std::string& key, const std::string& value, std::string* error) {
  const auto [first, rest] = FirstWord(value);
  if (key == "model") {
    printer->model = standin::Unescape(first);
  } else if (key == "device-id") {
    if (!ParseNumber(first, &printer->deviceId)) return Fail(error, "bad device-id");
  } else if (key == "present") {
    if (first != "yes" && first != "no") return Fail(error, "present wants yes or no");
    printer->present = first == "yes";
  } else if (key == "open-not-yet") {
    if (!ParseNumber(first, &printer->openNotYet)) return Fail(error, "bad open-not-yet");
  } else if (key == "power") {
    // States are gathered apart from the printer, so a bad word leaves its earlier list whole; an
    // empty list is refused, so no line can leave power empty.
    std::istringstream in(value);
    std::vector<unsigned int> states;
    for (std::string word; in >> word;) {
      unsigned int state = 0;
      if (!ParseNumber(word, &state)) return Fail(error, "bad power state");
      states.push_back(state);
    }
    if (states.empty()) return Fail(error, "power wants states");
    printer->power = states;
  } else if (key == "power-from") {
    unsigned int ms = 0;
    unsigned int state = 0;
    if (!ParseNumber(first, &ms) || !ParseNumber(FirstWord(rest).first, &state)) {
      return Fail(error, "power-from wants <ms> <state>");
    }
    // Lines of this key add up in file order, while a second "power" line replaces the first.
    printer->powerFrom.emplace_back(ms, state);
  } else if (key == "reply") {
    std::optional<Reply> reply = ParseReply(rest, error);
    if (!reply) return false;
    // An empty byte text parses to a reply of no chunks. Stored for a command, it still overrides
    // the default, so ReplyTo then answers nothing.
    if (first == "register") {
      printer->onRegister = *reply;
    } else if (std::optional<Command> command = CommandNamed(first)) {
      (*command == Command::kOnline ? printer->online
                                    : *command == Command::kOffline ? printer->offline : printer->extended) = *reply;
    } else {
      return Fail(error, "reply to what: " + first);
    }
  } else if (key == "chatter") {
    std::optional<Reply> reply = ParseReply(rest, error);
    if (!ParseNumber(first, &printer->chatterIntervalMs) || printer->chatterIntervalMs == 0 || !reply) {
      return Fail(error, "chatter wants <interval-ms> <bytes>");
    }
    printer->chatter.clear();
    // Only the bytes are kept: 41 +20 42 becomes the two bytes 41 42 and the pause is dropped.
    for (const Chunk& chunk : *reply) printer->chatter += chunk.bytes;
  } else if (key == "short-send") {
    std::optional<Command> command = CommandNamed(first);
    if (!command) return Fail(error, "short-send wants online, offline or extended");
    printer->shortSends.insert(*command);
  } else {
    return Fail(error, "unknown key " + key);
  }
  return true;
}

}  // namespace

// Bytes gather in current until a "|" or a pause closes the chunk: 41 42 +50 43 gives AB with no
// delay, then C after 50 ms.
std::optional<Reply> ParseReply(const std::string& text, std::string* error) {
  std::vector<std::string> tokens;
  if (!Tokenize(text, &tokens, error)) return std::nullopt;
  Reply reply;
  Chunk current;
  unsigned long long replyBytes = 0;
  auto endChunk = [&](unsigned int nextDelay) {
    // A chunk without bytes is never stored, so doubled or leading separators add nothing.
    if (!current.bytes.empty()) reply.push_back(current);
    current = Chunk{};
    current.delayMs = nextDelay;
  };
  for (const std::string& token : tokens) {
    unsigned int number = 0;
    if (token == "|") {
      endChunk(0);
    } else if (token[0] == '+' && ParseNumber(token.substr(1), &number)) {
      // Pauses with no bytes between them add up: 41 +10 +20 42 puts 30 ms before the second
      // chunk.
      if (current.bytes.empty()) {
        current.delayMs += number;
      } else {
        endChunk(number);
      }
    } else if (token[0] == '"') {
      replyBytes += token.size() - 2;
      current.bytes += token.substr(1, token.size() - 2);
    } else if (IsHexByte(token.substr(0, 2)) && (token.size() == 2 || token[2] == '*')) {
      unsigned int count = 1;
      if (token.size() > 2 && !ParseNumber(token.substr(3), &count)) {
        *error = "bad token " + token;
        return std::nullopt;
      }
      // Checked before the append allocates, and in 64 bits so that the largest count cannot wrap
      // the sum; exactly 1048576 bytes still pass.
      if (replyBytes + count > kMaxReplyBytes) {
        *error = "reply too long at " + token;
        return std::nullopt;
      }
      replyBytes += count;
      current.bytes.append(count, static_cast<char>(strtoul(token.substr(0, 2).c_str(), nullptr, 16)));
    } else {
      *error = "bad token " + token;
      return std::nullopt;
    }
  }
  // The last bytes have no separator after them, so they are stored here.
  endChunk(0);
  return reply;
}

Reply Printer::ReplyTo(Command command) const {
  // The closing zero is built as a one-character string because appending the literal "\0" would
  // add nothing. Model "AB" gives 37 4D 43 41 42 00, and the online default adds 01.
  const std::string nameReply = std::string("\x37MC", 3) + model + std::string(1, '\0');
  switch (command) {
    case Command::kOnline:
      return online ? *online : OneChunk(nameReply + "\x01");
    case Command::kExtended:
      return extended ? *extended : OneChunk("=$" + DecimalText(deviceId) + std::string(1, '\0'));
    case Command::kOffline:
    default: {
      std::string idReply = std::string("\x37L1", 3);
      idReply += static_cast<char>(deviceId & 0xFF);
      idReply += '\0';
      return offline ? *offline : OneChunk(nameReply + idReply);
    }
  }
}

const Printer* Scenario::Find(const std::string& identifier) const {
  for (const Printer& printer : printers) {
    // The first match wins when an identifier is repeated. The pointer refers into printers, so it
    // holds only while the scenario lives and that vector is unchanged.
    if (strcasecmp(printer.identifier.c_str(), identifier.c_str()) == 0) return &printer;
  }
  return nullptr;
}

Scenario Scenario::Parse(const std::string& text) {
  Scenario scenario;
  std::istringstream in(text);
  unsigned int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank and comment lines count too, so the number in an error matches the file.
    ++number;
    const auto [key, value] = FirstWord(line);
    if (key.empty() || key[0] == '#') continue;
    std::string error;
    if (key == "printer") {
      Printer printer;
      printer.identifier = standin::Unescape(FirstWord(value).first);
      scenario.printers.push_back(printer);
    } else if (scenario.printers.empty()) {
      error = "no printer line before " + key;
    } else {
      // The result can be dropped because each failure in ApplyLine leaves a text in error, which
      // is what the check below looks at.
      ApplyLine(&scenario.printers.back(), key, value, &error);
    }
    if (!error.empty()) scenario.errors.push_back("line " + std::to_string(number) + ": " + error);
  }
  return scenario;
}

std::string Scenario::Path() { return standin::StatePath("printers"); }

Scenario Scenario::Load() { return Parse(standin::ReadFile(Path())); }

}  // namespace printersim
