#pragma once
// The transponder number of a UHF tag, the same on every UHF reader driver:
// the 16-bit CalcCrc16Ccitt of the tag's EPC. Sixteen bits cannot tell every
// EPC apart, so the first EPC seen per number is remembered process-wide and
// a different EPC giving a number already taken is logged, once per number.
// Any thread; the memory has its own lock.

class CByteArray;

unsigned long long UhfTagNumber(const CByteArray& epc);
// Forgets every EPC seen and every warning given (for tests).
void ClearUhfTagNumbers();
