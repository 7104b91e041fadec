// Protected secrets against python3-cryptography's AESGCM reading the same key
// file, damaged values, the key file's making, modes and bad lengths, and
// threads and processes racing to make the one key.
#include "common/crypto/SecretText.h"

#include "common/crypto/CRandom.h"
#include "tests/base/LogCapture.h"
#include "tests/crypto/CipherTestKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace cipherkit;

namespace
{
// Sets or clears an environment variable for the life of the object.
class CEnvironment
{
public:
    // The old value is copied into a string before Set runs, because the pointer getenv returns
    // need not survive a later setenv of the same name.
    CEnvironment(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        Set(value);
    }
    // Restores the variable in one of two ways: a variable that was set, even to empty text, gets
    // its text back, and one that was not set is removed again.
    ~CEnvironment()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    void Set(const char* value)
    {
        if (value)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    // Keeps "was not set" apart from "was set to empty text", which m_old alone cannot do since it
    // is empty in both cases.
    bool m_had = false;
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, the same
// answer as an empty file, and KeyIsReadOnceUntilForgotten uses this to see that a deleted key
// file has not come back.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the permission bits alone: a regular file's 0100600 masked with 07777 gives 0600. When
// stat fails the result is 0xFFFF, which has bits outside that mask and so cannot equal a mode a
// test expects.
unsigned ModeOf(const std::string& path)
{
    struct stat info{};
    if (stat(path.c_str(), &info) != 0)
        return 0xFFFF;
    return info.st_mode & 07777;
}

// Puts a key file in place as if it had been there before the code under test ran, making missing
// parent folders first. The path must contain a slash, as the folder is cut off at the last one.
void WriteKeyFile(const std::string& path, const std::string& bytes, unsigned mode)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    std::system(("mkdir -p '" + folder + "'").c_str());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are in the file before its mode changes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // chmod sets the exact mode whatever the umask is, and also when the file already existed with
    // another one.
    chmod(path.c_str(), mode);
}

// Sets the file's times an hour back: a file no one is writing any more.
void MakeOld(const std::string& path)
{
    // The first entry is the access time and the second the modification time; both go back 3600
    // seconds.
    const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, path.c_str(), old, 0);
}

std::string Utf8Of(const CString& text)
{
    return text.c_str();
}

// Empty text becomes "-", which the Python helper h turns back into empty bytes.
std::string HexOf(const CString& text)
{
    const std::string hex = ToHex(text.toByteArray(0));
    return hex.empty() ? "-" : hex;
}

int ErrorLines()
{
    return CLogCapture::Count("ERROR");
}

// Empty text counts as not found. A plain substring search finds it in any line, which would make
// a "must not be logged" check fail for no reason.
bool AnyLineContains(const std::string& text)
{
    return !text.empty() && CLogCapture::Contains(text);
}
} // namespace

// Gives each test a folder of its own as config home and no key in memory at its start or end, so
// a key loaded by one test cannot serve the next.
class SecretTextTest : public testing::Test
{
protected:
    SecretTextTest() : m_config("XDG_CONFIG_HOME", (m_dir.Path() + "/config").c_str()) { ForgetSecretKey(); }
    ~SecretTextTest() override { ForgetSecretKey(); }

    std::string KeyPath() const { return m_dir.Path() + "/config/lapwright/secret.key"; }
    CByteArray FileKey() const { return hashkit::Text(FileBytes(KeyPath())); }

    // Members are built in this order: m_config's value is made from m_dir.Path(), so the folder
    // has to be declared first. Destruction runs backwards, so the environment is restored while
    // the folder object still exists.
    hashkit::CTempDir m_dir;
    CEnvironment m_config;
    CLogCapture m_log;
};

TEST_F(SecretTextTest, KeyPathFollowsConfigHomeThenHome)
{
    struct SCase
    {
        const char* config;
        const char* home;
        const char* path;
    };
    const SCase cases[] = {
        {"/srv/cfg", "/home/ann", "/srv/cfg/lapwright/secret.key"},
        {"", "/home/ann", "/home/ann/.config/lapwright/secret.key"},
        {nullptr, "/home/ann", "/home/ann/.config/lapwright/secret.key"},
        // Relative config homes are not to be used.
        {"cfg", "/home/ann", "/home/ann/.config/lapwright/secret.key"},
        {nullptr, nullptr, ""},
        {"", "", ""},
    };
    // HOME is unset until the loop gives it each case's value, and the developer's own value comes
    // back when the test ends.
    CEnvironment home("HOME", nullptr);
    for (const SCase& c : cases)
    {
        m_config.Set(c.config);
        home.Set(c.home);
        // The path must follow the variables as they are now, with no answer kept from an earlier
        // case. An empty config home counts as unset, and when neither variable is usable the path
        // is empty.
        EXPECT_EQ(Utf8Of(SecretKeyPath()), c.path) << (c.config ? c.config : "unset");
    }
    // No place for a key: nothing protected, an error line.
    ForgetSecretKey();
    // The last case left both variables empty, so there is no path here. The output starts as
    // "stale" to prove that a failing call empties it rather than leaving old text behind; later
    // tests do the same.
    CString out("stale");
    EXPECT_FALSE(ProtectSecret("mylapsPassword", "pw", out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_GE(ErrorLines(), 1);
}

TEST_F(SecretTextTest, RecognisesTheProtectedPrefix)
{
    // Only the exact lower-case prefix at the very start counts. What follows is not looked at:
    // "lwsec1:" alone is recognised here, although opening it fails as too short in the
    // damaged-value test.
    const std::pair<const char*, bool> cases[] = {
        {"lwsec1:AAAA", true}, {"lwsec1:", true},      {"lwsec1", false},
        {"LWSEC1:AAAA", false}, {"lwsec2:AAAA", false}, {"", false}, {" lwsec1:AAAA", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsProtectedSecret(c.first), c.second) << c.first;
}

// Ours open in Python with the key file's bytes, Python's open here, and a
// value opened under another name fails on both sides.
TEST_F(SecretTextTest, PythonAesGcmOpensOursAndMakesValuesWeOpen)
{
    // The 300 pieces "key-0" to "key-299" add up to 1990 bytes, far beyond one 16-byte cipher
    // block.
    std::string longText;
    for (int k = 0; k < 300; ++k)
        longText += "key-" + std::to_string(k);
    // Covers an empty secret, multi-byte UTF-8 in both secret and name, a long secret and an empty
    // name.
    const std::vector<std::pair<CString, CString>> cases = {
        {"authenticationServerPassword", "s3cret-pass-1234"},
        {"mylapsPassword", ""},
        {"registryDefaultPassword", "p\xC3\xA4sswort \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"decoders/Zeitnahme-Schl\xC3\xBCssel", longText.c_str()},
        {"", "no name at all"},
    };
    // Both strings grow into Python list literals of pairs. Names and plain texts travel as hex,
    // so no quote or non-ASCII byte can break the script, and Python accepts the comma left before
    // the closing bracket.
    std::string ours = "[", theirs = "[";
    std::vector<CString> protectedValues;
    for (const auto& c : cases)
    {
        CString value;
        ASSERT_TRUE(ProtectSecret(c.first, c.second, value));
        EXPECT_TRUE(IsProtectedSecret(value));
        // A fresh nonce every time.
        CString again;
        ASSERT_TRUE(ProtectSecret(c.first, c.second, again));
        EXPECT_NE(Utf8Of(value), Utf8Of(again));
        protectedValues.push_back(value);
        ours += "('" + HexOf(c.first) + "','" + Utf8Of(value) + "'),";
        theirs += "('" + HexOf(c.first) + "','" + HexOf(c.second) + "'),";
    }
    ours += "]";
    theirs += "]";
    // The script takes the format apart by hand: after the 7-character prefix comes Base64 of a
    // 12-byte nonce, the ciphertext and the tag, with the name as associated data. The key file it
    // reads exists because the ProtectSecret calls above made it.
    const std::vector<std::string> lines = PythonLines(R"(
import base64, os
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
h = lambda s: b'' if s == '-' else bytes.fromhex(s)
key = open(')" + KeyPath() + R"(', 'rb').read()
assert len(key) == 32
g = AESGCM(key)
for name, value in )" + ours + R"(:
    assert value.startswith('lwsec1:')
    b = base64.b64decode(value[7:], validate=True)
    print('open', g.decrypt(b[:12], b[12:], h(name)).hex() or '-')
    try:
        g.decrypt(b[:12], b[12:], h(name) + b'x')
        print('other-name-opened')
    except InvalidTag:
        print('other-name-refused')
for name, plain in )" + theirs + R"(:
    nonce = os.urandom(12)
    print('made', 'lwsec1:' + base64.b64encode(nonce + g.encrypt(nonce, h(plain), h(name))).decode())
)");
    // Each case yields two lines for our value, opened and then refused under another name, and
    // one for the value Python made: 15 lines for the five cases.
    ASSERT_EQ(lines.size(), 3 * cases.size());
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const std::vector<std::string> open = Fields(lines[2 * k]);
        ASSERT_EQ(open.size(), 2u) << lines[2 * k];
        EXPECT_EQ(open[1], ToHex(cases[k].second.toByteArray(0))) << k;
        EXPECT_EQ(lines[2 * k + 1], "other-name-refused") << k;

        const std::vector<std::string> made = Fields(lines[2 * cases.size() + k]);
        ASSERT_EQ(made.size(), 2u);
        CString opened;
        ASSERT_TRUE(OpenSecret(cases[k].first, made[1].c_str(), opened)) << made[1];
        EXPECT_EQ(Utf8Of(opened), Utf8Of(cases[k].second));
        // Our own value must open here too, so sealing and opening agree with each other and not
        // only with Python.
        ASSERT_TRUE(OpenSecret(cases[k].first, protectedValues[k], opened));
        EXPECT_EQ(Utf8Of(opened), Utf8Of(cases[k].second));
    }
    // A value copied under another name does not open here either.
    CLogCapture::ClearTexts();
    CString opened("stale");
    // The value was made under the name of the first case. The name is authenticated along with
    // the secret, so the right key alone does not open it, and the error line gives the name that
    // was asked for.
    EXPECT_FALSE(OpenSecret("scoritKey", protectedValues[0], opened));
    EXPECT_TRUE(opened.IsEmpty());
    EXPECT_EQ(ErrorLines(), 1);
    EXPECT_TRUE(CLogCapture::Contains("scoritKey"));
}

TEST_F(SecretTextTest, DamagedValueFailsWithOneErrorLineWithoutThePlainText)
{
    const CString name("remoteControlKey");
    const std::string plain = "hunter2-Secret!";
    CString good;
    ASSERT_TRUE(ProtectSecret(name, plain.c_str(), good));
    // Drops the 7 characters of "lwsec1:" so that the Base64 body can be decoded, altered and put
    // under other prefixes.
    const CString body = good.Mid(7);
    CByteArray blob;
    blob.SetBase64(body);
    // 12 bytes of nonce, 15 of ciphertext and 16 of tag make 43; GCM adds no padding, so the
    // ciphertext is as long as the plain text. The offsets in the cases below rest on this layout.
    ASSERT_EQ(blob.count, 12u + plain.size() + 16u);
    // Works on a copy of blob, so each case has exactly one wrong bit and the damage does not add
    // up from case to case.
    auto flipped = [&](unsigned at) {
        CByteArray b = blob;
        b[at] ^= 0x01;
        return CString("lwsec1:") + CString(b.toBase64());
    };
    // A well-formed value sealed under another random key. Nothing in its form gives it away, so
    // it can only fail at the tag check and has the same reason as a flipped byte.
    CString otherKeyValue;
    ASSERT_TRUE(ProtectSecretWithKey(CByteArray().Random(32, false), name, plain.c_str(), otherKeyValue));
    struct SCase
    {
        const char* what;
        CString value;
        const char* reason;
    };
    // The cases are chosen to stop at different checks. Cutting 3 of the 43 bytes leaves 40, long
    // enough to reach the tag check, while 27 is one byte short of the 28 that nonce and tag need.
    // Dropping the last 2 characters removes the padding, so the Base64 length is no longer a
    // multiple of 4. The foreign character replaces one of the body, so the length stays right.
    const std::vector<SCase> cases = {
        {"nonce byte flipped", flipped(0), "damaged"},
        {"ciphertext byte flipped", flipped(12 + 3), "damaged"},
        {"tag byte flipped", flipped(blob.count - 1), "damaged"},
        {"last bytes cut", CString("lwsec1:") + CString(blob.Left(blob.count - 3).toBase64()), "damaged"},
        {"shorter than nonce and tag", CString("lwsec1:") + CString(blob.Left(27).toBase64()), "too short"},
        {"prefix only", "lwsec1:", "too short"},
        {"Base64 cut mid-group", good.Left(good.Length() - 2), "Base64"},
        {"foreign character", good.Left(20) + "*" + good.Mid(21), "Base64"},
        {"trailing junk", good + "!", "Base64"},
        {"wrong prefix", CString("lwsec2:") + body, "protected form"},
        {"upper-case prefix", CString("LWSEC1:") + body, "protected form"},
        {"no prefix", body, "protected form"},
        {"plain text", plain.c_str(), "protected form"},
        {"another key", otherKeyValue, "damaged"},
    };
    for (const SCase& c : cases)
    {
        // Earlier cases' lines are dropped so that the counts below belong to this case alone.
        CLogCapture::ClearTexts();
        CString out("stale");
        EXPECT_FALSE(OpenSecret(name, c.value, out)) << c.what;
        EXPECT_TRUE(out.IsEmpty()) << c.what;
        EXPECT_EQ(ErrorLines(), 1) << c.what;
        EXPECT_EQ(CLogCapture::Count(Utf8Of(name)), 1) << c.what;
        EXPECT_EQ(CLogCapture::Count(c.reason), 1) << c.what;
        // The "plain text" case passes the secret itself as the value, so an error line that
        // quoted its input would be caught here.
        EXPECT_FALSE(CLogCapture::Contains(plain)) << c.what;
        // The start of the Base64 body must not be logged either; 16 characters are enough to
        // notice a quoted value even if it was cut short.
        EXPECT_FALSE(AnyLineContains(Utf8Of(body.Left(16)))) << c.what;
    }
    // The good value still opens: nothing was lost on the way.
    CString out;
    ASSERT_TRUE(OpenSecret(name, good, out));
    EXPECT_EQ(Utf8Of(out), plain);
}

TEST_F(SecretTextTest, MakesTheKeyFile0600InFolders0700WhateverTheUmask)
{
    // Mask 0 takes no bits away, so there the strict modes must be asked for by the code that
    // makes the file. Masks 022 and 077 must not change the result.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)})
    {
        // Both steps are needed for a new key in each round: removing the folder takes the file
        // away, and forgetting drops the key that would otherwise be used from memory.
        std::system(("rm -rf '" + m_dir.Path() + "/config'").c_str());
        ForgetSecretKey();
        const mode_t saved = umask(mask);
        CString value;
        const bool ok = ProtectSecret("scoritKey", "k", value);
        // The umask belongs to the whole process. It is put back before the first ASSERT, which
        // could leave the test and pass the odd mask on to later tests.
        umask(saved);
        ASSERT_TRUE(ok) << mask;
        EXPECT_EQ(ModeOf(KeyPath()), 0600u) << mask;
        EXPECT_EQ(ModeOf(m_dir.Path() + "/config/lapwright"), 0700u) << mask;
        EXPECT_EQ(ModeOf(m_dir.Path() + "/config"), 0700u) << mask;
        EXPECT_EQ(FileBytes(KeyPath()).size(), 32u);
        CString opened;
        // Opening with the bytes read from disk shows that the key written to the file is the one
        // that sealed the value.
        ASSERT_TRUE(OpenSecretWithKey(FileKey(), "scoritKey", value, opened));
        EXPECT_EQ(Utf8Of(opened), "k");
    }
}

TEST_F(SecretTextTest, KeyFileOthersCanReadBecomes0600WithAWarning)
{
    const CByteArray key = CByteArray().Random(32, false);
    // The flag tells whether the mode must be tightened. Any bit for group or others, such as 040
    // in 0640, brings 0600 and one warning; 0600 and the stricter 0400 stay as they are without
    // one.
    const std::pair<unsigned, bool> cases[] = {
        {0644, true}, {0640, true}, {0604, true}, {0666, true}, {0600, false}, {0400, false},
    };
    for (const auto& c : cases)
    {
        WriteKeyFile(KeyPath(), Raw(key), c.first);
        // Without this the key kept from the round before would be used and the file's mode not
        // looked at again.
        ForgetSecretKey();
        CLogCapture::ClearTexts();
        CString value;
        ASSERT_TRUE(ProtectSecret("mylapsPassword", "pw", value)) << std::oct << c.first;
        EXPECT_EQ(ModeOf(KeyPath()), c.second ? 0600u : c.first) << std::oct << c.first;
        EXPECT_EQ(CLogCapture::Count("Warning"), c.second ? 1 : 0) << std::oct << c.first;
        EXPECT_EQ(ErrorLines(), 0);
        // Tightening the mode must not touch the content, since a changed key would make every
        // value already stored unreadable.
        EXPECT_EQ(FileBytes(KeyPath()), Raw(key));
        CString opened;
        ASSERT_TRUE(OpenSecretWithKey(key, "mylapsPassword", value, opened));
        EXPECT_EQ(Utf8Of(opened), "pw");
        // Gives the owner write permission again after a 0400 round, so that a WriteKeyFile after
        // it could truncate the file.
        chmod(KeyPath().c_str(), 0600);
    }
}

TEST_F(SecretTextTest, KeyFileOfAnotherLengthProtectsNothingAndStaysAsItWas)
{
    CString made;
    // A sound value under some 32-byte key, so OpenSecret gets correct input below and has to fail
    // for want of a usable key file.
    ASSERT_TRUE(ProtectSecretWithKey(CByteArray().Random(32, false), "scoritKey", "plain-Value-7", made));
    // 31 and 33 are the nearest misses, 0 is an empty file, and 64 contains a full key's worth of
    // bytes but must not be cut down to one.
    for (const unsigned length : {31u, 33u, 0u, 1u, 64u})
    {
        const CByteArray bytes = CByteArray().Random(length, false);
        WriteKeyFile(KeyPath(), Raw(bytes), 0600);
        // The old times mark the short file as finished, unlike the fresh empty file in
        // WaitsForAKeyFileAnotherWriterIsFinishing, which counts as still being written.
        MakeOld(KeyPath());
        ForgetSecretKey();
        CLogCapture::ClearTexts();
        CString out("stale");
        EXPECT_FALSE(ProtectSecret("scoritKey", "plain-Value-7", out)) << length;
        EXPECT_TRUE(out.IsEmpty()) << length;
        EXPECT_TRUE(CLogCapture::Contains("instead of 32")) << length;
        EXPECT_TRUE(CLogCapture::Contains("scoritKey")) << length;
        EXPECT_FALSE(CLogCapture::Contains("plain-Value-7")) << length;
        // Filled again because the failed ProtectSecret has just emptied it; otherwise the next
        // IsEmpty check would prove nothing.
        out = "stale";
        EXPECT_FALSE(OpenSecret("scoritKey", made, out)) << length;
        EXPECT_TRUE(out.IsEmpty());
        // A file of the wrong length is refused but not replaced, so whatever it holds is still
        // there for the user to look at.
        EXPECT_EQ(FileBytes(KeyPath()), Raw(bytes)) << length;
        EXPECT_EQ(ModeOf(KeyPath()), 0600u);
    }
}

// The key is read once: later changes to the file count only after ForgetSecretKey.
TEST_F(SecretTextTest, KeyIsReadOnceUntilForgotten)
{
    CString first;
    ASSERT_TRUE(ProtectSecret("scoritKey", "one", first));
    const CByteArray firstKey = FileKey();
    ASSERT_EQ(unlink(KeyPath().c_str()), 0);
    CString opened;
    // With the file gone this can only succeed through the key in memory, and the next check shows
    // that opening did not write the file again.
    ASSERT_TRUE(OpenSecret("scoritKey", first, opened));
    EXPECT_EQ(FileBytes(KeyPath()), std::string());

    ForgetSecretKey();
    CString second;
    // With neither a key in memory nor a file, this call makes a new random key, which is why the
    // first value cannot be opened any more.
    ASSERT_TRUE(ProtectSecret("scoritKey", "two", second));
    EXPECT_NE(ToHex(FileKey()), ToHex(firstKey));
    // Values under the lost key are gone for good: they must be entered again.
    CLogCapture::ClearTexts();
    EXPECT_FALSE(OpenSecret("scoritKey", first, opened));
    EXPECT_EQ(ErrorLines(), 1);
    ASSERT_TRUE(OpenSecret("scoritKey", second, opened));
    EXPECT_EQ(Utf8Of(opened), "two");
}

// Another process has made the file but not yet written its bytes: the key is
// waited for, never replaced.
TEST_F(SecretTextTest, WaitsForAKeyFileAnotherWriterIsFinishing)
{
    const CByteArray key = CByteArray().Random(32, false);
    // An empty file with a fresh time is what another process leaves between creating the file and
    // writing its bytes.
    WriteKeyFile(KeyPath(), "", 0600);
    CString value;
    bool ok = false;
    // The thread may look at the file before, during or after the write below. Each order must end
    // with the same key, so the test does not depend on timing to pass.
    std::thread reader([&] { ok = ProtectSecret("authenticationServerPassword", "late", value); });
    {
        // The block ends the stream's life, which flushes the 32 bytes. Without it they could stay
        // in the buffer while join waits for a reader that waits for them.
        std::ofstream out(KeyPath(), std::ios::binary | std::ios::trunc);
        out << Raw(key);
    }
    reader.join();
    // ok and value are written by the thread and read here without a lock, which is sound only
    // because join comes first.
    ASSERT_TRUE(ok);
    CString opened;
    ASSERT_TRUE(OpenSecretWithKey(key, "authenticationServerPassword", value, opened));
    EXPECT_EQ(Utf8Of(opened), "late");
    EXPECT_EQ(FileBytes(KeyPath()), Raw(key));
}

TEST_F(SecretTextTest, ConcurrentThreadsWithoutAKeyFileShareOneKey)
{
    const int threads = 8;
    std::vector<CString> values(threads);
    // Holds int rather than bool: vector<bool> packs its elements into shared words, so threads
    // writing neighbouring entries would race. Each worker writes only to its own index.
    std::vector<int> results(threads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k)
        workers.emplace_back([&, k] {
            // A start gate: each worker counts itself in and spins until all 8 have arrived, so
            // they call ProtectSecret at nearly the same moment with no key loaded.
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            CString value;
            results[k] = ProtectSecret(CString::Format("decoder%d", k), CString::Format("pw-%d", k), value);
            values[k] = value;
        });
    for (std::thread& worker : workers)
        worker.join();
    const CByteArray key = FileKey();
    ASSERT_EQ(key.count, 32u);
    // One log line for 8 callers shows that the key was made once, not made several times with the
    // last one winning.
    EXPECT_EQ(CLogCapture::Count("Made the secret key"), 1);
    for (int k = 0; k < threads; ++k)
    {
        ASSERT_TRUE(results[k]) << k;
        CString opened;
        // Each value is opened with the key from disk, so a thread that had sealed with a key of
        // its own would show up here.
        ASSERT_TRUE(OpenSecretWithKey(key, CString::Format("decoder%d", k), values[k], opened)) << k;
        EXPECT_EQ(Utf8Of(opened), "pw-" + std::to_string(k));
    }
}

// Processes racing to make the key: one wins the exclusive create, the others
// read its file, so every value opens under the one key on disk.
TEST_F(SecretTextTest, ConcurrentProcessesWithoutAKeyFileShareOneKey)
{
    const int children = 4;
    // A child starts from a copy of the parent's random pool: drained first, so
    // each draws its own bytes from the kernel.
    std::vector<unsigned char> drain(CRandom::Available() + 1);
    CRandom::GetRandom(drain.data(), unsigned(drain.size()) - 1);
    // This pipe is the starting signal. Nothing is ever written to it; the children wait for end
    // of file, which comes once every write end is closed.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<int> outputs;
    std::vector<pid_t> pids;
    for (int k = 0; k < children; ++k)
    {
        int result[2];
        ASSERT_EQ(pipe(result), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            // The child has to close its inherited copy of the write end, or it would hold the
            // pipe open itself and neither it nor its siblings would see the end of file.
            close(start[1]);
            char c;
            // Returns at the parent's close: every child is ready by then.
            while (read(start[0], &c, 1) < 0 && errno == EINTR)
            {
            }
            CString value;
            const bool ok = ProtectSecret("registryDefaultPassword", CString::Format("child-%d", k), value);
            // A failed call still sends text and exits with 0, as the exit status only reports the
            // write. The parent notices the failure when "failed" does not open as a value.
            const std::string text = ok ? Utf8Of(value) : std::string("failed");
            const ssize_t written = write(result[1], text.data(), text.size());
            // _exit keeps the child from running on into the parent's part of the test and skips
            // exit handlers and inherited stdio buffers, which belong to the parent.
            _exit(written == ssize_t(text.size()) ? 0 : 1);
        }
        // The parent drops its write end, so that its read below meets end of file once the child
        // has exited.
        close(result[1]);
        outputs.push_back(result[0]);
        pids.push_back(pid);
    }
    close(start[0]);
    // Closes the last write end and so releases all the children at once. It must come before the
    // reads below, which wait for the children's answers.
    close(start[1]);
    std::vector<std::string> values;
    for (int k = 0; k < children; ++k)
    {
        std::string text;
        char buffer[512];
        ssize_t n;
        // Reads until end of file, trying again when a signal interrupts the call. The inner test
        // keeps an interrupted read, with n at -1, from being used as a length.
        while ((n = read(outputs[k], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                text.append(buffer, size_t(n));
        close(outputs[k]);
        int status = 0;
        // Waits only after the pipe has been drained, so a child cannot hang on a full pipe, and
        // leaves no zombie behind.
        waitpid(pids[k], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k;
        values.push_back(text);
    }
    const CByteArray key = FileKey();
    ASSERT_EQ(key.count, 32u);
    for (int k = 0; k < children; ++k)
    {
        CString opened;
        ASSERT_TRUE(OpenSecretWithKey(key, "registryDefaultPassword", values[k].c_str(), opened)) << values[k];
        EXPECT_EQ(Utf8Of(opened), "child-" + std::to_string(k));
    }
}

TEST_F(SecretTextTest, ExplicitKeyOfAnotherLengthIsRefused)
{
    // 16 bytes would be a proper AES-128 key, yet it is refused like the others: the format takes
    // 32-byte keys only.
    for (const unsigned length : {0u, 16u, 31u, 33u})
    {
        CLogCapture::ClearTexts();
        CString out("stale");
        EXPECT_FALSE(ProtectSecretWithKey(CByteArray().Random(length, false), "scoritKey", "v", out)) << length;
        EXPECT_TRUE(out.IsEmpty());
        EXPECT_EQ(ErrorLines(), 1);
    }
}
