#pragma once
// The server's TLS 1.3 session tickets: the process-wide ticket key, the sealing and opening of
// tickets under it, and the two NewSessionTicket messages after a handshake. A ticket is the
// suite, the ticket nonce and the resumption master secret, sealed with AES-256-GCM; it holds
// no time and opens only in the process that sealed it. Any thread may seal and open.

#include "common/base/CByteArray.h"

class CSecureSocket;

// Fills the ticket key from the secure random source, once per process: the first server
// socket calls it, and any number of them may call it at the same time.
void MakeTicketKey();
bool HasTicketKey();

// The ticket of the suite, the nonce and the secret: a fresh 12-byte random nonce, the
// ciphertext of the plaintext and the 16-byte tag. False (ticket empty) without a ticket key.
bool EncryptTicket(unsigned short cipherSuite, const CByteArray& nonce, const CByteArray& secret,
                   CByteArray& ticket);
// Opens a ticket EncryptTicket made in this process: true only when the tag verifies, the suite
// is one with a hash for the ticket's PSK and every field is there up to the check line. The out
// values are empty on false. "No ticket encryption key" without a key.
bool DecryptTicket(const CByteArray& ticket, unsigned short& cipherSuite, CByteArray& nonce,
                   CByteArray& secret);

// The same under a key of the caller's (32 bytes), for the key's own users and checks.
bool SealTicket(const CByteArray& key, unsigned short cipherSuite, const CByteArray& nonce,
                const CByteArray& secret, CByteArray& ticket);
bool OpenTicket(const CByteArray& key, const CByteArray& ticket, unsigned short& cipherSuite,
                CByteArray& nonce, CByteArray& secret);

// The tickets a completed TLS 1.3 handshake ends with.
const int kTicketsPerHandshake = 2;
const unsigned kTicketNonceLength = 8;

// Writes kTicketsPerHandshake NewSessionTickets on the socket, each with a new random nonce and
// the ticket of the handshake's suite and resumption master secret, wrapped as handshake data
// (inner type 22) and sent at once. A ticket that cannot be sealed is not sent; one that cannot
// be written logs "Failed to send resumption ticket". The number sent.
int IssueSessionTickets(CSecureSocket& socket);
