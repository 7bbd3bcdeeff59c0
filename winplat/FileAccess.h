// GrantEveryoneFullAccess: opens a file to every user of the machine.
//
// Rewrites the file's access list so that it holds one explicit entry allowing Everyone
// (S-1-1-0) full file access (0x1F01FF, no entry flags), placed after the other explicit
// entries and before the inherited ones; earlier explicit entries for Everyone are dropped,
// inherited ones are kept, and a file without a list gets the Everyone entry alone. The
// descriptor keeps its auto-inherited (written as 0x500) or protected setting where the
// system offers SetSecurityDescriptorControl. Every failure ends the call silently and leaves
// the file's list as it was.
#ifndef BRINDLE_WINPLAT_FILEACCESS_H_
#define BRINDLE_WINPLAT_FILEACCESS_H_

#include "WinPlat.h"

void GrantEveryoneFullAccess(const WCHAR* path);

#endif  // BRINDLE_WINPLAT_FILEACCESS_H_
