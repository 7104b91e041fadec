#pragma once
// Helpers for secret bytes: wiping a buffer so the compiler cannot drop the
// stores, and comparing two byte arrays in time that does not depend on where
// they differ. Stateless; any thread may call them.

class CByteArray;

// Overwrites n bytes at p with zeros; the stores are kept even when the buffer
// is freed right after. A null p or n = 0 does nothing.
void SecureZero(void* p, unsigned n);

// Zero-fills the array's whole storage (in use or not); the count stays.
void SecureZero(CByteArray& bytes);

// True when both arrays hold the same bytes. Arrays of different lengths are
// unequal at once (lengths are not secret); for equal lengths every byte is
// read whatever the contents, so the time tells nothing about where they
// differ. MACs, tags and Finished values are checked with this, never with ==.
bool ConstantTimeEquals(const CByteArray& a, const CByteArray& b);
