#pragma once
// A recorded handshake read again by the message classes: each message on the side that
// receives it (the client's messages on a server socket, the server's on a client socket),
// in the state the messages before it left there, as the handshake drivers would keep it.
// Where a recording cannot give what a side knew (its own ClientHello's offer, its key
// share's group, the server's ECDHE key, the Finished keys) the replay takes it from the
// messages and the key log.

#include "common/crypto/HashFactory.h"
#include "tests/tls/TlsMessageTestKit.h"

#include <map>
#include <memory>
#include <string>

struct SReplayMessage
{
    bool fromClient;
    CByteArray bytes; // type, 24-bit length, body
};

class CHandshakeReplay
{
public:
    // server: the server's credentials (its key chooses the scheme and recovers an RSA
    // premaster), null for a P-256 stand-in; client: the client's, for a certificate request.
    // secrets: the key log (CLIENT_RANDOM, *_HANDSHAKE_TRAFFIC_SECRET), may be empty.
    explicit CHandshakeReplay(CSecureSocketCredentials* serverCredentials = nullptr,
                              CSecureSocketCredentials* clientCredentials = nullptr,
                              const std::map<std::string, CByteArray>& secrets = {})
        : m_standIn(serverCredentials ? nullptr : Credentials(Identity("ec:P-256"))),
          client(clientCredentials, true),
          server(serverCredentials ? serverCredentials : m_standIn.get(), false), m_secrets(secrets)
    {
        client.cipherSpec.InitCiphers(1, clientCredentials);
        server.cipherSpec.InitCiphers(0, serverCredentials ? serverCredentials : m_standIn.get());
    }

    CTestSocket& Receiver(bool fromClient) { return fromClient ? server : client; }

    // Reads the message that starts at the stream's position where it is received, in the state
    // the messages before it left; null with the alert when it is refused. The state of both
    // sides follows a message that was read.
    std::unique_ptr<M::CMessage> ReadFrom(bool fromClient, CStream& in, int* alert = nullptr)
    {
        CTestSocket& receiver = Receiver(fromClient);
        CByteArray whole;
        const CByteArray* buffer = in.GetByteArray();
        const unsigned at = in.GetPosition();
        if (buffer && at < buffer->count)
            whole = CByteArray(buffer->data + at, buffer->count - at);
        const unsigned type = whole.count ? whole.data[0] : 0;
        SetTranscript(receiver, transcript);
        if (type == 2 && !fromClient)
            BeforeServerHello(whole);
        if (type == 20)
            FinishedKeys(receiver);
        M::CHandshakeProtocol reader(&receiver, M::CHandshakeProtocol::TypeNone);
        std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
        if (alert)
            *alert = reader.GetAlert();
        if (!message)
            return message;
        const CByteArray bytes = Handshake(type, reader.body);
        if (message->GetKind() == M::CMessage::KindHelloRetryRequest)
            transcript = receiver.cipherSpec.handshakeMessages.toByteArray();
        else if (type == 1)
        {
            if (helloCount++ == 0)
                transcript.count = 0;
            transcript.Append(bytes, 0);
        }
        else if (type != 0 && (type != 4 || receiver.cipherSpec.version.value < 5))
            transcript.Append(bytes, 0);
        After(type, *message);
        return message;
    }

    std::unique_ptr<M::CMessage> Read(const SReplayMessage& m, int* alert = nullptr)
    {
        CStream in(m.bytes, 0);
        return ReadFrom(m.fromClient, in, alert);
    }

    // The canonical transcript at this point.
    CByteArray transcript;
    unsigned helloCount = 0;

private:
    std::unique_ptr<CSecureSocketCredentials> m_standIn;

public:
    CTestSocket client, server;

private:
    static void SetTranscript(CSecureSocket& socket, const CByteArray& bytes)
    {
        socket.cipherSpec.handshakeMessages.Clear();
        socket.cipherSpec.handshakeMessages.WriteBytes(bytes);
    }

    // What the client's own ClientHello left in its state.
    void AfterClientHello(const M::CClientHello& hello)
    {
        M::CCipherSpec& s = client.cipherSpec;
        int offered = hello.version.value; // the server's reading: 5 with supported_versions 0x0304
        s.version = offered;
        s.helloOffer.version = offered;
        s.cipherSuites.suites.count = 0;
        s.cipherSuites.suites.Append(hello.cipherSuites, 0);
        s.sessionId.count = 0;
        hello.sessionId.ToByteArray(s.sessionId);
        hello.random.ToBytes(s.clientRandom);
        CByteArray shares;
        if (hello.extensions.Get(41, shares, false))
            s.sessionResumption = true;
        if (!hello.extensions.Get(51, shares, false) || shares.count < 4)
            return;
        const int group = int(shares.data[2]) << 8 | shares.data[3];
        const int curve = M::CKeyShareParameters::NamedGroup::GroupToCurve(group);
        // The first hello's share, or a retry's, which the retry request made already.
        if (curve && (!s.clientKeyShare.IsValid() || s.clientKeyShare.GetAlgorithmId() != curve))
            s.clientKeyShare.GenerateECC(curve);
    }

    // A resumed session's suite is the ticket's, which the ServerHello names.
    void BeforeServerHello(const CByteArray& bytes)
    {
        if (!client.cipherSpec.sessionResumption || bytes.count < 39)
            return;
        const unsigned at = 4 + 2 + 32 + 1 + bytes.data[4 + 34];
        if (at + 2 <= bytes.count)
            client.cipherSpec.cipherSuite = int(unsigned(bytes.data[at]) << 8 | bytes.data[at + 1]);
    }

    void FinishedKeys(CSecureSocket& socket)
    {
        M::CCipherSpec& s = socket.cipherSpec;
        if (s.version.value == 5 && m_secrets.count("SERVER_HANDSHAKE_TRAFFIC_SECRET"))
        {
            const unsigned hashId = unsigned(s.GetSuiteHashId());
            M::CHKDF hkdf("tls13");
            hkdf.SetHash(CreateHashFunction(hashId));
            const unsigned digest = hashId == 103 ? 48 : 32;
            hkdf.ExpandLabel(m_secrets.at("SERVER_HANDSHAKE_TRAFFIC_SECRET"), CByteArray(), false, "finished",
                             digest, s.serverFinishedKey);
            hkdf.ExpandLabel(m_secrets.at("CLIENT_HANDSHAKE_TRAFFIC_SECRET"), CByteArray(), false, "finished",
                             digest, s.clientFinishedKey);
        }
        if (s.version.value < 5 && m_secrets.count("CLIENT_RANDOM"))
            s.masterSecret = m_secrets.at("CLIENT_RANDOM");
    }

    void After(unsigned type, M::CMessage& message)
    {
        if (type == 1)
            AfterClientHello(static_cast<M::CClientHello&>(message));
        if (type == 2 && message.GetKind() == M::CMessage::KindServerHello)
        {
            // What the server's own ServerHello left in its state.
            M::CCipherSpec& s = server.cipherSpec;
            s.version = client.cipherSpec.version.value;
            s.SetCipherSuite(client.cipherSpec.GetCipherSuite());
            s.serverRandom = client.cipherSpec.serverRandom;
            s.sessionId = client.cipherSpec.sessionId;
        }
        if (type == 12)
        {
            // The server's ECDHE key, as far as its reading of the client's answer needs it.
            const M::CServerKeyExchange& exchange = static_cast<M::CServerKeyExchange&>(message);
            server.cipherSpec.serverKeyShare.Import(
                M::CKeyShareParameters::NamedGroup::GroupToCurve(exchange.namedGroup), exchange.publicPoint);
        }
    }

    std::map<std::string, CByteArray> m_secrets;
};
