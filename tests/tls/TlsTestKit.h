/*
 * Builds openssl command lines, runs them and parses the printed hex back into byte arrays, so
 * that a test can compare derived keys with an independent implementation. The PRF, expand and
 * extract helpers write their inputs as hex options and go through OpensslKdf, while the digest
 * helper hands its data over in a temporary file. A command that prints nothing comes back as an
 * empty array, so a caller sees a failed run as a mismatch of length. The hex helpers also serve
 * the search for secrets in log lines.
 */
#pragma once
// Helpers of the TLS tests: hex, random inputs, and openssl's KDFs as the reference.

#include "common/base/CByteArray.h"
#include "common/tls/CSecureSocketMessages.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Skips whatever is not a hex digit, so colons, spaces and line ends in a tool's output do no
// harm: "03:03\n" gives the two bytes 03 03.
inline CByteArray Hex(const std::string& text)
{
    CByteArray bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit((unsigned char)c))
            digits += c;
    // Takes whole pairs only; an unpaired last digit is dropped, and empty text gives an empty
    // array.
    for (size_t k = 0; k + 1 < digits.size(); k += 2)
        bytes.Append((unsigned char)std::stoi(digits.substr(k, 2), nullptr, 16), 1);
    return bytes;
}

inline std::string ToHex(const CByteArray& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned k = 0; k < bytes.count; ++k)
    {
        text += digits[bytes.data[k] >> 4];
        text += digits[bytes.data[k] & 15];
    }
    return text;
}

// Reproducible bytes that differ per seed.
inline CByteArray Bytes(unsigned n, unsigned seed)
{
    // The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform, and
    // a shorter result is a prefix of a longer one.
    std::mt19937 random(seed);
    CByteArray out;
    for (unsigned k = 0; k < n; ++k)
        out.Append((unsigned char)(random() & 0xFF), 1);
    return out;
}

// Whether a line holds the first 8 bytes of the secret, as plain or as spaced hex (the
// logger's hex dumps).
inline bool LoggedHex(const std::vector<std::string>& lines, const CByteArray& secret)
{
    // Eight bytes are enough to recognise a secret and still match a dump that breaks its lines; a
    // shorter secret is searched for whole.
    const std::string plain = ToHex(CByteArray(secret.data, secret.count < 8 ? secret.count : 8));
    std::string spaced;
    for (size_t k = 0; k < plain.size(); k += 2)
        spaced += plain.substr(k, 2) + " ";
    // Without the trailing space the text also matches where a dump's line ends right after the
    // last byte.
    spaced.pop_back();
    for (const std::string& line : lines)
        if (line.find(plain) != std::string::npos || line.find(spaced) != std::string::npos)
            return true;
    return false;
}

// What `openssl kdf` prints for the options, as bytes.
inline CByteArray OpensslKdf(unsigned length, const std::string& options, const std::string& kdf)
{
    // Error text is discarded, since Hex would pick the hex digits out of it.
    const std::string command =
        "openssl kdf -keylen " + std::to_string(length) + " " + options + " " + kdf + " 2>/dev/null";
    return Hex(CommandOutput(command));
}

// TLS 1.0-1.2 PRF by openssl: digest "MD5-SHA1", "SHA256" or "SHA384".
inline CByteArray OpensslPrf(const std::string& digest, const CByteArray& secret, const std::string& label,
                             const CByteArray& seed, unsigned length)
{
    // The PRF is defined over label and seed joined together, so both go to openssl as one seed,
    // label first.
    CByteArray labelSeed(label.data(), unsigned(label.size()));
    labelSeed.Append(seed, 0);
    return OpensslKdf(length,
                      "-kdfopt digest:" + digest + " -kdfopt hexsecret:" + ToHex(secret) +
                          " -kdfopt hexseed:" + ToHex(labelSeed),
                      "TLS1-PRF");
}

// HKDF-Expand-Label by openssl ("tls13 " prefix); digest "SHA256" or "SHA384".
inline CByteArray OpensslExpandLabel(const std::string& digest, const CByteArray& secret,
                                     const std::string& label, const CByteArray& context, unsigned length)
{
    // The quotes keep the space that ends the prefix, which the shell would otherwise drop.
    std::string options = "-kdfopt digest:" + digest +
                          " -kdfopt mode:EXPAND_ONLY -kdfopt hexkey:" + ToHex(secret) +
                          " -kdfopt prefix:'tls13 ' -kdfopt label:'" + label + "'";
    // An empty context leaves the option out instead of passing one without a value.
    if (context.count)
        options += " -kdfopt hexdata:" + ToHex(context);
    return OpensslKdf(length, options, "TLS13-KDF");
}

// HKDF-Extract by openssl.
inline CByteArray OpensslExtract(const std::string& digest, const CByteArray& salt, const CByteArray& input,
                                 unsigned length)
{
    // The input keying material goes in as the key. An extract yields exactly one digest, so
    // length is 32 for SHA256 and 48 for SHA384.
    std::string options =
        "-kdfopt digest:" + digest + " -kdfopt mode:EXTRACT_ONLY -kdfopt hexkey:" + ToHex(input);
    if (salt.count)
        options += " -kdfopt hexsalt:" + ToHex(salt);
    return OpensslKdf(length, options, "HKDF");
}

// The digest of data by openssl.
inline CByteArray OpensslDigest(const std::string& digest, const CByteArray& data)
{
    char path[] = "/tmp/lw_tls_digest_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return CByteArray();
    // A short write counts as a failure: the digest of part of the data would look like a valid
    // answer.
    const bool written = data.count == 0 || write(fd, data.data, data.count) == ssize_t(data.count);
    close(fd);
    std::string out = written ? CommandOutput("openssl dgst -" + digest + " -r " + path) : std::string();
    unlink(path);
    // With -r the line is the digest, a space and the file name. Cutting at the space matters
    // because the path has letters that Hex would take as digits.
    return Hex(out.substr(0, out.find(' ')));
}
