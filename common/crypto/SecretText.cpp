/*
 * Encrypts short texts under a 32-byte key kept in a per-user file, and opens them again. The
 * public calls fetch the key, hand a copy to the WithKey variants and wipe that copy. The key is
 * read or created on first use and then held in memory under one lock until it is forgotten or the
 * process ends. Several processes may start at once: exclusive creation lets one make the file
 * while the others wait for its 32 bytes. A protected text is a prefix and the Base64 of nonce,
 * ciphertext and tag, with the secret's name authenticated beside it.
 */
#include "common/crypto/SecretText.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CRandom.h"
#include "common/crypto/SecureMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
const char kPrefix[] = "lwsec1:";
// Must equal the length of kPrefix without its terminator; opening cuts the text at this point.
const int kPrefixLength = 7;
const unsigned kKeyBytes = 32;
const unsigned kNonceBytes = 12;
const unsigned kTagBytes = 16;
// How long a key file that another process is still writing may stay short.
const long kShortFileWaitMs = 2000;

CCriticalSection& KeyLock()
{
    // Built on first call, so it exists even if another file's static initializer needs the key
    // early.
    static CCriticalSection lock(0);
    return lock;
}

// The kept key, wiped when the process ends. Guarded by KeyLock.
struct SKeptKey
{
    CByteArray bytes;
    bool have = false;
    ~SKeptKey() { SecureZero(bytes); }
};
SKeptKey g_key;

CString ErrorText(int error)
{
    char buffer[256];
    // GNU strerror_r: the text may or may not be in the buffer.
    return CString(strerror_r(error, buffer, sizeof buffer));
}

// Wall-clock time, because ReadKeyFile compares it with a file's modification time.
long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(long ms)
{
    timespec pause{ms / 1000, (ms % 1000) * 1000000};
    // An interrupted nanosleep stores the time left in pause, so the loop waits out the remainder
    // and does not start over.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR)
    {
    }
}

// Creates every missing folder of the path with mode 0700 (the key's folder
// and, like the user's other configuration folders, its parents).
bool MakeFolders(const std::string& folder)
{
    // Starting at 1 skips the root slash, and running up to size() includes the full path as the
    // last part: "/a/b" yields "/a" and then "/a/b".
    for (size_t slash = 1; slash <= folder.size(); ++slash)
    {
        if (slash < folder.size() && folder[slash] != '/')
            continue;
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST)
        {
            // EEXIST is also reported for a plain file of that name, so the entry must prove to be
            // a folder. stat follows links, so a link to a folder will do.
            struct stat info{};
            if (stat(part.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
        }
        LogGlobalError(CString("Failed to create '") + CString(part.c_str()) + "' for the secret key: " +
                       ErrorText(errno));
        return false;
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* bytes, unsigned n)
{
    while (n > 0)
    {
        // write may take fewer bytes than asked, hence the advance and the next round.
        const ssize_t done = write(fd, bytes, n);
        if (done < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += done;
        n -= unsigned(done);
    }
    return true;
}

// What reading an existing key file gave.
enum class ReadResult
{
    ok,
    // Shorter than a key and just written: another process may be writing it.
    young,
    // The reason is already logged, so GetKey just gives up.
    failed,
};

ReadResult ReadKeyFile(int fd, const std::string& path, CByteArray& key)
{
    struct stat info{};
    // Asked of the open descriptor, not the path, so the check and the read concern the same file.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        LogGlobalError(CString("The secret key '") + CString(path.c_str()) + "' is not a file");
        return ReadResult::failed;
    }
    // One byte more than a key, so that a long file shows.
    unsigned char bytes[kKeyBytes + 1];
    unsigned got = 0;
    // Reads until end of file or 33 bytes, since one read may return less than is there.
    while (got < sizeof bytes)
    {
        const ssize_t n = read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            LogGlobalError(CString("Cannot read the secret key '") + CString(path.c_str()) + "': " + ErrorText(errno));
            return ReadResult::failed;
        }
        if (n == 0)
            break;
        got += unsigned(n);
    }
    if (got != kKeyBytes)
    {
        SecureZero(bytes, sizeof bytes);
        const long long modified =
            static_cast<long long>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        // The age is bounded on both sides: a file dated far in the future, as after a clock
        // change, is not taken for one still being written. A 10-byte file 500 ms old is young; at
        // 3 s it is an error.
        const long long age = NowMs() - modified;
        if (got < kKeyBytes && age < kShortFileWaitMs && age > -kShortFileWaitMs)
            return ReadResult::young;
        // Never replaced: it may be the only key to secrets stored before.
        LogGlobalError(CString("The secret key '") + CString(path.c_str()) + "' holds " +
                       CString::Format("%u", got > kKeyBytes ? unsigned(info.st_size) : got) +
                       " bytes instead of 32: no secret can be protected or opened");
        return ReadResult::failed;
    }
    // Tests the group and other bits: mode 0640 leaves 040 and is tightened to 0600. The key is
    // used even when that fails.
    if ((info.st_mode & 077) != 0)
    {
        if (fchmod(fd, 0600) == 0)
            LogGlobalLine(CString("Warning: the secret key '") + CString(path.c_str()) +
                          "' could be read by others; its mode is now 0600");
        else
            LogGlobalError(CString("The secret key '") + CString(path.c_str()) +
                           "' can be read by others and its mode cannot be changed: " + ErrorText(errno));
    }
    key = CByteArray(bytes, kKeyBytes);
    SecureZero(bytes, sizeof bytes);
    return ReadResult::ok;
}

// Makes the key file with a fresh key. Exists when another process made it
// first (the caller reads that one); false with an error line otherwise.
enum class CreateResult
{
    made,
    exists,
    failed,
};

CreateResult CreateKeyFile(const std::string& path, CByteArray& key)
{
    // O_EXCL lets exactly one process create the file; the others get EEXIST and read what the
    // winner writes. The mode applies from creation, so there is no moment when others could open
    // it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        if (errno == EEXIST)
            return CreateResult::exists;
        LogGlobalError(CString("Cannot create the secret key '") + CString(path.c_str()) + "': " + ErrorText(errno));
        return CreateResult::failed;
    }
    unsigned char bytes[kKeyBytes];
    CRandom::GetRandom(bytes, kKeyBytes);
    // The umask may have taken more than group and other bits away.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, bytes, kKeyBytes) && fsync(fd) == 0;
    // Saved now because close and unlink may overwrite errno before the message is built.
    const int error = errno;
    // close stands first so that it runs even after an earlier failure, and its own error counts
    // as well.
    ok = close(fd) == 0 && ok;
    if (!ok)
    {
        SecureZero(bytes, sizeof bytes);
        // Nothing was ever protected with a key that did not reach the disk.
        unlink(path.c_str());
        LogGlobalError(CString("Cannot write the secret key '") + CString(path.c_str()) + "': " + ErrorText(error));
        return CreateResult::failed;
    }
    // The folder's entry too, so the key survives a crash right after.
    const std::string folder = path.substr(0, path.rfind('/'));
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file itself is already synced, so failing to open or sync the folder does not fail the
    // call.
    if (dir >= 0)
    {
        fsync(dir);
        close(dir);
    }
    key = CByteArray(bytes, kKeyBytes);
    SecureZero(bytes, sizeof bytes);
    LogGlobalLine(CString("Made the secret key '") + CString(path.c_str()) + "'");
    return CreateResult::made;
}

// The key file's key, read or made once; the copy goes to key.
bool GetKey(CByteArray& key)
{
    // Held through reading, creating and waiting, so other threads of this process find the
    // finished key and do not race for the file.
    CEnterScope hold(KeyLock(), "SecretKey");
    if (g_key.have)
    {
        key = g_key.bytes;
        return true;
    }
    const CString keyPath = SecretKeyPath();
    if (keyPath.IsEmpty())
    {
        LogGlobalError(CString("No folder for the secret key: neither XDG_CONFIG_HOME nor HOME is set"));
        return false;
    }
    const std::string path = keyPath.c_str();
    // The same two seconds for which a short file counts as young.
    const long long deadline = NowMs() + kShortFileWaitMs;
    bool foldersMade = false;
    for (;;)
    {
        CByteArray read;
        // Opened anew in each round, so the read sees whatever the path holds by then.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            const ReadResult result = ReadKeyFile(fd, path, read);
            close(fd);
            if (result == ReadResult::failed)
                return false;
            if (result == ReadResult::ok)
            {
                // The kept copy is filled before have is set, and the local one is wiped as soon
                // as it has been copied.
                g_key.bytes = read;
                SecureZero(read);
                g_key.have = true;
                key = g_key.bytes;
                return true;
            }
        }
        else if (errno != ENOENT)
        {
            LogGlobalError(CString("Cannot open the secret key '") + keyPath + "': " + ErrorText(errno));
            return false;
        }
        else
        {
            // Runs at most once per call, even if the file is missing again in a later round.
            if (!foldersMade && !MakeFolders(path.substr(0, path.rfind('/'))))
                return false;
            foldersMade = true;
            CByteArray made;
            // On exists neither branch below is taken: control falls through to the wait and the
            // next round opens the other process's file.
            const CreateResult result = CreateKeyFile(path, made);
            if (result == CreateResult::failed)
                return false;
            if (result == CreateResult::made)
            {
                g_key.bytes = made;
                SecureZero(made);
                g_key.have = true;
                key = g_key.bytes;
                return true;
            }
        }
        // Another process is making the file: wait for its 32 bytes.
        if (NowMs() >= deadline)
        {
            LogGlobalError(CString("The secret key '") + keyPath +
                           "' stayed shorter than 32 bytes: no secret can be protected or opened");
            return false;
        }
        // A short pause; at 5 ms the deadline allows about 400 rounds.
        SleepMs(5);
    }
}

void OpenFailed(const CString& name, const char* why)
{
    LogGlobalError(CString("The secret \"") + name + "\" does not open: " + why);
}

// Canonical Base64 only: what SetBase64 decodes must encode back to the same text,
// so trailing or foreign characters are refused rather than skipped.
bool DecodeStrict(const CString& text, CByteArray& out)
{
    // "QUJ=" shows the point: its spare bits are not zero, so even if it decodes to "AB" that
    // encodes as "QUI=", and the text is refused.
    const CByteArray ascii = text.toByteArray(0);
    out.SetBase64(ascii);
    return out.toBase64() == ascii;
}
} // namespace

CString SecretKeyPath()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return CString(config) + "/lapwright/secret.key";
    const char* home = std::getenv("HOME");
    // An empty path tells GetKey that no folder is known; it logs this and fails.
    if (!home || !home[0])
        return CString();
    return CString(home) + "/.config/lapwright/secret.key";
}

bool IsProtectedSecret(const CString& text)
{
    // Looks at the prefix alone, so a true result does not promise that the text will open.
    return text.Left(kPrefixLength) == CString(kPrefix);
}

bool ProtectSecretWithKey(const CByteArray& key, const CString& name, const CString& plain, CString& out)
{
    // Cleared first, so a failed call leaves no older text in out that could be mistaken for the
    // result.
    out.Clear();
    if (key.count != kKeyBytes)
    {
        LogGlobalError(CString("The secret \"") + name + "\" cannot be protected: the key is not 32 bytes");
        return false;
    }
    CByteArray nonce;
    // A new nonce for every call: repeating one under the same key would undo the cipher's
    // protection. The same text therefore comes out different each time.
    nonce.Random(kNonceBytes, false);
    CAeadCipher cipher(new CCipherAES);
    cipher.SetKey(key);
    cipher.SetIV(nonce);
    // The name is authenticated but not stored. A secret copied or renamed to another name no
    // longer opens and has to be protected again.
    cipher.SetAAD(name.toByteArray(0));
    CByteArray text = plain.toByteArray(0);
    CByteArray sealed;
    const bool ok = cipher.Encrypt(text, sealed);
    // Wiped before the result is looked at, so the plain bytes go on both paths.
    SecureZero(text);
    if (!ok)
    {
        LogGlobalError(CString("The secret \"") + name + "\" cannot be protected: the key is refused");
        return false;
    }
    // A 5-byte text gives 12 + 5 + 16 = 33 bytes, 44 Base64 characters and, with the prefix, 51 in
    // all. Opening relies on this order.
    out = CString(kPrefix) + CString((nonce + sealed + cipher.GetTag()).toBase64());
    return true;
}

bool OpenSecretWithKey(const CByteArray& key, const CString& name, const CString& text, CString& out)
{
    out.Clear();
    if (key.count != kKeyBytes)
    {
        OpenFailed(name, "the key is not 32 bytes");
        return false;
    }
    if (!IsProtectedSecret(text))
    {
        OpenFailed(name, "it is not in protected form");
        return false;
    }
    CByteArray blob;
    if (!DecodeStrict(text.Mid(kPrefixLength), blob))
    {
        OpenFailed(name, "bad Base64");
        return false;
    }
    // Must precede the subtraction below, which would wrap for a shorter blob. Exactly 28 bytes is
    // allowed and holds an empty text.
    if (blob.count < kNonceBytes + kTagBytes)
    {
        OpenFailed(name, "too short");
        return false;
    }
    const unsigned textBytes = blob.count - kNonceBytes - kTagBytes;
    CAeadCipher cipher(new CCipherAES);
    cipher.SetKey(key);
    cipher.SetIV(blob.Left(kNonceBytes));
    cipher.SetAAD(name.toByteArray(0));
    CByteArray opened;
    // Success here does not yet mean the data is genuine; opened stays local until the tag has
    // been compared.
    if (!cipher.Decrypt(CByteArray(blob.data + kNonceBytes, textBytes), opened))
    {
        OpenFailed(name, "the key is refused");
        return false;
    }
    // The comparison takes the same time wherever the tags differ, so timing does not show how
    // many bytes matched.
    if (!ConstantTimeEquals(cipher.GetTag(), blob.Right(kTagBytes)))
    {
        SecureZero(opened);
        OpenFailed(name, "it was damaged, or protected under another key or name");
        return false;
    }
    bool valid = false;
    opened.toStringReplacing(out, &valid);
    SecureZero(opened);
    if (!valid)
    {
        // The conversion has already written to out, so its partial result is removed.
        out.Clear();
        OpenFailed(name, "it holds no UTF-8 text");
        return false;
    }
    return true;
}

bool ProtectSecret(const CString& name, const CString& plain, CString& out)
{
    out.Clear();
    CByteArray key;
    if (!GetKey(key))
    {
        LogGlobalError(CString("The secret \"") + name + "\" cannot be protected without a usable key");
        return false;
    }
    const bool ok = ProtectSecretWithKey(key, name, plain, out);
    // key is this call's own copy; the kept one stays for later calls.
    SecureZero(key);
    return ok;
}

bool OpenSecret(const CString& name, const CString& text, CString& out)
{
    out.Clear();
    CByteArray key;
    if (!GetKey(key))
    {
        OpenFailed(name, "no usable key");
        return false;
    }
    const bool ok = OpenSecretWithKey(key, name, text, out);
    SecureZero(key);
    return ok;
}

void ForgetSecretKey()
{
    CEnterScope hold(KeyLock(), "SecretKey");
    // Wiped before the assignment, which might otherwise release the old array with the key still
    // in it. The file stays, so the next use reads it again.
    SecureZero(g_key.bytes);
    g_key.bytes = CByteArray();
    g_key.have = false;
}
