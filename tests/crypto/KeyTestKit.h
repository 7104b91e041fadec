#pragma once
// Helpers of the key-container and key-pair tests: DER through openssl and
// Debian's python3 (python3-cryptography), openssl's keys as DER, and the curves
// both sides know by name.

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "tests/crypto/DerTestKit.h"
#include "tests/crypto/NumberTestKit.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace keykit
{
using hashkit::Hex;
using hashkit::ToHex;

// Everything the command prints, trailing blanks and line ends cut.
inline std::string Output(const std::string& command)
{
    std::string out = CommandOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// What python3-cryptography reads from the DER (see data/pkcs_reference.py).
inline std::string PythonRead(const CByteArray& der)
{
    return Output("/usr/bin/python3 " LW_TEST_DATA_DIR "/pkcs_reference.py read " + ToHex(der));
}

// The same for several keys in one run, a line each.
inline std::vector<std::string> PythonReadAll(const std::vector<CByteArray>& ders)
{
    std::string arguments;
    for (const CByteArray& der : ders)
        arguments += " " + ToHex(der);
    return numkit::Lines("/usr/bin/python3 " LW_TEST_DATA_DIR "/pkcs_reference.py read" + arguments);
}

// The DER of what a shell pipeline prints as binary.
inline CByteArray DerFrom(const std::string& pipeline)
{
    return Hex(Output(pipeline + " | od -An -tx1 -v | tr -d ' \\n'"));
}

// openssl's verdict on a private key in DER: "ok" or what it printed.
inline std::string OpensslCheck(const CByteArray& der)
{
    hashkit::CTempDir dir;
    const std::string file = dir.Write("key.der", std::vector<unsigned char>(der.data, der.data + der.count));
    const std::string out = Output("openssl pkey -inform DER -in " + file + " -check -noout 2>&1");
    return out.find("Key is valid") != std::string::npos ? "ok" : out;
}

// A curve of the table: its id and the names openssl and python3-cryptography
// give it (empty where python3-cryptography has none).
struct SCurve
{
    int id;
    const char* openssl;
    const char* python;
};

inline const std::vector<SCurve>& WeierstrassCurves()
{
    static const std::vector<SCurve> curves = {
        {1202, "secp112r1", ""},
        {1203, "secp160r1", ""},
        {1204, "prime192v1", "secp192r1"},
        {1205, "prime256v1", "secp256r1"},
        {1206, "secp384r1", "secp384r1"},
        {1207, "secp521r1", "secp521r1"},
        {1208, "brainpoolP160r1", ""},
        {1209, "brainpoolP192r1", ""},
        {1210, "brainpoolP224r1", ""},
        {1211, "brainpoolP256r1", "brainpoolP256r1"},
        {1212, "brainpoolP320r1", ""},
        {1213, "brainpoolP384r1", "brainpoolP384r1"},
        {1214, "brainpoolP512r1", "brainpoolP512r1"},
    };
    return curves;
}

// The outside side of the key-pair tests (see data/keypair_reference.py).
inline std::vector<std::string> Reference(const std::string& arguments)
{
    return numkit::Lines("/usr/bin/python3 " LW_TEST_DATA_DIR "/keypair_reference.py " + arguments);
}

inline std::vector<std::string>& CapturedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void CaptureLine(const char* line) { CapturedLines().push_back(line); }

// Collects what reaches the main logger while it lives.
class CCapturedLog
{
public:
    CCapturedLog()
    {
        char pattern[] = "/tmp/lw_keys_XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "/tmp";
        CapturedLines().clear();
        m_logger = new CLogger(CString((m_dir + "/keys").c_str()), &CaptureLine, true, false);
        SetGlobalLogger(m_logger);
    }
    ~CCapturedLog()
    {
        SetGlobalLogger(nullptr);
        delete m_logger;
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
        std::system(("rm -rf " + m_dir).c_str());
    }
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : CapturedLines())
            count += line.find(text) != std::string::npos;
        return count;
    }
    // Whether any line holds the text (to check that a secret never shows).
    bool Holds(const std::string& text) const { return Count(text) != 0; }
    void Reset() { CapturedLines().clear(); }

private:
    std::string m_dir;
    CLogger* m_logger;
};

inline std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}
} // namespace keykit
