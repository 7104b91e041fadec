#pragma once
// Key material from a password and a salt: PBKDF2 (RFC 8018) over the HMAC
// of a hash chosen by id, and the PKCS #12 derivation (RFC 7292, B.2) over
// SHA-1. Stateless; any thread may call them. Nothing is logged.

class CByteArray;

// An empty salt is first replaced by 8 random bytes, which the caller keeps.
// out is cleared and on success holds exactly length bytes. False for an
// unknown hash id, a length over 2^32 - hLen, 0 iterations (with a length
// above 0), or a password longer than the hash's block (HMAC refuses such
// keys); out is then to be discarded.
bool DeriveKeyPbkdf2(unsigned hashId, const CByteArray& password, CByteArray& salt, unsigned iterations,
                     unsigned length, CByteArray& out);

// id 1 key material, 2 IV, 3 MAC key. The password bytes are used as given
// (the caller applies the encoding RFC 7292 asks for). 0 or 1 iterations hash
// once. out is replaced; true when it is not empty.
bool DeriveKeyPkcs12(unsigned char id, const CByteArray& password, const CByteArray& salt, unsigned iterations,
                     unsigned length, CByteArray& out);
