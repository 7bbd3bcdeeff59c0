/*
 * Turns the DisplayVersion text of one uninstall entry into three integers and tests them against
 * the supported range. Read fetches the text into a fixed buffer and hands it to Parse, which
 * looks for both dots before it converts anything, so a failed call leaves the caller's object
 * untouched. IsSupported judges by major and minor alone.
 */
#include "DriverVersion.h"

#include <climits>

namespace {

const WCHAR kUninstallKey[] =
    WP_T("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5C2E9A14-7B3D-4F60-A1E8-3D9B0C47F215}");
const WCHAR kVersionValue[] = WP_T("DisplayVersion");
constexpr DWORD kVersionBytes = 260;

bool IsSpace(WCHAR c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int LeadingInteger(const WCHAR* text) {
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Once the value has passed INT_MAX, further digits are skipped, so the long long cannot
    // overflow: 99999999999 stops growing at 9999999999 and the clamp below gives INT_MAX.
    if (value <= INT_MAX) value = value * 10 + (*text - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

bool DriverVersion::Read(DriverVersion* version) {
  HKEY key = nullptr;
  if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kUninstallKey, &key) != ERROR_SUCCESS) return false;
  // One spare character past the 260 bytes keeps the text terminated whatever was stored.
  WCHAR text[kVersionBytes / sizeof(WCHAR) + 1] = {};
  DWORD size = kVersionBytes;
  const LSTATUS result = RegQueryValueExW(key, kVersionValue, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return false;
  return Parse(text, version);
}

bool DriverVersion::Parse(const WCHAR* text, DriverVersion* version) {
  const WCHAR* firstDot = wcschr(text, '.');
  const WCHAR* secondDot = firstDot != nullptr ? wcschr(firstDot + 1, '.') : nullptr;
  if (secondDot == nullptr) return false;
  version->major = LeadingInteger(text);
  version->minor = LeadingInteger(firstDot + 1);
  version->build = LeadingInteger(secondDot + 1);
  return true;
}

bool DriverVersion::IsSupported() const { return major == 4 && minor >= 50 && minor <= 53; }
