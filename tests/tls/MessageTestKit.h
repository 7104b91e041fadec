#pragma once
// What the message tests share: the kind name of each handshake type, where a hello's extension
// block starts, and the recorded openssl messages of tests/tls/data.

#include "common/base/CByteArray.h"
#include "tests/tls/TlsTestKit.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline const char* KindNameOf(unsigned type)
{
    switch (type)
    {
    case 0:
        return "helloRequest";
    case 1:
        return "clientHello";
    case 2:
        return "serverHello";
    case 4:
        return "sessionTicket";
    case 8:
        return "encryptedExtensions";
    case 11:
        return "certificate";
    case 12:
        return "serverKeyExchange";
    case 13:
        return "certRequest";
    case 14:
        return "serverHelloDone";
    case 15:
        return "certVerify";
    case 16:
        return "clientKeyExchange";
    case 20:
        return "finished";
    default:
        return "?";
    }
}

// Where a hello's extension block starts in its body: past version, random, session id, the
// suites and compression methods (ClientHello) or the one suite and method (ServerHello); 0 for
// EncryptedExtensions, whose body is the block; the body's length when the hello has none.
inline unsigned ExtensionOffset(unsigned type, const CByteArray& body)
{
    if (type == 8)
        return 0;
    unsigned at = 2 + 32;
    if (at >= body.count)
        return body.count;
    at += 1 + body.data[at];
    if (type == 1 && at + 1 < body.count)
    {
        at += 2 + (unsigned(body.data[at]) << 8 | body.data[at + 1]);
        if (at < body.count)
            at += 1 + body.data[at];
    }
    else
        at += 3;
    return at < body.count ? at : body.count;
}

// One recorded message: the version code of its handshake, whether the client sent it, its name
// and its bytes (type, 24-bit length, body).
struct SRecordedMessage
{
    int version;
    bool fromClient;
    std::string name;
    CByteArray bytes;
};

inline std::vector<SRecordedMessage> RecordedMessages()
{
    std::vector<SRecordedMessage> messages;
    std::ifstream in(LW_TEST_DATA_DIR "/openssl-handshake-messages.txt");
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        SRecordedMessage m;
        std::string sender, hex;
        if (words >> m.version >> sender >> m.name >> hex)
        {
            m.fromClient = sender == "c";
            m.bytes = Hex(hex);
            messages.push_back(m);
        }
    }
    return messages;
}
