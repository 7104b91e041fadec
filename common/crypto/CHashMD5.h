#pragma once
// MD5, and the 36-byte MD5 + SHA-1 digest of TLS 1.0 and 1.1 (the MD5 digest
// followed by the SHA-1 digest of the same data), which drives one object of
// each side by side. Ownership and threading as in CHashBase.h.

#include "common/crypto/CHashBase.h"
#include "common/crypto/CHashSHA.h"

class CHashMD5 : public CHashBase32
{
public:
    CHashMD5();
    // Continues the same message independently of the original.
    CHashMD5(const CHashMD5& other) = default;
    ~CHashMD5() override {}

    void Init() override;
    unsigned GetAlgorithm() const override { return 101; }

protected:
    void Transform() override;
};

// Every operation goes to the MD5 member first, then to the SHA-1 member; the
// object's own ring and word buffers stay unused.
class CHashMD5SHA1 : public CHashBase32
{
public:
    CHashMD5SHA1();
    CHashMD5SHA1(const CHashMD5SHA1&) = delete;
    ~CHashMD5SHA1() override {}

    void Init() override;
    void Final() override;
    bool SetState(const unsigned char* state, unsigned length, std::uint64_t bitCount) override;
    bool GetState(unsigned char* out, unsigned* length, std::uint64_t* bitCount) const override;
    void SetFinished() override;
    unsigned GetAlgorithm() const override { return 106; }

protected:
    void Process(const CByteArray& data) override;
    void Transform() override {}

private:
    CHashMD5 m_md5;
    CHashSHA1 m_sha1;
};
