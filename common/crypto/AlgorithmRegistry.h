#pragma once
// The algorithm registry: every hash, cipher, signature, HMAC, key type and
// curve is named by one integer id (0: none). Two constant tables map ids to
// dotted OIDs and OIDs and short names back to ids. No state; any thread may
// call these.

class CString;

// The OID text of the first OID row with this id; empty when no row has the
// id or its row has no OID.
CString GetAlgorithmOid(int id);

// A text holding "." is matched as a whole against the OIDs, any other text
// against the short names ("sha256", "aes", ...); both exactly, letter case
// included. The id of the first equal row, or 0.
int GetAlgorithmIdByName(const CString& text);

// The name lookup under the name the script built-ins use.
inline int AlgorithmIdFromName(const CString& text)
{
    return GetAlgorithmIdByName(text);
}
