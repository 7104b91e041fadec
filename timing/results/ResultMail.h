#pragma once
// Which competitors of a run may be mailed its results. The addresses and names come from
// competitor data (registrations, imports, web pages), so one that could add commands or headers
// to the mail, or split into further addresses, is left out. No Qt.

#include "common/base/CString.h"

namespace resultmail
{

// False for a control character in either text, or an address that is not one "@" with text
// on both sides, or that holds a blank, "<", ">" or ",".
bool IsSafeRecipient(const CString& address, const CString& name);

} // namespace resultmail
