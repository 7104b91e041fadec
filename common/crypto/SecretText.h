#pragma once
// Secrets (passwords, keys) kept protected at rest: "lwsec1:" followed by the Base64 of a fresh
// 12-byte nonce, the AES-256-GCM ciphertext of the UTF-8 text and its 16-byte tag, with the
// secret's name as associated data, so a value copied under another name does not open. The key
// is 32 random bytes in the user's own key file, outside the data folder, shared by both
// programs. Any thread may call these; the key is read once and kept under a lock.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

// The key file: $XDG_CONFIG_HOME/lapwright/secret.key, or $HOME/.config/lapwright/secret.key.
CString SecretKeyPath();
// True when the text has the protected form's prefix (it may still fail to open).
bool IsProtectedSecret(const CString& text);
// The protected form of the plain text under the name. False, with an error line and out
// empty, when no usable key file can be read or made.
bool ProtectSecret(const CString& name, const CString& plain, CString& out);
// The plain text of a protected value. False, with one error line naming the name (never the
// value) and out empty, when the value does not open under this key and name.
bool OpenSecret(const CString& name, const CString& text, CString& out);
// Forgets the key read so far, so the next call reads the key file again.
void ForgetSecretKey();

// The same two operations under a given 32-byte key instead of the key file's
// (tests and benchmarks); a key of another length protects and opens nothing.
bool ProtectSecretWithKey(const CByteArray& key, const CString& name, const CString& plain, CString& out);
bool OpenSecretWithKey(const CByteArray& key, const CString& name, const CString& text, CString& out);
