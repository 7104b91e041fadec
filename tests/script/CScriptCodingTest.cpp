// The encoding, hash, cipher and random built-ins, against coreutils base64
// and basenc, Python's hashlib, openssl enc and the HTML entity table of the
// Latin-1 names.
#include "common/script/CScript.h"
#include "tests/base/LogCapture.h"
#include "tests/script/JsonKit.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace
{
// A fixed seed gives the same bytes on every run, since the standard defines the output of mt19937
// exactly. A failing size can therefore be reproduced.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Passes the length explicitly, so zero bytes in the data don't end it early.
CByteArray ToByteArray(const std::string& bytes)
{
    return CByteArray(bytes.data(), static_cast<unsigned>(bytes.size()));
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned char because a negative char would shift to a negative index.
    // 0xFB gives digits[15] and digits[11], "fb".
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Runs text with $data holding the bytes.
SScriptRun RunWithData(const std::string& text, const std::string& data)
{
    CScript script;
    // Setting the variable directly lets the data hold quotes, zero bytes or invalid UTF-8 that a
    // script literal would have to escape.
    script.GetVariables()[CElement("data", CTokens::VARIABLE)] = CVariant(ToByteArray(data));
    return RunText(script, text);
}

// The sizes leave every remainder modulo 3, so endings with no, one and two padding characters all
// occur, and 0 covers empty input.
const size_t kSizes[] = {0, 1, 2, 3, 4, 5, 56, 57, 58, 100, 1000, 4097};

// ---- Base64 ----

TEST(CScriptCodingTest, Base64MatchesCoreutilsBothWays)
{
    CTempFolder folder;
    for (size_t size : kSizes)
    {
        // The seed depends on the size, so a short input isn't just the start of a longer one.
        const std::string data = RandomBytes(size, static_cast<unsigned>(size) + 1);
        const std::string file = folder.Write("data.bin", data);
        // -w0 turns off line wrapping and the final line feed, so the output can be compared as it
        // is.
        const SCommand reference = RunShell("base64 -w0 " + ShellQuote(file));
        ASSERT_EQ(reference.status, 0);
        const SScriptRun encoded = RunWithData("base64encode($data)", data);
        ASSERT_TRUE(encoded.ok);
        EXPECT_EQ(encoded.out, reference.out) << size;
        // What coreutils encoded decodes to the bytes.
        const SScriptRun decoded = RunWithData("base64decode($data)", reference.out);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.out, data) << size;
    }
}

TEST(CScriptCodingTest, Base64UrlEncodeMatchesBasencWithoutPadding)
{
    CTempFolder folder;
    for (size_t size : kSizes)
    {
        const std::string data = RandomBytes(size, static_cast<unsigned>(size) + 13);
        const std::string file = folder.Write("data.bin", data);
        // basenc pads its output and base64urlEncode doesn't, so the padding is stripped before
        // comparing.
        const SCommand reference = RunShell("basenc --base64url -w0 " + ShellQuote(file) + " | tr -d =");
        ASSERT_EQ(reference.status, 0);
        const SScriptRun run = RunWithData("base64urlEncode($data)", data);
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(run.out, reference.out) << size;
        // Checks the alphabet independently of the reference: none of the three characters that
        // need escaping in a URL may appear.
        EXPECT_EQ(run.out.find_first_of("+/="), std::string::npos);
        // And back again.
        EXPECT_EQ(RunWithData("base64urlDecode($data)", run.out).out, data) << size;
    }
}

TEST(CScriptCodingTest, Base64UrlTextsOfCoreutilsDecode)
{
    // Bytes whose standard form holds "+", "/" and "=".
    const std::string data("\xfb\xff\xbf\xfe", 4);
    // The octal escapes are the same four bytes as data: 373 is fb, 377 is ff, 277 is bf and 376
    // is fe.
    const SCommand standard = RunShell("printf '\\373\\377\\277\\376' | base64 -w0");
    ASSERT_EQ(standard.status, 0);
    EXPECT_EQ(standard.out, "+/+//g==");
    // The standard text "+/+//g==" with "+" turned into "-", "/" into "_", and the padding
    // dropped.
    EXPECT_EQ(RunWithData("base64urlEncode($data)", data).out, "-_-__g");
    EXPECT_EQ(RunWithData("base64urlDecode('-_-__g')", "").out, data);
}

// Shared by two tables. In kCodingCases expected is the complete output, in kCodingFailures it is
// the message of the last error without its position.
struct SCodingCase
{
    const char* script;
    const char* expected;
};

// Joining matters in the first row: 'ab' and 'c' encoded apart would give "YWI=" and "Yw==", not
// "YWJj". The decoding rows show that bytes after a stray character are dropped, not skipped over.
// Entity decoding makes a single pass, so "&amp;lt;" becomes "&lt;" and not "<", and numeric
// references and unknown names are left as they are.
const SCodingCase kCodingCases[] = {
    // Every argument with its operators, joined before encoding.
    {"base64encode('ab', 'c')", "YWJj"},
    {"$a = 'Ma'; base64encode($a, 'n')", "TWFu"},
    {"base64encode()", ""},
    // Decoding stops at the first byte outside the alphabet.
    {"base64decode('QUJD\nREVG')", "ABC"},
    {"base64decode('QUJD*REVG')", "ABC"},
    {"base64decode('QUJDREVG')", "ABCDEF"},
    {"base64decode('QQ==')", "A"},
    {"base64decode('')", ""},
    {"base64urlDecode('QQ')", "A"},
    {"base64urlDecode('QUI')", "AB"},
    // HTML entities.
    {"htmlEncode('a<b c')", "a&lt;b&nbsp;c"},
    {"htmlEncode(\"Tom & 'Jerry'\")", "Tom&nbsp;&amp;&nbsp;&apos;Jerry&apos;"},
    {"htmlEncode('\"q\"')", "&quot;q&quot;"},
    {"htmlEncode('&lt;')", "&amp;lt;"},
    {"htmlDecode('a&lt;b&nbsp;c&amp;lt;')", "a<b c&lt;"},
    {"htmlDecode('&eacute;&#233;&unknown;')", "\xc3\xa9&#233;&unknown;"},
    // Only the first argument is the text.
    {"htmlEncode('<', '>')", "&lt;"},
};

class CScriptCodingCaseTest : public ::testing::TestWithParam<SCodingCase>
{
};

TEST_P(CScriptCodingCaseTest, WritesTheEncodedForm)
{
    // Each case runs in a script of its own, so $a from one row can't reach another.
    const SScriptRun run = RunText(GetParam().script);
    EXPECT_TRUE(run.ok) << GetParam().script;
    EXPECT_EQ(run.out, GetParam().expected) << GetParam().script;
    EXPECT_TRUE(run.errors.empty()) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptCodingCaseTest, ::testing::ValuesIn(kCodingCases));

// ---- HTML entities ----

// The Latin-1 names of U+00A1 to U+00FF.
const char* const kLatin1Names[95] = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",
    "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34",
    "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave",
    "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve",
    "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",
    "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",
    "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Writes one code point in up to three bytes, which is enough below U+10000; larger values are not
// handled. Surrogates are not checked for.
std::string Utf8(unsigned code)
{
    std::string out;
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800)
    {
        // U+00E9 gives 0xC0 | 3 = C3 and then 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 63));
    }
    else
    {
        // U+20AC gives E2, 82 and AC: the top four bits, the middle six and the low six.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 63));
        out += static_cast<char>(0x80 | (code & 63));
    }
    return out;
}

// Builds the text and its expected encoding side by side, so each code point is added to both in
// the same step.
TEST(CScriptCodingTest, HtmlEncodeUsesTheEntityTable)
{
    std::string text = "& \"'<>x";
    std::string expected = "&amp;&nbsp;&quot;&apos;&lt;&gt;x";
    // U+00A0 and the soft hyphen stay, and so does a code point above Latin-1.
    for (unsigned code = 0xA0; code <= 0xFF; ++code)
    {
        text += Utf8(code);
        // These two are copied unchanged. For U+00A0 this also keeps the table index below from
        // going under zero: the table starts at U+00A1 and ends with index 94 for U+00FF.
        if (code == 0xA0 || code == 0xAD)
            expected += Utf8(code);
        else
            expected += std::string("&") + kLatin1Names[code - 0xA1] + ";";
    }
    text += Utf8(0x20AC);
    expected += Utf8(0x20AC);
    const SScriptRun encoded = RunWithData("htmlEncode($data)", text);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(encoded.out, expected);
    // Decoding gives the text back, the spaces as plain spaces.
    const SScriptRun decoded = RunWithData("htmlDecode($data)", encoded.out);
    ASSERT_TRUE(decoded.ok);
    // The round trip is exact because only the plain space is encoded as &nbsp;. The raw U+00A0
    // was never turned into an entity, so it isn't flattened to a space on the way back.
    EXPECT_EQ(decoded.out, text);
    // The soft hyphen's entity decodes too.
    EXPECT_EQ(RunText("htmlDecode('&shy;')").out, Utf8(0xAD));
}

// ---- Hashes ----

TEST(CScriptCodingTest, HashOfRandomDataMatchesHashlib)
{
    CTempFolder folder;
    // The order must match the print calls in the Python text, as each name takes the next line of
    // its output. "sha" is SHA-1, and "md5sha1" is the MD5 digest followed by the SHA-1 digest.
    const char* const names[] = {"sha", "md5", "md5sha1", "sha224", "sha256", "sha384", "sha512"};
    const char* const python =
        "import hashlib,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "h=lambda n: hashlib.new(n,d).hexdigest()\n"
        "print(h('sha1')); print(h('md5')); print(h('md5')+h('sha1'))\n"
        "print(h('sha224')); print(h('sha256')); print(h('sha384')); print(h('sha512'))\n";
    // Sizes on both sides of the block and padding limits. With 64-byte blocks the padding needs
    // at least 9 bytes, so 55 bytes still fit one block and 56 need a second. With the 128-byte
    // blocks of SHA-384 and SHA-512 it needs 17, so the step is from 111 to 112.
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 70000};
    for (size_t size : sizes)
    {
        const std::string data = RandomBytes(size, static_cast<unsigned>(size) * 3 + 1);
        const std::string file = folder.Write("data.bin", data);
        const SCommand reference =
            RunShell("/usr/bin/python3 -c " + ShellQuote(python) + " " + ShellQuote(file));
        ASSERT_EQ(reference.status, 0);
        std::istringstream lines(reference.out);
        for (const char* name : names)
        {
            std::string expected;
            std::getline(lines, expected);
            const SScriptRun run = RunWithData(std::string("hash(") + name + ",$data)", data);
            ASSERT_TRUE(run.ok) << name;
            // hash writes raw digest bytes, so they are turned into hex to match hexdigest.
            EXPECT_EQ(Hex(run.out), expected) << name << " of " << size << " bytes";
        }
    }
}

// The dotted identifier is that of SHA-256, and the expected value is its well-known digest of
// "abc".
TEST(CScriptCodingTest, HashTakesAnObjectIdentifier)
{
    const SScriptRun run = RunText("hash('2.16.840.1.101.3.4.2.1', 'abc')");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(Hex(run.out), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Empty data is a valid input here and gives the SHA-256 digest of zero bytes. The encrypt
// built-in differs: it writes nothing for empty text.
TEST(CScriptCodingTest, HashOfNothingIsTheEmptyDigest)
{
    const SScriptRun run = RunText("hash(sha256, '')");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(Hex(run.out), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// ---- Ciphers ----

// Runs text with $key and $data holding the bytes.
SScriptRun RunWithKeyAndData(const std::string& text, const std::string& key, const std::string& data)
{
    CScript script;
    // Key and data go in as byte arrays, since random keys may hold any byte value.
    script.GetVariables()[CElement("key", CTokens::VARIABLE)] = CVariant(ToByteArray(key));
    script.GetVariables()[CElement("data", CTokens::VARIABLE)] = CVariant(ToByteArray(data));
    return RunText(script, text);
}

// openssl enc of the file's bytes with a zero IV (none for RC4), without padding.
std::string OpensslEnc(const std::string& cipher, const std::string& key, const std::string& file)
{
    std::string command = "openssl enc -" + cipher + " -K " + Hex(key) + " -in " + ShellQuote(file);
    // The IV is given in hex digits: 32 zeros for the 16-byte AES block, 16 for the 8-byte DES
    // block. -nopad means the caller must pass whole blocks.
    if (cipher != "rc4")
        command += " -nopad -iv " + std::string(cipher.rfind("aes", 0) == 0 ? 32 : 16, '0');
    // RC4 is found only in OpenSSL's legacy provider. Once a provider is named the default one is
    // no longer loaded by itself, so both are listed.
    if (cipher.rfind("aes", 0) != 0)
        command += " -provider legacy -provider default";
    const SCommand reference = RunShell(command);
    // An ASSERT can't be used in a function that returns a value. On failure the test is marked as
    // failed and carries on with whatever was written.
    EXPECT_EQ(reference.status, 0) << command;
    return reference.out;
}

TEST(CScriptCodingTest, EncryptIsCbcFromAZeroIvOverTheZeroPaddedText)
{
    CTempFolder folder;
    // The key length picks the variant under one script name: "aes" is AES-128 with 16 bytes and
    // AES-256 with 32, "des" is three-key triple DES with 24 and two-key with 16. AES-192 is
    // reached here through its object identifier.
    const struct
    {
        const char* algorithm;
        const char* openssl;
        size_t keyLength;
        size_t block;
    } ciphers[] = {
        {"aes", "aes-128-cbc", 16, 16},
        {"aes", "aes-256-cbc", 32, 16},
        {"'2.16.840.1.101.3.4.1.2'", "aes-192-cbc", 24, 16},
        {"des", "des-ede3-cbc", 24, 8},
        {"des", "des-ede-cbc", 16, 8},
    };
    // Raised before each use, so every key and every text in the loops gets its own seed.
    unsigned seed = 50;
    for (const auto& c : ciphers)
        for (size_t size : {1u, 7u, 8u, 15u, 16u, 17u, 100u, 4097u})
        {
            const std::string key = RandomBytes(c.keyLength, ++seed);
            const std::string data = RandomBytes(size, ++seed);
            std::string padded = data;
            // Fills up to a whole block with zeros: 17 bytes with a block of 16 get 15 more. The
            // outer remainder makes it 0, not 16, when the size already fits.
            padded.append((c.block - size % c.block) % c.block, '\0');
            const std::string expected = OpensslEnc(c.openssl, key, folder.Write("padded.bin", padded));
            const SScriptRun sealed =
                RunWithKeyAndData(std::string("encrypt(") + c.algorithm + ",$key,$data)", key, data);
            ASSERT_TRUE(sealed.ok) << c.openssl;
            EXPECT_EQ(Hex(sealed.out), Hex(expected)) << c.openssl << ", " << size << " bytes";
            const SScriptRun opened =
                RunWithKeyAndData(std::string("decrypt(") + c.algorithm + ",$key,$data)", key, sealed.out);
            ASSERT_TRUE(opened.ok);
            // Decrypting gives back the padded text. The zeros stay, because nothing in the
            // ciphertext tells padding from data.
            EXPECT_EQ(Hex(opened.out), Hex(padded)) << c.openssl << ", " << size << " bytes";
        }
}

// Two calls in one run must give the same ciphertext twice. If the key stream carried on from the
// first call, the second half would differ.
TEST(CScriptCodingTest, Rc4StartsOverAtEveryCall)
{
    CTempFolder folder;
    const std::string key = RandomBytes(16, 60);
    const std::string data = RandomBytes(300, 61);
    const std::string expected = OpensslEnc("rc4", key, folder.Write("data.bin", data));
    const SScriptRun run = RunWithKeyAndData("encrypt(rc4,$key,$data) encrypt(rc4,$key,$data)", key, data);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(Hex(run.out), Hex(expected + expected));
    // RC4 is its own inverse and needs no padding, so all 300 bytes come back without added zeros.
    const SScriptRun back = RunWithKeyAndData("decrypt(rc4,$key,$data)", key, expected);
    EXPECT_EQ(back.out, data);
}

TEST(CScriptCodingTest, GcmIdsSealWithAnEmptyNonceAndWriteNoTag)
{
    const std::string key = RandomBytes(32, 62);
    const std::string data = RandomBytes(33, 63);
    const SScriptRun sealed = RunWithKeyAndData("encrypt('2.16.840.1.101.3.4.1.46',$key,$data)", key, data);
    ASSERT_TRUE(sealed.ok);
    // As long as the text: a tag would have added bytes. 33 bytes also leave a last block that is
    // only partly used.
    EXPECT_EQ(sealed.out.size(), data.size());
    // Rebuilds the key stream from single AES blocks, using Python's cryptography package. Three
    // counter blocks give 48 bytes, and zip stops at the 33 of the text.
    const SCommand reference = RunShell(
        "/usr/bin/python3 -c " +
        ShellQuote("import sys\n"
                   "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                   "key = bytes.fromhex(sys.argv[1]); text = bytes.fromhex(sys.argv[2])\n"
                   "e = Cipher(algorithms.AES(key), modes.ECB()).encryptor()\n"
                   "# An empty nonce makes J0 the zero block, so counting starts at 1.\n"
                   "stream = b''.join(e.update(bytes(15) + bytes([n + 1])) for n in range(3))\n"
                   "print(bytes(a ^ b for a, b in zip(text, stream)).hex())\n") +
        " " + Hex(key) + " " + Hex(data));
    ASSERT_EQ(reference.status, 0);
    // The added line feed is the one Python's print puts after the hex.
    EXPECT_EQ(Hex(sealed.out) + "\n", reference.out);
    // The other identifier is AES-128 in GCM, so only the first 16 bytes of the key are used. No
    // reference is needed here, just the round trip.
    EXPECT_EQ(RunWithKeyAndData("decrypt('2.16.840.1.101.3.4.1.6',$key,$data)", key.substr(0, 16),
                                RunWithKeyAndData("encrypt('2.16.840.1.101.3.4.1.6',$key,$data)", key.substr(0, 16), data).out)
                  .out,
              data);
}

TEST(CScriptCodingTest, CipherFailuresWriteNothingAndGoOn)
{
    // A refused key, a stray ciphertext byte, empty text, an empty RC4 key:
    // nothing written, the run goes on.
    EXPECT_EQ(RunWithKeyAndData("'a' encrypt(aes,$key,$data) 'b'", "short", "text").out, "ab");
    // The 16-byte key is valid, so the 17 bytes of data, one more than a block, are what is
    // refused.
    EXPECT_EQ(RunWithKeyAndData("'a' decrypt(aes,$key,$data) 'b'", std::string(16, 'k'), std::string(17, 'x')).out,
              "ab");
    EXPECT_EQ(RunWithKeyAndData("'a' encrypt(aes,$key,$data) 'b'", std::string(16, 'k'), "").out, "ab");
    EXPECT_EQ(RunWithKeyAndData("'a' encrypt(rc4,$key,$data) 'b'", "", "text").out, "ab");
}

// ---- Random bytes ----

TEST(CScriptCodingTest, RandomWritesTheLengthAsked)
{
    const SScriptRun eight = RunText("random(8)");
    ASSERT_TRUE(eight.ok);
    EXPECT_EQ(eight.out.size(), 8u);
    // Two draws of 8 bytes are equal by chance only once in 2^64.
    EXPECT_NE(RunText("random(8)").out, eight.out);
    // 8 bytes fill three groups of three, the last one padded, and each group is written as 4
    // characters: 12.
    EXPECT_EQ(RunText("base64encode(random(8))").out.size(), 12u);
    EXPECT_EQ(RunText("random(0)").out, "");
    EXPECT_EQ(RunText("random(abc)").out, "");
    EXPECT_EQ(RunText("random()").out, "");
    // The largest length accepted. It is written through a variable, so the limit holds for
    // evaluated lengths as well as literals.
    EXPECT_EQ(RunText("$n = 1048576; random($n)").out.size(), 1048576u);
}

// One byte over the limit is reported in the log only: the run succeeds, its error list stays
// empty and the text after the call is still written.
TEST(CScriptCodingTest, RandomAboveAMegabyteWritesNothingAndLogsOneLine)
{
    CLogCapture capture;
    const SScriptRun run = RunText("'a' random(1048577) 'b'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "ab");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(CLogCapture::Count("random(length); 1048577 bytes asked"), 1);
    // The largest 32-bit unsigned value must be refused as well, not wrap round to a small length.
    EXPECT_EQ(RunText("random(4294967295)").out, "");
}

// ---- Failures ----

const SCodingCase kCodingFailures[] = {
    {"base64encode(word = 1)", "base64encode(); parameter evaluation failed"},
    {"base64decode(word = 1)", "base64decode(); parameter evaluation failed"},
    {"base64urlEncode(word = 1)", "base64urlEncode(); parameter evaluation failed"},
    {"base64urlDecode(word = 1)", "base64urlDecode(); parameter evaluation failed"},
    {"hash(word = 1, 'x')", "hash(algorithm,data); Invalid parameters"},
    {"hash(sha256, word = 1)", "hash(algorithm,data); Invalid parameters"},
    {"hash(SHA256, 'x')", "hash(algorithm,data); Invalid or unsupported hash function"},
    {"hash(sha3_256, 'x')", "hash(algorithm,data); Invalid or unsupported hash function"},
    {"hash(rc4, 'x')", "hash(algorithm,data); Invalid or unsupported hash function"},
    {"hash(, 'x')", "hash(algorithm,data); Invalid or unsupported hash function"},
    {"encrypt(word = 1, 'k', 'x')", "encrypt(algorithm,key,plaintext); Invalid parameters"},
    {"encrypt(aes, word = 1, 'x')", "encrypt(algorithm,key,plaintext); Invalid parameters"},
    {"encrypt(aes, 'k', word = 1)", "encrypt(algorithm,key,plaintext); Invalid parameters"},
    {"decrypt(aes, 'k', word = 1)", "decrypt(algorithm,key,plaintext); Invalid parameters"},
    {"encrypt(AES, 'k', 'x')", "encrypt(algorithm,key,plaintext); Invalid or unsupported cipher function"},
    {"encrypt(rc2, 'k', 'x')", "encrypt(algorithm,key,plaintext); Invalid or unsupported cipher function"},
    {"decrypt(sha256, 'k', 'x')", "decrypt(algorithm,key,plaintext); Invalid or unsupported cipher function"},
    {"decrypt(, 'k', 'x')", "decrypt(algorithm,key,plaintext); Invalid or unsupported cipher function"},
    {"random(word = 1)", "random(length); length evaluation failed"},
    // The HTML built-ins add no line of their own.
    {"htmlEncode(word = 1)", "Can't assign value to word"},
    {"htmlDecode(word = 1)", "Can't assign value to word"},
};

// A fixture of its own, so that these rows run against the failure checks and not against those
// for successful output.
class CScriptCodingFailureTest : public ::testing::TestWithParam<SCodingCase>
{
};

TEST_P(CScriptCodingFailureTest, FailureAddsTheBuiltInsLine)
{
    // The literals around the call show where the run stops: 'a' is written and 'b' is not. The
    // ciphers' refused keys and data behave differently and let the run go on.
    const SScriptRun run = RunText(std::string("'a' ") + GetParam().script + " 'b'");
    EXPECT_FALSE(run.ok) << GetParam().script;
    EXPECT_EQ(run.out, "a") << GetParam().script;
    // Must end the test when it fails, because back() on an empty vector is undefined.
    ASSERT_FALSE(run.errors.empty()) << GetParam().script;
    // The built-in's own line comes last, after those of the nested failure. Including " (row=" in
    // the match makes sure the message ends there, while the position itself is left open.
    EXPECT_EQ(run.errors.back().rfind(std::string(GetParam().expected) + " (row=", 0), 0u)
        << run.errors.back();
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptCodingFailureTest, ::testing::ValuesIn(kCodingFailures));

TEST(CScriptCodingTest, HtmlFailuresAddOnlyTheNestedLines)
{
    const SScriptRun run = RunText("htmlEncode(word = 1)");
    EXPECT_FALSE(run.ok);
    // Exactly one line, from the failed assignment. A line added by htmlEncode itself would make
    // it two, which the table test, looking only at the last line, could not tell for certain.
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].rfind("Can't assign value to word", 0), 0u);
}
} // namespace
