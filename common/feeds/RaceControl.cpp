// The control rule of the race server. Built into lw_feeds.
#include "common/feeds/RaceControl.h"

#include "common/base/CLogger.h"
#include "common/crypto/CHashSHA.h"
#include "common/crypto/SecureMemory.h"

#include <atomic>
#include <chrono>
#include <map>
#include <string>

// ---- The key ----

CByteArray CControlKey::DigestOf(const CString& key)
{
    // Set and Matches both come through here, so a stored and a presented key are turned into
    // bytes in the same way.
    CHashSHA256 sha256;
    return sha256.Compute(key.toByteArray(0));
}

void CControlKey::Set(const CString& key)
{
    // Stays empty for an empty or too short key. Storing it then removes the key that was set
    // before, so no key matches from then on.
    CByteArray value;
    if (key.Length() >= kMinLength)
        value = DigestOf(key);
    else if (key.IsNotEmpty())
        LogGlobalLine(CString("Warning: remote control key shorter than % characters; no key is set").Arg(kMinLength));
    std::lock_guard<std::mutex> hold(lock);
    digest = value;
}

bool CControlKey::IsSet()
{
    std::lock_guard<std::mutex> hold(lock);
    return digest.count != 0;
}

CByteArray CControlKey::Digest()
{
    // The lock is held only while the result is made, so Matches can hash and compare without
    // holding up Set.
    std::lock_guard<std::mutex> hold(lock);
    return digest;
}

bool CControlKey::Matches(const CString& presented)
{
    const CByteArray wanted = Digest();
    // Without a key nothing matches, not even an empty text.
    if (wanted.count == 0)
        return false;
    // Digests have one length whatever was presented, so the comparison does not depend on the
    // length of the key.
    return ConstantTimeEquals(DigestOf(presented), wanted);
}

namespace racecontrol
{
namespace
{
long long SteadyNow()
{
    // The steady clock does not follow changes of the system time, so setting the computer's clock
    // neither shortens nor extends a block.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<Clock> g_clock{&SteadyNow};
std::atomic<unsigned> g_failureDelayMs{1000};
std::atomic<bool> g_loopbackRule{true};

long long Now() { return g_clock.load()(); }

struct SPeer
{
    long long failures[kMaxFailures] = {}; // the last failed checks, a ring
    unsigned failureCount = 0;             // in the ring, at most kMaxFailures
    unsigned next = 0;
    long long blockedUntil = 0;
    // Far enough below zero that the first refusal is logged even if the clock in use starts at 0.
    long long lastRefusalLog = -1000000;
    long long lastSeen = 0;
};

// A flood of peers cannot grow the table past this: peers quiet for longer than the block go
// first, then the table is emptied.
constexpr size_t kMaxPeers = 4096;

// Guards the table and every entry in it. It is not recursive, so IsBlocked, RecordFailure and
// LogRefusal must not be called while it is held.
std::mutex g_peersLock;
std::map<std::string, SPeer>& Peers()
{
    // Built on first use, so it does not depend on the order in which global objects are set up.
    static std::map<std::string, SPeer> peers;
    return peers;
}

// Under g_peersLock.
SPeer& PeerLocked(const CString& peer, long long now)
{
    // Finds the peer's entry or makes one. The reference is good only while the lock is held,
    // because a later call may erase the entry.
    std::map<std::string, SPeer>& peers = Peers();
    const std::string name(peer.c_str());
    auto found = peers.find(name);
    if (found == peers.end())
    {
        if (peers.size() >= kMaxPeers)
        {
            // An entry goes only when it has been quiet for longer than the block time and its own
            // block is over. erase returns the next position, so the loop steps on by itself only
            // when it keeps an entry.
            for (auto it = peers.begin(); it != peers.end();)
                it = now - it->second.lastSeen > kBlockMs && it->second.blockedUntil <= now ? peers.erase(it) : ++it;
            if (peers.size() >= kMaxPeers)
                peers.clear();
        }
        // Added after the clearing, so the new entry is not removed with the old ones.
        found = peers.emplace(name, SPeer()).first;
    }
    // Set for new entries too; left at 0, a new one would look long quiet at the next clearing.
    found->second.lastSeen = now;
    return found->second;
}

bool BlockedLocked(SPeer& peer, long long now)
{
    // The end is exclusive: with blockedUntil at 61000 the peer is blocked at 60999 and free at
    // 61000.
    return peer.blockedUntil > now;
}

void RecordFailure(const CString& peerName)
{
    const long long now = Now();
    // Carries the outcome out of the locked part, so that the log is written without holding up
    // other peers' checks.
    bool blockedNow = false;
    {
        std::lock_guard<std::mutex> hold(g_peersLock);
        SPeer& peer = PeerLocked(peerName, now);
        peer.failures[peer.next] = now;
        peer.next = (peer.next + 1) % kMaxFailures;
        if (peer.failureCount < kMaxFailures)
            ++peer.failureCount;
        // The oldest of the last kMaxFailures is where the ring writes next.
        if (peer.failureCount == kMaxFailures && now - peer.failures[peer.next] < kFailureWindowMs)
        {
            peer.blockedUntil = now + kBlockMs;
            // The count starts again, so after the block it takes kMaxFailures new failures to
            // cause another. Old times left in the ring do no harm, as the ring is judged only
            // when the count is full.
            peer.failureCount = 0;
            peer.next = 0;
            blockedNow = true;
        }
    }
    LogGlobalError(CString("Remote control key check failed from %").Arg(peerName));
    if (blockedNow)
        LogGlobalError(CString("Remote control checks from % refused for a minute after % failures")
                           .Arg(peerName)
                           .Arg(kMaxFailures));
}

// "scheme://host[:port]..." split into lower-case scheme and host and a port (the scheme's
// default when none is given).
bool SplitOrigin(const CString& text, CString& scheme, CString& host, unsigned& port)
{
    // Refuses a text without "://", such as the origin "null", and one with nothing before it.
    const int at = text.Find(CString("://"), 0);
    if (at <= 0)
        return false;
    scheme = text.Left(at).toLower();
    CString authority = text.Mid(at + 3);
    for (const char stop : {'/', '?', '#'})
    {
        const int cut = authority.Find(stop);
        if (cut >= 0)
            authority = authority.Left(cut);
    }
    // A user part would let "http://own.host@elsewhere" pass for its own host.
    if (authority.Find('@') >= 0)
        return false;
    const unsigned defaultPort = scheme == CString("https") ? 443 : 80;
    const int colon = authority.Find(':');
    if (colon < 0)
    {
        host = authority.toLower();
        port = defaultPort;
    }
    else
    {
        host = authority.Left(colon).toLower();
        const CString digits = authority.Mid(colon + 1);
        if (digits.IsEmpty())
            port = defaultPort;
        else
        {
            // Checked before the conversion, so that a sign, a blank or a letter refuses the whole
            // text.
            for (int i = 0; i < digits.Count(); ++i)
                if (digits.GetAt(i).Value() < '0' || digits.GetAt(i).Value() > '9')
                    return false;
            port = digits.toUInt();
        }
    }
    return host.IsNotEmpty();
}
} // namespace

SControlRequest ReadRequest(const CString& peer, const CString& method, bool webSocket,
                            CHttpProtocol::CHeaderMap& headers)
{
    SControlRequest request;
    request.peer = peer;
    request.method = method;
    request.webSocket = webSocket;
    // The has flags keep a header that is absent apart from one that is present but empty. The
    // names are looked up in lower case, so the map has to hold them that way.
    if (const CString* value = headers.Find(CString("authorization")))
    {
        request.hasAuthorization = true;
        request.authorization = *value;
    }
    if (const CString* value = headers.Find(CString("origin")))
    {
        request.hasOrigin = true;
        request.origin = *value;
    }
    if (const CString* value = headers.Find(CString("referer")))
    {
        request.hasReferer = true;
        request.referer = *value;
    }
    if (const CString* value = headers.Find(CString("host")))
        request.host = *value;
    // Taken out once its value is copied, so that code given the headers later does not see the
    // key.
    headers.Remove(CString("authorization"));
    return request;
}

bool BearerKey(const CString& authorization, CString& key)
{
    const CString value = authorization.Trim();
    // "Bearer abc" gives "abc". Trimming comes first, so "Bearer " shrinks to six characters and
    // is refused; a key that is returned is therefore not empty. On false, key is left as it was.
    if (value.Length() < 7 || value.Left(6).toLower() != CString("bearer") || value.GetAt(6) != CChar(' '))
        return false;
    key = value.Mid(7).Trim();
    return true;
}

bool IsLoopback(const CString& peer)
{
    const std::string text(peer.c_str());
    // A comparison of text, made for numeric addresses: 127.x.x.x, the IPv6 loopback, and an IPv4
    // loopback address written in IPv6 form.
    return text.compare(0, 4, "127.") == 0 || text == "::1" || text.compare(0, 11, "::ffff:127.") == 0;
}

bool NamesOwnHost(const CString& originOrReferer, const CString& hostHeader)
{
    CString scheme, host;
    unsigned port = 0;
    if (!SplitOrigin(originOrReferer.Trim(), scheme, host, port))
        return false;
    if (scheme != CString("http") && scheme != CString("https"))
        return false;
    CString ownScheme, ownHost;
    unsigned ownPort = 0;
    if (!SplitOrigin(scheme + CString("://") + hostHeader.Trim(), ownScheme, ownHost, ownPort))
        return false;
    return host == ownHost && port == ownPort;
}

// Judges the request by itself: it neither counts failures nor looks at blocks, which is the work
// of CheckRequest.
SControlGrant AssessRequest(const SControlRequest& request, CControlKey& key)
{
    SControlGrant grant;
    // Marks the grant as filled in; HasControl refuses one that is not.
    grant.told = true;
    grant.peer = request.peer;
    grant.post = !request.webSocket && request.method == CString("post");
    CString presented;
    if (request.hasAuthorization && BearerKey(request.authorization, presented))
        grant.key = key.Matches(presented) ? EKeyCheck::Matched : EKeyCheck::Failed;
    // A browser always sends Origin with an upgrade; the system's own programs do not.
    grant.loopback =
        request.webSocket && !request.hasOrigin && g_loopbackRule.load() && IsLoopback(request.peer);
    if (request.webSocket)
        // The upgrade's Origin was checked by the web layer: another site's page got no socket.
        grant.sessionMayGrant = true;
    else if (request.method == CString("post"))
    {
        // Origin decides alone when it is present, even if it names another host; Referer is asked
        // only in its absence.
        if (request.hasOrigin)
            grant.sessionMayGrant = NamesOwnHost(request.origin, request.host);
        else if (request.hasReferer)
            grant.sessionMayGrant = NamesOwnHost(request.referer, request.host);
    }
    return grant;
}

bool HasControl(const SControlGrant& grant, bool sessionLoggedIn)
{
    if (!grant.told)
        return false;
    // A matched key or the loopback rule is enough alone. A login counts only where the request
    // itself was found fit to use the session.
    return grant.key == EKeyCheck::Matched || grant.loopback || (grant.sessionMayGrant && sessionLoggedIn);
}

bool DecideControl(const SControlRequest& request, bool sessionLoggedIn, CControlKey& key)
{
    return HasControl(AssessRequest(request, key), sessionLoggedIn);
}

bool IsBlocked(const CString& peer)
{
    const long long now = Now();
    std::lock_guard<std::mutex> hold(g_peersLock);
    // Looks the peer up without adding it, so asking neither fills the table nor renews lastSeen.
    auto found = Peers().find(std::string(peer.c_str()));
    return found != Peers().end() && BlockedLocked(found->second, now);
}

SControlGrant CheckRequest(const SControlRequest& request, CControlKey& key)
{
    CString presented;
    const bool bearer = request.hasAuthorization && BearerKey(request.authorization, presented);
    if (bearer && IsBlocked(request.peer))
    {
        // While the peer is blocked its key is not compared at all, so even the right one gives
        // Failed. The rest is still judged, so loopback or a login can grant control. The attempt
        // is not recorded and does not lengthen the block.
        SControlRequest without = request;
        without.hasAuthorization = false;
        SControlGrant grant = AssessRequest(without, key);
        grant.key = EKeyCheck::Failed;
        return grant;
    }
    SControlGrant grant = AssessRequest(request, key);
    // Only a presented key that did not match is counted; requests without a key are not.
    if (grant.key == EKeyCheck::Failed)
        RecordFailure(request.peer);
    return grant;
}

bool CheckLogin(const CString& peer, const CString& presented, CControlKey& controlKey, bool& failed)
{
    // Set ahead, so that both refusals report a failure and only a match clears it. A blocked peer
    // is turned away before the comparison, and that attempt is not counted.
    failed = true;
    if (IsBlocked(peer))
        return false;
    if (controlKey.Matches(presented))
    {
        failed = false;
        return true;
    }
    RecordFailure(peer);
    return false;
}

void LogRefusal(const char* builtin, const CString& peerName)
{
    const long long now = Now();
    {
        std::lock_guard<std::mutex> hold(g_peersLock);
        SPeer& peer = PeerLocked(peerName, now);
        // At most one line a second for each peer, whichever builtin was refused. The time is
        // renewed only when a line is written, so steady refusals still show up in the log.
        if (now - peer.lastRefusalLog < 1000)
            return;
        peer.lastRefusalLog = now;
    }
    LogGlobalError(CString("Remote control refused: % from %").Arg(CString(builtin)).Arg(peerName));
}

unsigned FailureDelayMs() { return g_failureDelayMs.load(); }

// A null clock brings back the steady one, so Now always has a function to call.
void SetClock(Clock clock) { g_clock = clock ? clock : &SteadyNow; }
void SetFailureDelayMs(unsigned ms) { g_failureDelayMs = ms; }
void SetLoopbackRule(bool on) { g_loopbackRule = on; }

void ResetPeers()
{
    // Forgets blocks, counted failures and log times together, since all of them live in the
    // entries.
    std::lock_guard<std::mutex> hold(g_peersLock);
    Peers().clear();
}
} // namespace racecontrol
