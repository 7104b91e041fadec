#pragma once
// Hash objects by algorithm id or registry name, and the hash ids behind
// signature and HMAC ids. Stateless; any thread may call these. A created
// object belongs to the caller, is deleted through its virtual destructor and
// is not initialised (Init comes first).

class CByteArray;
class CHashBase;
class CString;

// A hash id (100-106), a signature id (500-517) or an HMAC id (600-604) gives
// a new object of its hash (500: MD5 + SHA-1); null for every other id.
CHashBase* CreateHashFunction(unsigned id);
// The id of the name (a dotted OID or a short name, exactly as written) as
// above; names without a hash class ("sha3_256", "SHAKE128") give null.
CHashBase* CreateHashFunction(const CString& name);

// The hash id that CreateHashFunction builds for id, except that 500 gives 0;
// 0 for ids outside the factory's table.
unsigned GetHashAlgorithm(unsigned id);
// The hash id of a digest length (16, 20, 28, 32, 36, 48, 64); else 0.
unsigned GetHashAlgorithmBySize(unsigned length);
// True when id has no hash, else whether the digest has that hash's size.
bool CheckDigestSize(const CByteArray& digest, unsigned id);
