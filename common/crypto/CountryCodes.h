#pragma once
// The fixed country table (ISO 3166-1 alpha-2 and alpha-3 pairs) and its look-ups. A
// nationality's number is its position in the table, so the order never changes. Constant
// data: any thread may call these.

class CString;

// Number of rows before the empty row that ends the table.
const int kCountryCount = 247;

// Two characters come back unchanged (unchecked); three are looked up. Anything else, or an
// unknown three-letter code, gives "". Case counts.
CString GetCountryAlpha2(const CString& code);
// The mirror image: three characters unchanged, two looked up.
CString GetCountryAlpha3(const CString& code);
// Position of the first row whose alpha-2 or alpha-3 code equals the text; -1 when none does.
int GetCountryIndex(const CString& code);
// The codes of a row; a negative index gives "FI" in both forms, an index at or past the
// end "".
CString GetCountryAlpha2(int index);
CString GetCountryAlpha3(int index);
