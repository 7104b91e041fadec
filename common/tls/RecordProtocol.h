#pragma once
// The record layer of a secure socket: one record read off the connection (its protection
// removed, its plaintext kept as the socket's message stream, the next message built from it),
// or one message framed, protected and queued or sent. Handshake messages may span and share
// records; partial records go back to the socket's raw ring. A record protocol object lives for
// one read or one write on the thread that makes it. And the alert message.

#include "common/tls/CMessage.h"

class CSecureSocketMessages::CAlertMessage : public CSecureSocketMessages::CMessage
{
public:
    CAlertMessage(CSecureSocket* socket, int level = 2, int description = 110);

    unsigned char GetContentType() const override { return ContentAlert; }
    bool Write(CStream& out) override;
    // Level and description; false when fewer than two bytes remain.
    bool Read(CStream& in);

    int level;
    int description;
};

class CSecureSocketMessages::CRecordProtocol
{
public:
    // The largest plaintext of a record, and what protection may add to it (RFC 8446 section
    // 5.2, RFC 5246 section 6.2.3).
    static const unsigned kMaxPlaintext = 16384;
    static const unsigned kMaxExpansion = 2048;
    static const unsigned kMaxExpansion13 = 256;

    // socket: not owned, not null.
    explicit CRecordProtocol(CSecureSocket* socket);
    virtual ~CRecordProtocol();
    CRecordProtocol(const CRecordProtocol&) = delete;
    CRecordProtocol& operator=(const CRecordProtocol&) = delete;

    // The next message, owned by the caller; null when none is complete (the socket's read
    // alert then says whether the connection is to end, and with which alert).
    CMessage* Read();
    // body as records of contentType (several when it is longer than a record holds),
    // protected once the writer has keys; queued, or with transmit sent with what was queued.
    bool WriteRecord(int contentType, bool transmit);
    // Exactly n bytes into out, from the raw ring first, then from the connection; false when
    // fewer came (out holds those).
    bool Receive(CByteArray& out, unsigned n);
    // Appends the bytes to the socket's transmit stream; with send, sends all of it at once.
    bool Transmit(const CByteArray& bytes, bool send);
    // Puts the bytes in front of what the raw ring holds.
    void PushBack(const CByteArray& bytes);
    // The message serialised into body, then WriteRecord with its content type.
    bool SendMessage(CMessage* message, bool transmit);

    int length;
    CSecureSocket* socket; // not owned
    CCipherSpec* cipherSpec;     // the socket's
    CSecureSocketLogger logger;
    int version;
    CByteArray body;

private:
    // One record into the message stream; false when none (or not all of it) came, or it was
    // refused (the read alert set).
    bool ReadRecord();
    // The next message of the message stream; null when none (more is needed when the
    // stream holds the start of a handshake message).
    CMessage* Parse(bool& needMore);
    bool Refuse(int alert, const CString& text);
    bool Dumps() const;
};
