#pragma once
// Helpers of the certificate tests: certificates made by openssl in a temporary
// folder, the published certificate files, and a certificate's members in the
// one-line form that data/x509_reference.py prints for python3-cryptography.

#include "common/crypto/X509Certificate.h"
#include "tests/crypto/KeyTestKit.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace x509kit
{
using hashkit::Hex;
using hashkit::ToHex;

inline std::string TextOf(const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

inline std::string Stamp(const CDateTime& t)
{
    char text[32];
    snprintf(text, sizeof text, "%04d%02d%02d%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute,
             t.second);
    return text;
}

inline std::string NameText(const X509::CDistinquistName& name)
{
    std::string text;
    for (unsigned i = 0; i < name.names.count; ++i)
    {
        if (i)
            text += ";";
        text += TextOf(name.names.data[i].oid) + "=" + ToHex(name.names.data[i].value.toByteArray(0));
    }
    return text;
}

inline std::string KeyText(const CKeyPair& key)
{
    if (key.GetKeyType() == 1)
        return "rsa" + std::to_string(key.GetKeySize());
    static const std::map<int, std::string> curves = {
        {1204, "ec-secp192r1"}, {1205, "ec-secp256r1"}, {1206, "ec-secp384r1"}, {1207, "ec-secp521r1"}};
    const auto found = curves.find(key.GetAlgorithmId());
    return found == curves.end() ? "other" : found->second;
}

// The members in the form of x509_reference.py's read.
inline std::string Line(const X509::CCertificate& cert)
{
    std::string serial = ToHex(cert.serialNumber.toByteArray(true, 0));
    while (serial.size() > 1 && serial[0] == '0')
        serial.erase(0, 1);
    if (serial.empty())
        serial = "0";
    if (cert.serialNumber.IsNegative())
        serial = "-" + serial;
    std::string extensions;
    for (unsigned i = 0; i < cert.extensions.extensions.count; ++i)
    {
        const X509::CExtension& e = cert.extensions.extensions.data[i];
        extensions += (i ? ";" : "") + TextOf(e.GetOid()) + (e.mandatory ? "!" : "");
    }
    return "v" + std::to_string(cert.version) + "|" + serial + "|" +
           TextOf(cert.signatureAlgorithm.GetOid()) + "|" + NameText(cert.issuer) + "|" +
           NameText(cert.subject) + "|" + Stamp(cert.validFrom) + "|" + Stamp(cert.validTo) + "|" +
           extensions + "|" + KeyText(cert.keyPair) + "|" + ToHex(cert.signature.GetBits());
}

// In runs of at most 100 KB of arguments: the shell takes one command line of 128 KB at most.
inline std::vector<std::string> Reference(const std::string& command, const std::vector<CByteArray>& ders)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < ders.size())
    {
        std::string arguments;
        for (; i < ders.size() && arguments.size() < 100000; ++i)
            arguments += " " + ToHex(ders[i]);
        for (const std::string& line :
             numkit::Lines("/usr/bin/python3 " LW_TEST_DATA_DIR "/x509_reference.py " + command + arguments))
            lines.push_back(line);
    }
    return lines;
}

inline std::string Last(const std::vector<std::string>& lines)
{
    return lines.empty() ? "" : lines.back();
}

inline CByteArray FileDer(const std::string& path)
{
    return derkit::DerOfFile(path);
}

inline std::string VectorPath(const std::string& relative)
{
    return std::string(hashkit::VectorRoot()) + "x509/" + relative;
}

// Certificates openssl makes once per run, in DER, by name: "ca" (RSA-2048,
// UTF8String names, two OUs), "p256" (self-signed, PrintableString names, DNS
// and IP names), "p384" (issued by "ca", three OUs, several DNS names and an
// IP), and "ca.key" (the authority's key, PKCS #8 DER).
inline const std::map<std::string, CByteArray>& OpensslCertificates()
{
    static const std::map<std::string, CByteArray> made = []
    {
        std::map<std::string, CByteArray> out;
        hashkit::CTempDir dir;
        const std::string d = dir.Path();
        const std::string printable = "[req]\ndistinguished_name=dn\nstring_mask=default\n[dn]\n";
        dir.Write("printable.cnf", std::vector<unsigned char>(printable.begin(), printable.end()));
        // The authority's own configuration, as Debian's openssl.cnf has it, so that a machine
        // whose system-wide configuration names no [req] section still gives it its extensions.
        const std::string authority = "[req]\ndistinguished_name=dn\nstring_mask=utf8only\n"
                                      "x509_extensions=v3_ca\n[dn]\n[v3_ca]\n"
                                      "subjectKeyIdentifier=hash\n"
                                      "authorityKeyIdentifier=keyid:always,issuer\n"
                                      "basicConstraints=critical,CA:true\n";
        dir.Write("authority.cnf", std::vector<unsigned char>(authority.begin(), authority.end()));
        const std::string ext = "subjectAltName=DNS:a.example,DNS:b.example,IP:10.0.0.1\n"
                                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
        dir.Write("leaf.ext", std::vector<unsigned char>(ext.begin(), ext.end()));
        const std::string run = "cd " + d + " && ";
        hashkit::RunCommand(
            run + "openssl req -x509 -config authority.cnf -newkey rsa:2048 -nodes -keyout ca.pem -out ca.der -outform DER "
                  "-days 365 -sha256 -utf8 -subj '/C=DE/O=Pit Lane Müller/OU=Timing/OU=Ops/CN=Test CA' "
                  "2>/dev/null");
        hashkit::RunCommand(
            run + "openssl req -x509 -config printable.cnf -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                  "-nodes -keyout p256.pem -out p256.der -outform DER -days 30 "
                  "-subj '/C=GB/O=Kart Club/CN=p256.example' "
                  "-addext 'subjectAltName=DNS:p256.example,IP:127.0.0.1' 2>/dev/null");
        hashkit::RunCommand(
            run + "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes "
                  "-keyout p384.pem -out p384.csr -subj '/C=FR/O=Piste/OU=A/OU=B/OU=C/CN=p384.example' "
                  "2>/dev/null && openssl x509 -req -in p384.csr -CA ca.der -CAform DER -CAkey ca.pem "
                  "-set_serial 0x0123456789abcdef01 -days 20 -sha384 -extfile leaf.ext -out p384.der "
                  "-outform DER 2>/dev/null");
        for (const char* name : {"ca", "p256", "p384"})
            out[name] = hashkit::Bytes(derkit::FileBytes(d + "/" + name + ".der"));
        out["ca.key"] = keykit::DerFrom("openssl pkey -in " + d + "/ca.pem -outform DER");
        return out;
    }();
    return made;
}

inline CByteArray Openssl(const std::string& name)
{
    return OpensslCertificates().at(name);
}
} // namespace x509kit
