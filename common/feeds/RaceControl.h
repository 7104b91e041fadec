#pragma once
// Who may change the live race over the network. Reading stays open to everyone; queueing
// commands and events, replacing run types or the race state needs control rights. The
// decision is one function of the request (peer, headers, method), the session's login and
// the installation's control key. Process-wide state (the failed checks per peer, the refusal
// log pacing and the seams) is locked; any thread may call. Built into lw_feeds.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/web/CHttpProtocol.h"

#include <mutex>

// The installation's shared control key, held as its SHA-256 digest only. Empty by default:
// then no key matches and no session can log in.
class CControlKey
{
public:
    static constexpr int kMinLength = 12;

    // A key shorter than kMinLength counts as empty, with one warning line.
    void Set(const CString& key);
    bool IsSet();
    // The digest of the key in force; empty when none is set.
    CByteArray Digest();
    // True when a key is set and the presented one equals it; compared on digests in
    // constant time.
    bool Matches(const CString& presented);

    static CByteArray DigestOf(const CString& key);

private:
    std::mutex lock;
    CByteArray digest; // under lock
};

// What the request brings, read by the server before the page sees the request.
struct SControlRequest
{
    CString peer;       // dotted address of the connection's peer
    CString method;     // lower case
    bool webSocket = false; // an upgrade request, or a frame of the connection it upgraded
    bool hasAuthorization = false;
    CString authorization;
    bool hasOrigin = false;
    CString origin;
    bool hasReferer = false;
    CString referer;
    CString host;       // the "host" header
};

enum class EKeyCheck
{
    None,    // no Bearer key presented (or not checked)
    Matched,
    Failed,  // a wrong key, or any key from a peer refused for now
};

// The request's half of the decision; the session's half is its login, read when asked.
struct SControlGrant
{
    bool told = false;            // set by a server that applies the rule
    CString peer;
    EKeyCheck key = EKeyCheck::None;
    bool loopback = false;        // an upgrade from the timing PC itself without Origin
    bool sessionMayGrant = false; // a WebSocket or a same-origin POST: a login counts
    bool post = false;            // only a POST may log in
};

namespace racecontrol
{
// The request's half, without side effects.
SControlGrant AssessRequest(const SControlRequest& request, CControlKey& key);
// The whole decision for a request whose session is (or is not) logged in with the key.
bool HasControl(const SControlGrant& grant, bool sessionLoggedIn);
bool DecideControl(const SControlRequest& request, bool sessionLoggedIn, CControlKey& key);

// AssessRequest with the failure rule: a peer with too many failed checks is refused without
// a check, and a failed check is counted and logged. The caller answers a grant whose key
// check failed after FailureDelayMs.
SControlGrant CheckRequest(const SControlRequest& request, CControlKey& key);
// A login's key check with the same rule; true when the key matched.
bool CheckLogin(const CString& peer, const CString& key, CControlKey& controlKey, bool& failed);

// What a request's headers bring to the rule. The Authorization header is then removed, so that
// no "HEADER.authorization" variable, dump or log line of the page shows the key.
SControlRequest ReadRequest(const CString& peer, const CString& method, bool webSocket,
                            CHttpProtocol::CHeaderMap& headers);

// "Bearer <key>" of an Authorization value; false for any other scheme.
bool BearerKey(const CString& authorization, CString& key);
bool IsLoopback(const CString& peer);
// The Origin or Referer names the Host the request was sent to.
bool NamesOwnHost(const CString& originOrReferer, const CString& host);

// Logs "Remote control refused: % from %", at most once a second per peer.
void LogRefusal(const char* builtin, const CString& peer);

// The answer to a request whose Bearer key failed carries this header with kKeyRefused, so
// that a display or slave can tell its user that it follows read-only.
constexpr const char* kKeyAnswerHeader = "x-control-key";
constexpr const char* kKeyRefused = "refused";

constexpr unsigned kMaxFailures = 10;
constexpr long long kFailureWindowMs = 60000;
constexpr long long kBlockMs = 60000;
unsigned FailureDelayMs();
bool IsBlocked(const CString& peer);

// ---- Seams for tests ----
typedef long long (*Clock)(); // milliseconds
// Null restores the steady clock.
void SetClock(Clock clock);
void SetFailureDelayMs(unsigned ms);
// Off: a client on 127.0.0.1 is taken for a remote one.
void SetLoopbackRule(bool on);
// Forgets every peer's failures, blocks and log times.
void ResetPeers();
} // namespace racecontrol
