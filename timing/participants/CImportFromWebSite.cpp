/*
 * Downloads a JSON list of race entries on a worker thread and turns it into queued inserts,
 * updates and new classes, which ApplyPending later writes through the table editors. run decides
 * what to do with each entry from copies of the stored ids, dates and class names taken in the
 * constructor, so it has no need to read an editor. The two threads meet at the pending queue and
 * the display name, both behind one lock, and at the atomic counters and flags. A failed write
 * sets failed, which ends the applying and also the worker's loop. A photo is fetched before its
 * row is queued, so a queued row already names its picture file.
 */
#include "timing/participants/CImportFromWebSite.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/Checksum.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "common/web/CHttpClient.h"
#include "common/web/CUrl.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>

#include <memory>
#include <mutex>

namespace
{
const int kIdleTimeOutS = 10;
const int kPollIntervalMs = 100;
const int kTlsVersion = 5;
const int kLogLevel = 0;
const int kMaxPhotoWidth = 500;
// Atomic because SetRequestTimeOut may be called on one thread while the worker reads the value in
// OpenClient.
std::atomic<int> g_requestTimeOutMs{30000};

// Member compares a node's name only when the token is one of these three kinds; a colon node with
// any other kind of name is passed over.
bool IsText(const CElement& element)
{
    const CTokens::Token type = element.GetType();
    return type == CTokens::STRING || type == CTokens::ASTRING || type == CTokens::LABEL;
}

// The value node of the member named key among one object's members; null when absent.
const CElementNode* Member(const CElementNode* members, const char* key)
{
    // A member is a colon node with its name in element and its value in op->content. The search
    // returns at the first match, so of two members with the same name the earlier one counts.
    for (const CElementNode* node = members; node; node = node->next)
        if (node->op && node->op->GetType() == CTokens::COLON && IsText(node->element) && node->element == key)
            return node->op->content;
    return nullptr;
}

// A member's text; null and an absent member are nothing.
CString Text(const CElementNode* members, const char* key)
{
    const CElementNode* value = Member(members, key);
    // A value with index or content is an array or an object and has no single text, so it gives
    // an empty string like an absent member.
    if (!value || value->index || value->content)
        return CString();
    // An explicit null and an absent member both come back empty here. Where the difference
    // matters, as for the sent list in FillFromEntry, Member has to be asked instead.
    const CString text = value->toString(false);
    return text == CString("null") ? CString() : text;
}

bool OpenClient(CHttpClient& client, const CString& address)
{
    const CUrl target(address);
    // Only the https scheme passes kTlsVersion; any other scheme passes 0.
    const int tls = target.scheme == CString("https") ? kTlsVersion : 0;
    if (!client.Open(target, nullptr, kIdleTimeOutS, kLogLevel, false, kPollIntervalMs, true, tls))
        return false;
    // The time-out is read on each open, so a value set with SetRequestTimeOut reaches a client
    // the next time it goes through here.
    client.SetTimeOut(g_requestTimeOutMs);
    return true;
}

// The one client of all photo downloads, kept to the end of the process. Only one import runs
// at a time; the lock keeps two from sharing it all the same.
struct SPhotoClient
{
    std::mutex lock;
    std::unique_ptr<CHttpClient> client;
};
SPhotoClient& PhotoClient()
{
    // A function-local static is built on the first call, and the language makes that first call
    // exclusive between threads.
    static SPhotoClient shared;
    return shared;
}
} // namespace

CImportFromWebSite::CImportFromWebSite(CApplication* window, CTableEditor* competitors, CTableEditor* classes,
                                       const CString& defaultNationality, const CString& photoFolder)
    : CThread(CString("CImportFromWebSite")), window(window), competitors(competitors), classes(classes),
      defaultNationality(defaultNationality), photoFolder(photoFolder)
{
    // The two lists must stay parallel: run finds an id's position in regids and takes the stored
    // date from the same position in regdates. All three lists are a snapshot, so rows edited
    // after construction are not seen by the worker.
    competitors->ColumnToArray(CString("regid"), regids, false);
    competitors->ColumnToArray(CString("regdate"), regdates, false);
    classes->ColumnToArray(CString("name"), classNames, false);
}

CImportFromWebSite::~CImportFromWebSite()
{
    // Stopping belongs here and not in the base class: run uses this class's lock, queue and
    // strings, and they are destroyed before the base destructor begins.
    Stop();
}

void CImportFromWebSite::SetRequestTimeOut(int ms)
{
    g_requestTimeOutMs = ms;
}

bool CImportFromWebSite::Start(const CString& address)
{
    // The address is stored before the thread starts, so run can read it without the lock.
    url = address;
    return CThread::Start(true);
}

CString CImportFromWebSite::GetCurrentDisplayName()
{
    CEnterScope hold(lock, "CurrentDisplayName");
    return currentDisplayName;
}

void CImportFromWebSite::Queue(SChange::EKind kind, const CString& key, const CRow& row, const CStringArray& sent)
{
    CEnterScope hold(lock, "run");
    // Changes go in at the back and ApplyPending takes them from the front, so a class queued
    // ahead of its first competitor is also written ahead of it.
    pending.push_back(SChange{kind, key, row, sent});
}

bool CImportFromWebSite::ApplyPending()
{
    CLogger log("ApplyPending");
    // Each round takes one change out under the lock and writes it after the lock is released, so
    // the worker can go on queueing during a slow write. Changes that arrive meanwhile are handled
    // by the same call, which ends with true when it finds the queue empty.
    for (;;)
    {
        // Both failure branches below come back to this test, which turns them into the false
        // result. Later calls end here at once, and what is still queued stays unapplied.
        if (failed)
            return false;
        SChange change;
        {
            CEnterScope hold(lock, "ApplyPending");
            if (pending.empty())
                return true;
            change = pending.front();
            pending.pop_front();
        }
        if (change.kind == SChange::addClass)
        {
            CRow row = classes->GetColumns();
            row["name"] = CVariant(change.key);
            classes->Insert(row);
            continue;
        }
        if (change.kind == SChange::update)
        {
            // Only what the site sent: e-mail, club, visits, groups and every other column kept
            // here stay as stored.
            const CVariant key(change.key);
            bool updated = true;
            // The loop does not stop at the first match, so every row holding this registration id
            // is updated until one update fails. When no row matches, because it was deleted since
            // the snapshot, updated stays true and the change counts as done.
            for (unsigned i = 0; i < competitors->GetRowCount() && updated; ++i)
            {
                CVariant regid;
                if (!competitors->GetValue(i, CString("regid"), regid) || !(regid == key))
                    continue;
                CRow row = competitors->GetRow(static_cast<int>(i));
                // Presence in the entry decides, not the text. With the members entryid "7" and
                // team "", sent holds regid and team: the stored team is cleared while chassis,
                // which was not sent, keeps its value. Columns the table lacks are passed over.
                for (unsigned c = 0; c < change.sent.count; ++c)
                    if (row.IndexOf(change.sent[c]) >= 0)
                        row[change.sent[c]] = change.row[change.sent[c]];
                updated = competitors->Update(static_cast<int>(i), row, true);
            }
            if (!updated)
            {
                log.LogError(CString("Update of regid % failed").Arg(change.key));
                // status is set before failed, so a thread that sees failed also finds the code.
                // RequestStop then lets the worker leave its loop at the next KeepRunning test.
                status = 12;
                failed = true;
                RequestStop();
            }
            continue;
        }
        // The stored column set, its generated key left to the database.
        const CRow stored = competitors->GetColumns();
        CRow row = stored;
        row.CopyValuesFrom(change.row);
        // This has to follow CopyValuesFrom, since the copied row may carry a value for the
        // generated key; the cell is put back to what the empty column set holds.
        for (unsigned c = 0; c < row.GetCount(); ++c)
            if (row.GetColumn(static_cast<int>(c)).IsAutoIncrement())
                row.GetValue(static_cast<int>(c)) = stored.GetValue(static_cast<int>(c));
        if (!competitors->Insert(row))
        {
            log.LogError(CString("Insert of regid % failed").Arg(change.key));
            status = 11;
            failed = true;
            RequestStop();
        }
    }
}

void CImportFromWebSite::FillFromEntry(const void* entry, CDriver& driver, CString& photo, CStringArray& sent)
{
    // entry must be the first member node of one object, which is what run passes. The untyped
    // parameter keeps the parser's node type out of the class declaration.
    const CElementNode* members = static_cast<const CElementNode*>(entry);
    // Each member the site may send and the competitor column it fills.
    static const char* const kColumns[][2] = {
        {"entryid", "regid"},       {"license", "comp_license"},    {"class", "class"},
        {"number", "number"},       {"firstname", "firstname"},     {"lastname", "surname"},
        {"nationality", "nationality"}, {"chassis", "chassis"},     {"transponder", "transponder_1"},
        {"team", "team"},           {"rfid", "transponder_2"},      {"updated", "regdate"},
        {"photo", "picture"},
    };
    sent.Clear();
    // This table and the assignments below must be kept in step. A column listed here but not
    // filled below would make an update overwrite the stored value with the driver's initial one.
    for (const auto& column : kColumns)
        if (Member(members, column[0]))
            sent.Append(CString(column[1]), 1);
    driver.regid = Text(members, "entryid");
    driver.comp_license = Text(members, "license");
    driver.classname = Text(members, "class");
    driver.number = Text(members, "number");
    driver.firstname = Text(members, "firstname");
    driver.surname = Text(members, "lastname");
    const CString nationality = Text(members, "nationality");
    // The default stands in for an absent, null or empty nationality. On an update it is written
    // only if the entry holds the member, because otherwise the column is not in sent.
    driver.nationality = nationality.IsEmpty() ? defaultNationality : nationality.toUpper();
    driver.chassis = Text(members, "chassis");
    driver.transponder_1 = Text(members, "transponder");
    driver.team = Text(members, "team");
    const CString rfid = Text(members, "rfid");
    if (!rfid.IsEmpty())
    {
        // The hexadecimal tag id is reduced to its 16-bit CRC, stored as decimal text. The column
        // therefore holds a checksum from which the tag id cannot be read back.
        CByteArray bytes;
        bytes.SetHex(rfid);
        driver.transponder_2 = CString::fromUInt(CalcCrc16Ccitt(bytes));
    }
    bool number = false;
    // The member counts seconds since 1970 in UTC and is stored as local time. The fixed width,
    // from year down to second, lets run compare two dates as plain text. Text that is no whole
    // number leaves regdate as the driver had it.
    const qlonglong updated = toQString(Text(members, "updated")).trimmed().toLongLong(&number);
    if (number)
        driver.regdate = toCString(
            QDateTime::fromSecsSinceEpoch(updated, Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    photo = Text(members, "photo");
}

// Fetches, parses, then walks the entries once. Each early return sets its own status: 7 for the
// open, 8 for the request, 9 for the parse, 10 for a reply without participants. An empty list is
// no error and leaves status and total at 0.
void CImportFromWebSite::run()
{
    CLogger log("run");
    CHttpClient client;
    if (!OpenClient(client, url))
    {
        log.LogError(CString("Cannot open %").Arg(url));
        status = 7;
        return;
    }
    client.sendHeaders[CString("accept")] = CString("text/html;text/json");
    CByteArray response;
    if (!client.HttpGet(response))
    {
        log.LogError(CString("GET % failed").Arg(url));
        status = 8;
        return;
    }
    client.Close();
    CParser parser;
    if (!parser.LoadJson(response, false) || !parser.GetRoot())
    {
        log.LogError(CString("The reply is no JSON: %").Arg(parser.GetErrorText()));
        status = 9;
        return;
    }
    // Frees the reply's bytes before the long loop, which needs only the parsed tree. This holds
    // as long as the parser keeps no pointers into them.
    response = CByteArray();
    const CElementNode* participants = Member(parser.GetRoot()->content, "participants");
    if (!participants)
    {
        log.LogError(CString("The reply holds no participants"));
        status = 10;
        return;
    }
    // An array's items chain from its index; each object's members from the item's content.
    unsigned objects = 0;
    // Counted with the same test as the loop below, so that count reaches total when the import
    // runs to its end. Items without members are left out of both.
    for (const CElementNode* item = participants->index; item; item = item->next)
        if (item->content)
            ++objects;
    total = objects;
    if (objects == 0)
        return;

    for (const CElementNode* item = participants->index; item; item = item->next)
    {
        if (!item->content)
            continue;
        // Tested once per entry, so a stop takes effect between entries and count then stays below
        // total.
        if (!KeepRunning() || failed)
            break;
        CDriver driver;
        CString photo;
        CStringArray sent;
        FillFromEntry(item->content, driver, photo, sent);
        {
            CEnterScope hold(lock, "run");
            currentDisplayName = driver.GetName(true);
        }
        bool known = false;
        // The new name joins classNames at once, so a second entry of the same class does not
        // queue the class again.
        for (unsigned j = 0; j < classNames.count && !known; ++j)
            known = classNames[j] == driver.classname;
        if (!driver.classname.IsEmpty() && !known)
        {
            classNames.Append(driver.classname, 1);
            Queue(SChange::addClass, driver.classname, CRow());
        }
        if (!driver.regid.IsEmpty())
        {
            int found = -1;
            for (unsigned j = 0; j < regids.count; ++j)
                if (regids[j] == driver.regid)
                {
                    found = static_cast<int>(j);
                    break;
                }
            if (found >= 0)
            {
                const CString storedDate = static_cast<unsigned>(found) < regdates.count ? regdates[found] : CString();
                // Byte order equals time order for this date format. The test is strict: an entry
                // with the stored date is skipped, and a row without a stored date is older than
                // any dated entry.
                if (std::string(storedDate.c_str()) < std::string(driver.regdate.c_str()))
                {
                    CRow row = driver.toRow();
                    // The photo is fetched only on the two branches that queue a row, so a skipped
                    // entry costs no request.
                    row["picture"] = CVariant(downloadPhoto(photo, driver));
                    log.Log(CString("Update % %<%").Arg(driver.GetName(true)).Arg(storedDate).Arg(driver.regdate));
                    Queue(SChange::update, driver.regid, row, sent);
                }
                else
                    log.Log(CString("Skip regid ") + driver.regid);
            }
            else
            {
                CRow row = driver.toRow();
                row["picture"] = CVariant(downloadPhoto(photo, driver));
                Queue(SChange::insert, driver.regid, row);
            }
        }
        // Counts entries handled, including those skipped or without a registration id, so it
        // shows progress and not the number of rows written.
        ++count;
    }
}

CString CImportFromWebSite::PhotoBaseName(const CDriver& competitor)
{
    // Class "A/B", surname "Lee" and first name "Kim" give "a_b_lee_kim". downloadPhoto uses this
    // name both to look for a file and to save one, so a change here orphans the photos already
    // stored.
    QString name = toQString(CString("%_%_%").Arg(competitor.classname).Arg(competitor.surname).Arg(competitor.firstname))
                       .toLower();
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    return toCString(name);
}

CString CImportFromWebSite::downloadPhoto(const CString& photoUrl, const CDriver& competitor)
{
    CLogger log("downloadPhoto");
    if (photoUrl.IsEmpty())
        return CString();
    const CString base = PhotoBaseName(competitor);
    // A file already in the folder wins over the address: its name is returned without a request,
    // even if the site now offers another picture. The endings are tried in this order, so a .png
    // hides a .jpg.
    for (const char* extension : {".png", ".jpg", ".jpeg"})
    {
        const CString name = base + CString(extension);
        if (QFileInfo(toQString(photoFolder + name)).isFile())
            return name;
    }
    SPhotoClient& shared = PhotoClient();
    // Held until the function returns, since the shared client is used through all the steps
    // below.
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.client)
        shared.client.reset(new CHttpClient());
    CHttpClient& client = *shared.client;
    client.Close();
    if (!OpenClient(client, photoUrl))
        return log.Return(false, CString("Cannot open %").Arg(photoUrl)), CString();
    // The client is reused, so headers from the previous photo's reply are removed before the next
    // request.
    client.receivedHeaders.Clear();
    CByteArray bytes;
    const bool got = client.HttpGet(bytes);
    client.Close();
    if (!got)
        return log.Return(false, CString("GET % failed").Arg(photoUrl)), CString();
    QImage image;
    // Decoding is the test of the reply: an error page sent in place of a picture fails here,
    // before anything is written to the folder.
    if (!image.loadFromData(bytes.data, static_cast<int>(bytes.count)))
        return log.Return(false, CString("% is no image").Arg(photoUrl)), CString();
    // Only the width is limited and the height follows in proportion: 1000 x 800 becomes 500 x
    // 400, while a narrower picture keeps its size.
    if (image.width() > kMaxPhotoWidth)
        image = image.scaledToWidth(kMaxPhotoWidth, Qt::SmoothTransformation);
    // Whatever format arrived, the file is written as JPEG, and the .jpg ending is one of those
    // the search above looks for.
    const CString name = base + CString(".jpg");
    if (!image.save(toQString(photoFolder + name), "JPG"))
        return log.Return(false, CString("Cannot write %").Arg(photoFolder + name)), CString();
    return name;
}
