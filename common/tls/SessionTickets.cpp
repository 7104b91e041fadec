/*
 * Seals resumption secrets into self-contained tickets under one random key per process, and opens
 * them again. MakeTicketKey has to run first; until then EncryptTicket and DecryptTicket fail.
 * Both copy the process key, hand the work to SealTicket or OpenTicket, and wipe the copy.
 * IssueSessionTickets draws a nonce for each ticket, seals it with the handshake's suite and
 * resumption secret, and writes the message as encrypted handshake data. The socket's methods at
 * the end forward to these free functions.
 */
#include "common/tls/SessionTickets.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CRandom.h"
#include "common/crypto/SecureMemory.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/FinishedMessages.h"
#include "common/tls/MessageKit.h"

#include <atomic>
#include <mutex>

using namespace TlsMessageKit;

namespace
{
const unsigned kKeyLength = 32;
const unsigned kSealNonceLength = 12;
const unsigned kTagLength = 16;
const char kCheckLine[] = "VALID\n";
const unsigned kCheckLineLength = 6;

// Wiped when the process ends.
struct STicketKey
{
    ~STicketKey() { SecureZero(bytes, kKeyLength); }
    unsigned char bytes[kKeyLength] = {};
    // Stored with release order after the bytes are filled, so a thread that loads true with
    // acquire order also sees the whole key.
    std::atomic<bool> made{false};
    std::once_flag once;
};

STicketKey& Key()
{
    static STicketKey key;
    return key;
}

// The suites whose hash the ticket's PSK derivation can take.
bool TicketSuite(unsigned suite)
{
    // Asked only when a ticket is opened; sealing takes the suite as given.
    static const unsigned suites[] = {0x009C, 0x009D, 0x1301, 0x1302, 0x1304, 0x1305,
                                      0xC024, 0xC028, 0xC02B, 0xC02C, 0xC02F, 0xC030};
    for (unsigned s : suites)
        if (s == suite)
            return true;
    return false;
}

void Put32(CByteArray& out, unsigned value)
{
    // The high half goes first: a length of 48 is written as the halves 0 and 48.
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// n bytes into out; an empty field reads nothing (ReadBytes would take everything for 0).
bool ReadField(CStream& in, unsigned n, CByteArray& out)
{
    out.count = 0;
    // The length is compared with what is left before reading, so an oversized length field fails
    // here.
    return n == 0 || (n <= in.Count() && in.ReadBytes(out, n));
}

// Seals or opens under the key.
bool RunGcm(bool seal, const CByteArray& key, const CByteArray& iv, const CByteArray& in, CByteArray& out,
            CByteArray& tag)
{
    // ProcessKey gives an empty array while no key is made, and that fails here too.
    if (key.count != kKeyLength)
        return false;
    CAeadCipher aead(new CCipherAES());
    aead.SetKey(key);
    aead.SetIV(iv);
    aead.SetAAD(CByteArray());
    out.count = 0;
    const bool ok = seal ? aead.Encrypt(in, out) : aead.Decrypt(in, out);
    // GetTag gives the computed tag in both directions. When opening, out is unverified until the
    // caller has matched this tag with the received one.
    return ok && aead.GetTag(tag);
}

// The process's ticket key as an array, wiped by the caller; empty while there is none.
CByteArray ProcessKey()
{
    return Key().made.load(std::memory_order_acquire) ? CByteArray(Key().bytes, kKeyLength) : CByteArray();
}
} // namespace

void MakeTicketKey()
{
    STicketKey& key = Key();
    // Concurrent callers wait until the first has finished, and later calls do nothing. The key
    // therefore stays the same for the life of the process, which keeps earlier tickets openable.
    std::call_once(key.once,
                   [&key]
                   {
                       CRandom::GetRandom(key.bytes, kKeyLength);
                       key.made.store(true, std::memory_order_release);
                   });
}

bool HasTicketKey()
{
    return Key().made.load(std::memory_order_acquire);
}

bool EncryptTicket(unsigned short cipherSuite, const CByteArray& nonce, const CByteArray& secret,
                   CByteArray& ticket)
{
    ticket.count = 0;
    if (!HasTicketKey())
    {
        LogGlobalError(CString("No ticket encryption key"));
        return false;
    }
    CByteArray key = ProcessKey();
    const bool ok = SealTicket(key, cipherSuite, nonce, secret, ticket);
    // The copy is wiped whether or not sealing worked.
    SecureZero(key);
    return ok;
}

bool DecryptTicket(const CByteArray& ticket, unsigned short& cipherSuite, CByteArray& nonce,
                   CByteArray& secret)
{
    CLogger scope("DecryptTicket");
    cipherSuite = 0;
    nonce.count = 0;
    secret.count = 0;
    if (!HasTicketKey())
        return scope.Return(false, CString("No ticket encryption key"));
    CByteArray key = ProcessKey();
    const bool ok = OpenTicket(key, ticket, cipherSuite, nonce, secret);
    SecureZero(key);
    return scope.Return(ok);
}

bool SealTicket(const CByteArray& key, unsigned short cipherSuite, const CByteArray& nonce,
                const CByteArray& secret, CByteArray& ticket)
{
    ticket.count = 0;
    CByteArray plain;
    // Plaintext order: suite (2), nonce length (4), nonce, secret length (4), secret, check line
    // (6). An 8-byte nonce and a 48-byte secret give 72 bytes, so the ticket is 12 + 72 + 16 = 100
    // bytes. OpenTicket reads the same order, so both must change together.
    Put16(plain, cipherSuite);
    Put32(plain, nonce.count);
    plain.Append(nonce, 0);
    Put32(plain, secret.count);
    plain.Append(secret, 0);
    plain.Append(reinterpret_cast<const unsigned char*>(kCheckLine), kCheckLineLength);

    CByteArray iv, sealed, tag;
    // GCM must not see the same nonce twice under one key, and every ticket of the process shares
    // the key, so each gets a new random one.
    iv.Random(kSealNonceLength, false);
    const bool ok = RunGcm(true, key, iv, plain, sealed, tag) && tag.count == kTagLength;
    SecureZero(plain);
    if (!ok)
        return false;
    ticket.Append(iv, 0);
    ticket.Append(sealed, 0);
    ticket.Append(tag, 0);
    return true;
}

bool OpenTicket(const CByteArray& key, const CByteArray& ticket, unsigned short& cipherSuite,
                CByteArray& nonce, CByteArray& secret)
{
    cipherSuite = 0;
    nonce.count = 0;
    secret.count = 0;
    // The smallest plaintext: suite, two lengths of empty fields and the check line.
    const unsigned smallest = 2 + 4 + 4 + kCheckLineLength;
    // At least 12 + 16 + 16 = 44 bytes. This also keeps the subtraction that finds the sealed
    // length from wrapping below zero.
    if (ticket.count < kSealNonceLength + smallest + kTagLength)
        return false;

    const CByteArray iv(ticket.data, kSealNonceLength);
    const CByteArray sealed(ticket.data + kSealNonceLength, ticket.count - kSealNonceLength - kTagLength);
    const CByteArray received(ticket.data + ticket.count - kTagLength, kTagLength);
    CByteArray plain, tag;
    // The computed tag is compared with the received one before any field is parsed. Decryption
    // has already filled plain by then, so the failure path wipes it.
    if (!RunGcm(false, key, iv, sealed, plain, tag) || !ConstantTimeEquals(tag, received))
    {
        SecureZero(plain);
        return false;
    }

    CByteStream in(plain);
    unsigned short suite = 0;
    unsigned nonceLength = 0, secretLength = 0;
    CByteArray line;
    // The reads stop at the first failure. AtEnd rejects bytes after the check line, so the two
    // lengths must account for the whole plaintext.
    bool ok = in.ReadWord16(suite) && TicketSuite(suite) && in.ReadWord32(nonceLength) &&
              ReadField(in, nonceLength, nonce) && in.ReadWord32(secretLength) &&
              ReadField(in, secretLength, secret) && in.ReadBytes(line, kCheckLineLength) && in.AtEnd() &&
              line == CByteArray(kCheckLine, kCheckLineLength);
    SecureZero(plain);
    if (!ok)
    {
        // The secret may already have been read when a later field fails, so it is wiped before
        // its count is cleared.
        SecureZero(secret);
        secret.count = 0;
        nonce.count = 0;
        return false;
    }
    // Set only after everything has passed; on failure the caller keeps the 0 from the start.
    cipherSuite = suite;
    return true;
}

int IssueSessionTickets(CSecureSocket& socket)
{
    CSecureSocketMessages::CCipherSpec& cipherSpec = socket.GetCipherSpec();
    CByteArray secret = cipherSpec.GetResumptionMasterSecret();
    int sent = 0;
    for (int k = 0; k < kTicketsPerHandshake; ++k)
    {
        CByteArray nonce, ticket;
        nonce.Random(kTicketNonceLength, false);
        // One ticket that fails to seal does not stop the loop, so the result may be less than
        // kTicketsPerHandshake.
        if (!EncryptTicket((unsigned short)cipherSpec.GetCipherSuite(), nonce, secret, ticket))
            continue;
        CSecureSocketMessages::CSessionTicket message(&socket);
        // The client needs this nonce to derive the same PSK that the server later derives from
        // the copy inside the ticket.
        message.ticketNonce = nonce;
        message.ticket = ticket;
        CByteArray bytes;
        bool ok = message.Serialize(bytes);
        if (ok)
        {
            // In TLS 1.3 messages after the handshake travel as encrypted records whose outer type
            // is application data; the inner type marks this one as handshake.
            CSecureSocketMessages::CApplicationData wrapper(
                &socket, bytes, CSecureSocketMessages::CMessage::ContentHandshake);
            ok = socket.WRITE_MSG(wrapper, true);
        }
        if (ok)
            ++sent;
        else
            socket.logger.LogError(CString("Failed to send resumption ticket"));
    }
    SecureZero(secret);
    return sent;
}

// ---- the secure socket's server side ----

void CSecureSocket::MakeTicketKey()
{
    ::MakeTicketKey();
}

bool CSecureSocket::EncryptTicket(unsigned short cipherSuite, const CByteArray& nonce,
                                  const CByteArray& secret, CByteArray& ticket)
{
    // The leading :: selects the free function; without it the method would call itself without
    // end.
    return ::EncryptTicket(cipherSuite, nonce, secret, ticket);
}

bool CSecureSocket::DecryptTicket(const CByteArray& ticket, unsigned short& cipherSuite, CByteArray& nonce,
                                  CByteArray& secret)
{
    return ::DecryptTicket(ticket, cipherSuite, nonce, secret);
}

void CSecureSocket::SendSessionTickets()
{
    // The count is dropped, so a handshake does not fail for lack of tickets.
    IssueSessionTickets(*this);
}
