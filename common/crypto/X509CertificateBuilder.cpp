// The certificate builder of X509::CCertificate. Built into lw_pki.
#include "common/crypto/CHashSHA.h"
#include "common/crypto/IKeyPair.h"
#include "common/crypto/X509Certificate.h"
#include "common/script/CElement.h"
#include "common/script/CParser.h"

namespace
{
const char* const kSubjectKeyIdentifier = "2.5.29.14";
const char* const kAuthorityKeyIdentifier = "2.5.29.35";
const char* const kSubjectAltName = "2.5.29.17";
const char* const kKeyUsage = "2.5.29.15";
const char* const kExtendedKeyUsage = "2.5.29.37";
const char* const kBasicConstraints = "2.5.29.19";

const char* const kPurposes[9] = {
    "1.3.6.1.5.5.7.3.1",      "1.3.6.1.5.5.7.3.2",      "1.3.6.1.5.5.7.3.3",
    "1.3.6.1.5.5.7.3.4",      "1.3.6.1.4.1.311.20.2.2", "1.3.6.1.4.1.311.2.1.21",
    "1.3.6.1.4.1.311.2.1.22", "1.3.6.1.4.1.311.10.3.1", "1.3.6.1.4.1.4449.1.2.4.1.1"};

// The DER of template text with byte values put in its slots; empty when the
// text does not parse or a slot is missing.
CByteArray Build(const char* templateText, const char* const* slots, const CByteArray* values, unsigned n)
{
    CParser tree;
    tree.SetMode(CParser::TEMPLATE);
    if (!tree.LoadAscii(CString(templateText)))
        return CByteArray();
    for (unsigned i = 0; i < n; ++i)
        if (values[i].count &&
            !tree.Replace(CElement(slots[i], CTokens::LABEL), CElement(values[i], CTokens::BINARY)))
            return CByteArray();
    return tree.toDer();
}

X509::CExtension MakeExtension(const char* oid, bool critical, const CByteArray& value)
{
    X509::CExtension extension;
    extension.identifier.SetText(CString(oid));
    extension.mandatory = critical;
    extension.value = value;
    return extension;
}

// A time of the builder: UTCTime up to 2049, GeneralizedTime after.
void SetTime(CDateTime& member, long long epochSeconds)
{
    CDateTime utc;
    utc.SetEpochSeconds(epochSeconds, false);
    CString format;
    member.Parse(utc.year <= 2049 ? utc.toUtcTime() : utc.toGeneralizedTime(false), format);
}

// 16 random bytes, positive and never zero.
CLint NewSerialNumber()
{
    CByteArray bytes;
    for (;;)
    {
        bytes.Random(16, false);
        bytes.data[0] &= 0x7F;
        for (unsigned i = 0; i < bytes.count; ++i)
            if (bytes.data[i])
                return CLint(bytes, false);
    }
}

bool IsEcdsa(int signatureId)
{
    return signatureId >= 507 && signatureId <= 511;
}
} // namespace

namespace X509
{
bool CCertificate::RemoveExtension(const CString& oid)
{
    CArray<CExtension>& list = extensions.extensions;
    for (unsigned i = 0; i < list.count; ++i)
        if (list.data[i].GetOid() == oid)
        {
            list = list.Remove(i, 1);
            return true;
        }
    return false;
}

void CCertificate::SetKeyUsage(const CArray<KeyUsage>& usages)
{
    RemoveExtension(CString(kKeyUsage));
    CByteArray bits;
    for (unsigned i = 0; i < usages.count; ++i)
        bits.SetBit(static_cast<int>(usages.data[i]), true);
    CAsn1BitString named;
    named.SetBits(bits, true);
    extensions.Add(MakeExtension(kKeyUsage, true, named.toDer()));
}

void CCertificate::SetExtendedKeyUsage(bool serverAuth, bool clientAuth, bool codeSigning,
                                       bool emailProtection, bool smartCardLogon, bool individualCodeSigning,
                                       bool commercialCodeSigning, bool trustListSigning,
                                       bool enterprisePurpose)
{
    const bool flags[9] = {serverAuth,
                           clientAuth,
                           codeSigning,
                           emailProtection,
                           smartCardLogon,
                           individualCodeSigning,
                           commercialCodeSigning,
                           trustListSigning,
                           enterprisePurpose};
    CString text("SEQUENCE {");
    for (unsigned i = 0; i < 9; ++i)
        if (flags[i])
            text.Append(CString("OBJECT_IDENTIFIER{\""))
                .Append(CString(kPurposes[i]))
                .Append(CString("\"},"));
    text.Append(CString("}"));
    if (text.Length() <= 15)
        return;
    CParser tree;
    tree.SetMode(CParser::TEMPLATE);
    if (!tree.LoadAscii(text))
        return;
    RemoveExtension(CString(kExtendedKeyUsage));
    extensions.Add(MakeExtension(kExtendedKeyUsage, false, tree.toDer()));
}

bool CCertificate::Create(CCertificate* issuerCertificate, unsigned kind, const CString& country,
                          const CString& organisation, const CString& commonName, const CString& eMail,
                          const CString& dnsName, int hashAlgorithm)
{
    // The signing key decides the algorithm: an RSA authority may issue for an EC key.
    const CKeyPair& signer = issuerCertificate ? issuerCertificate->keyPair : keyPair;
    const int signatureId = signer.GetSignatureAlgorithm(hashAlgorithm);

    subject.names.Append(CName(CString("2.5.4.6"), country), 1);
    subject.names.Append(CName(CString("2.5.4.10"), organisation), 1);
    subject.names.Append(CName(CString("2.5.4.3"), commonName), 1);

    if (issuerCertificate)
    {
        if (const CExtension* own = issuerCertificate->extensions.Find(CString(kSubjectKeyIdentifier)))
        {
            CAsn1OctetString keyId;
            if (keyId.DecodeQuiet(own->value) && keyId.GetOctets().count)
            {
                const char* slot = "authKeyID";
                const CByteArray value =
                    Build("SEQUENCE{CONTEXT_SPECIFIC[0]{authKeyID}}", &slot, &keyId.GetOctets(), 1);
                if (value.count)
                    extensions.Add(MakeExtension(kAuthorityKeyIdentifier, false, value));
            }
        }
    }

    CByteArray publicKey;
    if (keyPair.Export(publicKey, KeyFormatPkcs1, true))
    {
        CHashSHA1 sha1;
        const CByteArray keyId = sha1.Compute(publicKey);
        const char* slot = "skid";
        const CByteArray value = Build("OCTET_STRING{skid}", &slot, &keyId, 1);
        if (value.count)
            extensions.Add(MakeExtension(kSubjectKeyIdentifier, false, value));
    }

    if (eMail.IsNotEmpty() || dnsName.IsNotEmpty())
    {
        const char* slots[2] = {"eMail", "dnsName"};
        const CByteArray values[2] = {eMail.toByteArray(0), dnsName.toByteArray(0)};
        const CByteArray value =
            Build("SEQUENCE{CONTEXT_SPECIFIC[1](OPTIONAL){eMail},CONTEXT_SPECIFIC[2](OPTIONAL){dnsName}}",
                  slots, values, 2);
        if (value.count)
            extensions.Add(MakeExtension(kSubjectAltName, false, value));
    }

    issuer = issuerCertificate ? issuerCertificate->subject : subject;

    CArray<KeyUsage> usages;
    unsigned days = 1;
    switch (kind)
    {
    case 1:
    case 2:
    {
        usages.Append(keyCertSign, 1).Append(cRLSign, 1);
        // Without it no version 3 certificate is accepted as an issuer.
        const CByteArray isCa(static_cast<const void*>("\xFF"), 1);
        const char* slot = "ca";
        extensions.Add(
            MakeExtension(kBasicConstraints, true, Build("SEQUENCE{BOOLEAN{ca}}", &slot, &isCa, 1)));
        days = 3650;
        break;
    }
    case 3:
    case 4:
        usages.Append(digitalSignature, 1)
            .Append(keyEncipherment, 1)
            .Append(dataEncipherment, 1)
            .Append(keyAgreement, 1);
        if (kind == 3)
            SetExtendedKeyUsage(true, false, false, false, false, false, false, false, false);
        else
            SetExtendedKeyUsage(false, true, false, true, true, false, false, false, false);
        days = 3650;
        break;
    default:
        break;
    }
    // Random serial numbers: those of one authority must never repeat.
    serialNumber = NewSerialNumber();
    SetKeyUsage(usages);

    const long long now = CurrentDateTimeUtc().ToEpochSeconds();
    SetTime(validFrom, now);
    SetTime(validTo, now + static_cast<long long>(days) * 86400);

    toBeSignedAlgorithm = signatureId;
    signatureAlgorithm = signatureId;
    // ECDSA identifiers carry no parameters at all.
    toBeSignedAlgorithm.SetNullParameters(!IsEcdsa(signatureId));
    signatureAlgorithm.SetNullParameters(!IsEcdsa(signatureId));

    const CByteArray tbs = GetToBeSigned();
    if (tbs.count == 0)
        return false;
    CByteArray signed_;
    // A key without its private half may still give bytes: they must verify.
    if (!signer.Sign(tbs, signatureId, signed_) || !signer.Verify(tbs, signatureId, signed_))
        return false;
    signature.SetBits(signed_, false);
    signature.SetUnusedBits(0);
    return signed_.count != 0;
}
} // namespace X509
