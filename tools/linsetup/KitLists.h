// The kit's line lists, read from files the caller has opened:
//   "VBZR.txt"        device IDs, one leading decimal number a line;
//   "devicelist.txt"  model names, one a line.
// Lines are read with a 256-byte buffer: a line is taken up to 255 bytes, and a longer line
// is read in pieces, each piece taken as a line of its own. Any bytes are accepted (NUL bytes
// end a line's text early); the functions never read outside their buffer.
#ifndef BRINDLE_TOOLS_LINSETUP_KITLISTS_H_
#define BRINDLE_TOOLS_LINSETUP_KITLISTS_H_

#include <cstdio>

namespace KitLists {

constexpr char kDeviceIdList[] = "VBZR.txt";
constexpr char kModelList[] = "devicelist.txt";
// The model whose earlier generations are kept from service version kModelConstantVersion on.
constexpr char kModelConstant[] = "QL-R55IV";
constexpr unsigned int kModelConstantVersion = 0x3040200;
constexpr int kLineBuffer = 256;

// The leading decimal number of a line as atoi reads it: leading white space and one sign are
// skipped, digits are read up to the first other byte, no digits give 0. Numbers beyond the
// 32-bit range are taken modulo 2^32, so that both builds of the tool read them alike.
unsigned int LeadingNumber(const char* line);

// Reads `file` from its current position until a line whose leading number equals
// `deviceId`, or to its end. True when such a line was found.
bool ListsDeviceId(FILE* file, unsigned int deviceId);

// Reads `file` from its current position until a line that begins with the whole of
// `deviceName` (after the line is cut at its first carriage return and then at its first
// line feed), or to its end. True when such a line was found; an empty name matches any line.
bool ListsModel(FILE* file, const char* deviceName);

// True when `serviceVersion` is kModelConstantVersion or later and `deviceName` is a prefix of
// kModelConstant (an empty name is).
bool MatchesModelConstant(const char* deviceName, unsigned int serviceVersion);

}  // namespace KitLists

#endif  // BRINDLE_TOOLS_LINSETUP_KITLISTS_H_
