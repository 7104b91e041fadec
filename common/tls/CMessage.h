#pragma once
// What every TLS message shares: the root CMessage (kind and record content type), the
// handshake header with its transcript entry (CHandshakeProtocol, whose ReadMessage turns one
// received handshake message into its message object), the wire vectors that message bodies
// are read and written with (Array<T, Max>), the 32-byte hello random and KeyUpdate.
// A message lives for one send or one receive on the thread that runs its socket's handshake;
// it owns its fields and nothing else. Every wire integer is big-endian.

#include "common/tls/CSecureSocketMessages.h"

#include <cstdint>

class CSecureSocket;

class CSecureSocketMessages::CMessage
{
public:
    // Message kinds, the index of GetKindName.
    enum Kind
    {
        KindNone = 0,
        KindAlert = 1,
        KindHelloRequest = 2,
        KindClientHello = 3,
        KindServerHello = 4,
        KindHelloRetryRequest = 5,
        KindCertificate = 6,
        KindCertificateRequest = 7,
        KindCertificateVerify = 8,
        KindServerHelloDone = 9,
        KindServerKeyExchange = 10,
        KindClientKeyExchange = 11,
        KindSessionTicket = 12,
        KindFinished = 13,
        KindChangeCipherSpec = 14,
        KindApplicationData = 15,
        KindEncryptedExtensions = 16,
        KindKeyUpdate = 17,
        KindCount = 18
    };

    // Record content types.
    enum ContentType
    {
        ContentChangeCipherSpec = 20,
        ContentAlert = 21,
        ContentHandshake = 22,
        ContentApplicationData = 23
    };

    // Alert descriptions, the codes a driver answers a refused message with.
    enum AlertDescription
    {
        AlertCloseNotify = 0,
        AlertUnexpectedMessage = 10,
        AlertBadRecordMac = 20,
        AlertRecordOverflow = 22,
        AlertHandshakeFailure = 40,
        AlertBadCertificate = 42,
        AlertUnsupportedCertificate = 43,
        AlertCertificateExpired = 45,
        AlertCertificateUnknown = 46,
        AlertIllegalParameter = 47,
        AlertUnknownCa = 48,
        AlertDecodeError = 50,
        AlertDecryptError = 51,
        AlertProtocolVersion = 70,
        AlertInsufficientSecurity = 71,
        AlertInternalError = 80,
        AlertInappropriateFallback = 86,
        AlertNoRenegotiation = 100,
        AlertMissingExtension = 109,
        AlertUnsupportedExtension = 110,
        AlertUnrecognizedName = 112,
        AlertCertificateRequired = 116
    };

    // socket: not owned, may be null (the logger then has no handshake state).
    CMessage(CSecureSocket* socket, int kind);
    virtual ~CMessage();
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    virtual unsigned char GetContentType() const = 0;
    // The complete message onto out (a handshake message with its 4-byte header).
    virtual bool Write(CStream& out) = 0;

    // out emptied, then Write into it.
    bool Serialize(CByteArray& out);
    int GetKind() const { return kind; }
    const char* GetKindName() const { return GetKindName(kind); }
    // "none", "alert", ... "keyUpdate"; "unknown" outside the table.
    static const char* GetKindName(int kind);

    CSecureSocketLogger logger;
    int kind;
};

// The second base of every handshake message: the header (type, 24-bit length), the body, and
// the transcript entry in the socket's handshake state. Not polymorphic: a message is deleted
// through its CMessage base.
class CSecureSocketMessages::CHandshakeProtocol
{
public:
    // Handshake types.
    enum Type
    {
        TypeHelloRequest = 0,
        TypeClientHello = 1,
        TypeServerHello = 2,
        TypeNewSessionTicket = 4,
        TypeEncryptedExtensions = 8,
        TypeCertificate = 11,
        TypeServerKeyExchange = 12,
        TypeCertificateRequest = 13,
        TypeServerHelloDone = 14,
        TypeCertificateVerify = 15,
        TypeClientKeyExchange = 16,
        TypeFinished = 20,
        TypeKeyUpdate = 24,
        TypeMessageHash = 254,
        // An object without a handshake type: its header write fails.
        TypeNone = 255
    };

    // The longest body ReadMessage takes: room for any certificate chain, and a bound on what
    // a peer can make the reader hold.
    static const unsigned kMaxBodyLength = 256 * 1024;

    // socket: not owned, may be null; the handshake state is the socket's cipher state (none
    // without a socket: nothing then enters a transcript).
    CHandshakeProtocol(CSecureSocket* socket, unsigned type);
    ~CHandshakeProtocol();
    CHandshakeProtocol(const CHandshakeProtocol&) = delete;
    CHandshakeProtocol& operator=(const CHandshakeProtocol&) = delete;

    // The type byte, the body length in 24 bits and the body, then the same into the transcript
    // when the type enters it. False, nothing written, without a type or for a body too long
    // for the header. Each handshake class builds its body and ends its Write with this.
    bool Write(CStream& out);
    // One byte of type, a 24-bit length and the body appended to the transcript; false without
    // a handshake state.
    bool AddToTranscript(unsigned type, const CByteArray& body);
    // Whether messages of the type enter the transcript under the state's version: all but
    // HelloRequest and KeyUpdate; NewSessionTicket only before TLS 1.3, where it comes after
    // the handshake.
    bool EntersTranscript(unsigned type) const;

    // One handshake message from the record layer's handshake bytes into its message object,
    // owned by the caller. Reads the header and body into this object, builds the message of
    // the type with this socket and lets it parse the body; a parsed message then enters the
    // transcript (after its parse, which may itself have changed the transcript). Null when
    // nothing usable was read, with GetAlert naming the alert to answer: decode_error (50) for
    // a short header or body, a body over kMaxBodyLength or a field cut short, unexpected_message
    // (10) for an unknown type, or what the message's parse asked for. A message cut short
    // leaves the stream where it was.
    CMessage* ReadMessage(CStream& in);

    // The alert the last failed read asks the driver to send; 0 after a success.
    int GetAlert() const { return alert; }

    CSecureSocket* socket; // not owned, may be null
    CCipherSpec* cipherSpec;     // the socket's; not owned, null without a socket
    unsigned type;
    CByteArray body; // without the 4-byte header

protected:
    // For a message's Read: records the alert its failure asks for and returns false.
    bool Fail(int alertCode)
    {
        alert = alertCode;
        return false;
    }

    int alert;
};

// An opaque vector of the wire: a CArray of bytes or 16-bit values behind a length prefix of
// 1, 2 or 3 bytes (Max 255, 65535 or 16777215, the largest length in bytes the prefix states).
// A 16-bit vector's prefix counts bytes (two per value).
template <class T, unsigned Max> class CSecureSocketMessages::Array : public CArray<T>
{
public:
    static_assert(sizeof(T) == 1 || sizeof(T) == 2, "wire vectors hold bytes or 16-bit values");
    static_assert(Max > 0 && Max <= 0xFFFFFF, "the prefix is 1, 2 or 3 bytes");
    static const unsigned kPrefixBytes = Max <= 0xFF ? 1 : Max <= 0xFFFF ? 2 : 3;

    Array() {}
    Array(const Array& other) : CArray<T>(other) {}
    // Element for element from a vector of another bound.
    template <unsigned M> Array(const Array<T, M>& other) : CArray<T>(other) {}
    // Byte for byte (byte vectors only).
    Array(const CByteArray& bytes) { Assign(bytes); }
    ~Array() override {}

    Array& operator=(const Array& other)
    {
        CArray<T>::operator=(other);
        return *this;
    }
    template <unsigned M> Array& operator=(const Array<T, M>& other)
    {
        CArray<T>::operator=(other);
        return *this;
    }
    Array& operator=(const CByteArray& bytes)
    {
        Assign(bytes);
        return *this;
    }

    // The bytes out (byte vectors only); true.
    bool ToByteArray(CByteArray& out) const
    {
        static_assert(sizeof(T) == 1, "a byte vector");
        out.count = 0;
        if (this->count)
            out.Append(reinterpret_cast<const unsigned char*>(this->data), this->count);
        return true;
    }

    // The prefix, then that many bytes. False when the data end before either, or for a 16-bit
    // vector whose length is odd; the vector is then empty.
    bool Read(CStream& in)
    {
        this->count = 0;
        unsigned char prefix[3];
        if (!in.ReadBytes(prefix, kPrefixBytes))
            return false;
        unsigned length = 0;
        for (unsigned k = 0; k < kPrefixBytes; ++k)
            length = length << 8 | prefix[k];
        if (length % sizeof(T) != 0 || length > in.Count())
            return false;
        if (length == 0)
            return true;
        const unsigned n = length / unsigned(sizeof(T));
        this->Grow(n);
        if constexpr (sizeof(T) == 1)
        {
            if (!in.ReadBytes(this->data, n))
                return false;
            this->count = n;
            return true;
        }
        for (unsigned k = 0; k < n; ++k)
        {
            unsigned short value = 0;
            if (!in.ReadWord16(value))
            {
                this->count = 0;
                return false;
            }
            this->data[k] = T(value);
            this->count = k + 1;
        }
        return true;
    }

    // The prefix, then the elements. False, nothing written, when the length in bytes is
    // above Max.
    bool Write(CStream& out) const
    {
        const unsigned long long length = (unsigned long long)this->count * sizeof(T);
        if (length > Max)
            return false;
        for (unsigned k = kPrefixBytes; k-- > 0;)
            out.WriteByte((unsigned char)(length >> (8 * k)));
        if constexpr (sizeof(T) == 1)
            return this->count == 0 || out.WriteBytes(reinterpret_cast<const char*>(this->data), this->count);
        for (unsigned k = 0; k < this->count; ++k)
            out.WriteWord16(unsigned(this->data[k]) & 0xFFFF);
        return true;
    }

    void Clear() { this->count = 0; }
    bool IsEmpty() const { return this->count == 0; }

private:
    void Assign(const CByteArray& bytes)
    {
        static_assert(sizeof(T) == 1, "a byte vector");
        this->count = 0;
        if (bytes.count)
            this->Append(reinterpret_cast<const T*>(bytes.data), bytes.count);
    }
};

// The hello Random: the sender's clock in seconds since 1970 and 28 random bytes, 32 on the wire.
struct CSecureSocketMessages::SHelloRandom
{
    SHelloRandom() : gmtUnixTime(0) {}

    // The current UTC time and 28 bytes of the secure random source.
    void Generate();
    // The 32 bytes; false when they are not all there.
    bool Read(CStream& in);
    // False, nothing written, unless randomBytes holds 28 bytes.
    bool Write(CStream& out) const;
    void ToBytes(CByteArray& out) const;
    // From the 32-byte form; false for any other length.
    bool FromBytes(const CByteArray& bytes);

    std::uint32_t gmtUnixTime;
    CByteArray randomBytes;
};

// KeyUpdate (TLS 1.3): whether the peer is to update its sending keys too. Never in the
// transcript.
class CSecureSocketMessages::CKeyUpdate : public CSecureSocketMessages::CMessage,
                                          public CSecureSocketMessages::CHandshakeProtocol
{
public:
    enum
    {
        UpdateNotRequested = 0,
        UpdateRequested = 1
    };

    CKeyUpdate(CSecureSocket* socket, unsigned char requestUpdate = UpdateNotRequested);

    unsigned char GetContentType() const override { return ContentHandshake; }
    bool Write(CStream& out) override;
    // One byte, 0 or 1: illegal_parameter (47) for another value, decode_error for another length.
    bool Read(CStream& in);

    unsigned char requestUpdate;
};
