#pragma once
// Nationality choices: the two-letter codes of the country table, and the one process-wide
// default nationality that stands in for an empty one when rows are shown. Any thread may call
// these; the default is kept under a lock of its own.

class CString;
class CStringArray;

// The 247 alpha-2 codes in table order, AF first, ZW last.
CStringArray GetNationalityCodes();
CString GetDefaultNationality();
void SetDefaultNationality(const CString& code);
