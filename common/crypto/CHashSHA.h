#pragma once
// The Secure Hash Standard algorithms SHA-1, SHA-224 and SHA-256 (32-bit
// words) and SHA-384 and SHA-512 (64-bit words). Each adds its initial value,
// its compression function and its algorithm id to the framework in
// CHashBase.h; ownership and threading as there.

#include "common/crypto/CHashBase.h"

class CHashSHA1 : public CHashBase32
{
public:
    CHashSHA1();
    // Continues the same message independently of the original.
    CHashSHA1(const CHashSHA1& other) = default;
    ~CHashSHA1() override {}

    void Init() override;
    unsigned GetAlgorithm() const override { return 100; }

protected:
    void Transform() override;
};

// Keeps all eight chaining words; the digest is the first seven.
class CHashSHA224 : public CHashBase32
{
public:
    CHashSHA224();
    CHashSHA224(const CHashSHA224&) = delete;
    ~CHashSHA224() override {}

    void Init() override;
    unsigned GetAlgorithm() const override { return 105; }

protected:
    void Transform() override;
};

class CHashSHA256 : public CHashBase32
{
public:
    CHashSHA256();
    CHashSHA256(const CHashSHA256&) = delete;
    ~CHashSHA256() override {}

    void Init() override;
    unsigned GetAlgorithm() const override { return 102; }

protected:
    void Transform() override;
};

// Keeps eight chaining words; the digest is the first six.
class CHashSHA384 : public CHashBase64
{
public:
    CHashSHA384();
    CHashSHA384(const CHashSHA384&) = delete;
    ~CHashSHA384() override {}

    void Init() override;
    unsigned GetAlgorithm() const override { return 103; }

protected:
    void Transform() override;
};

class CHashSHA512 : public CHashBase64
{
public:
    CHashSHA512();
    CHashSHA512(const CHashSHA512&) = delete;
    ~CHashSHA512() override {}

    void Init() override;
    unsigned GetAlgorithm() const override { return 104; }

protected:
    void Transform() override;
};
