#pragma once
// Cipher objects by algorithm id or registry name, in their default state
// (empty key and IV, padding mode 0). Stateless; any thread may call these.
// A created object belongs to the caller and is deleted through its virtual
// destructor.

class CCipher;
class CString;

// 201 RC4 that starts over at every call; 202 triple DES; 205 and 300-311
// AES in CBC (whatever mode and key length the id names: the key set decides
// the length); 312-314 GCM over AES. Null for every other id.
CCipher* CreateCipher(unsigned id);
// The id of the name (a dotted OID or a short name, exactly as written:
// "aes" is known, "AES" is not) as above.
CCipher* CreateCipher(const CString& name);
