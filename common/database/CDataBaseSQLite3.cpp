#include "common/database/CDataBaseSQLite3.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"

#include <sqlite3.h>
#include <sqlite3recover.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Registers the sqlite_dbdata and sqlite_dbptr tables through which the
// recovery reads pages; built into SQLite's own library (without an API table).
extern "C" int sqlite3_dbdata_init(sqlite3* db, char** error, const sqlite3_api_routines* api);

namespace
{

// A lock held by another connection is waited for this long before a
// statement gives up, so that a passing is not dropped for a short lock.
const int kBusyTimeoutMs = 2000;

const char* Utf8(const CString& text)
{
    return text.c_str(0);
}

// SQLite's own LIKE folds A-Z only, so "%ŁUKASZ%" would miss "Łukasz": this one folds both sides
// by CString::Folded, as the program's searches do. % any run, _ one code point, and an optional
// escape character of one code point.
bool FoldedLike(const CString& pattern, const CString& text, unsigned int escape)
{
    enum EKind
    {
        Literal,
        One,
        Any
    };
    std::vector<std::pair<EKind, unsigned int>> tokens;
    for (int i = 0; i < pattern.Length(); ++i)
    {
        const unsigned int c = pattern.GetAt(i).Value();
        if (escape != 0 && c == escape)
        {
            if (++i >= pattern.Length())
                return false; // a trailing escape matches nothing, as SQLite has it
            tokens.emplace_back(Literal, pattern.GetAt(i).Folded().Value());
        }
        else if (c == '%')
            tokens.emplace_back(Any, 0);
        else if (c == '_')
            tokens.emplace_back(One, 0);
        else
            tokens.emplace_back(Literal, CChar(c).Folded().Value());
    }
    const CString folded = text.Folded();
    const size_t n = tokens.size();
    const size_t m = static_cast<size_t>(folded.Length());
    size_t p = 0, t = 0;
    size_t anyAt = n, resumeAt = 0; // the last % met and the text position it stands for
    while (t < m)
    {
        if (p < n && tokens[p].first == Any)
        {
            anyAt = p++;
            resumeAt = t;
        }
        else if (p < n &&
                 (tokens[p].first == One || tokens[p].second == folded.GetAt(static_cast<int>(t)).Value()))
        {
            ++p;
            ++t;
        }
        else if (anyAt != n)
        {
            p = anyAt + 1;
            t = ++resumeAt;
        }
        else
            return false;
    }
    while (p < n && tokens[p].first == Any)
        ++p;
    return p == n;
}

void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
        {
            sqlite3_result_null(context);
            return;
        }
    unsigned int escape = 0;
    if (argc == 3)
    {
        const CString text(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])));
        if (text.Length() != 1)
        {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = text.GetAt(0).Value();
    }
    // SQLite passes "X LIKE Y" as like(Y, X).
    const CString pattern(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    const CString text(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
    sqlite3_result_int(context, FoldedLike(pattern, text, escape) ? 1 : 0);
}

// SQL text of an identifier: in double quotes, inner quotes doubled.
CString QuoteIdentifier(const CString& name)
{
    return "\"" + name.Replace("\"", "\"\"") + "\"";
}

bool BindsAsText(const CVariant& value)
{
    return value.GetType() == CVariant::number || value.GetType() == CVariant::string;
}

CByteArray BindBytes(const CVariant& value)
{
    if (BindsAsText(value))
        return value.toString(CString()).toByteArray(0);
    return value.toByteArray();
}

CVariant ReadColumn(sqlite3_stmt* statement, int index)
{
    switch (sqlite3_column_type(statement, index))
    {
    case SQLITE_INTEGER:
        return CVariant(static_cast<long long>(sqlite3_column_int64(statement, index)));
    case SQLITE_FLOAT:
        return CVariant(sqlite3_column_double(statement, index));
    case SQLITE_TEXT:
        return CVariant(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)));
    case SQLITE_BLOB:
    {
        const void* data = sqlite3_column_blob(statement, index);
        const int n = sqlite3_column_bytes(statement, index);
        return CVariant(n > 0 ? CByteArray(data, static_cast<unsigned>(n)) : CByteArray());
    }
    default:
    {
        CVariant empty;
        empty.Clear();
        return empty;
    }
    }
}

// Moves the collected rows into the set after one reservation for all.
void MoveRows(CList<CRow>& list, CRows& rows)
{
    if (list.GetCount() == 0)
        return;
    rows.Grow(rows.count + list.GetCount());
    const bool plain = rows.Header().count == 0;
    while (list.GetCount() > 0)
    {
        CRow& head = list[0];
        // Without a header a row is appended as it is, which is what
        // conforming it would give.
        if (plain)
            rows.AppendMoved(head);
        else
            rows.AppendTaking(head);
        // Emptied first, so that taking it off the list copies no columns.
        head.count = 0;
        list.RemoveHead();
    }
}

// Where the recovery writes what it reads: a new database beside the damaged
// file, so that recovered passings do not exist only as log lines.
struct SRecoveryTarget
{
    sqlite3* db = nullptr;
    int statements = 0;
    int failed = 0;
};

// The recovered statements come from the damaged file's own schema text; they
// may change only the copy, never reach another file.
int DenyAttach(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

void RunOnCopy(SRecoveryTarget& target, const char* sql)
{
    const char* next = sql;
    while (next && *next)
    {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(target.db, next, -1, &statement, &tail) != SQLITE_OK)
        {
            ++target.failed;
            return;
        }
        if (!statement) // only blanks or a comment left
            return;
        ++target.statements;
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
        }
        if (sqlite3_finalize(statement) != SQLITE_OK)
            ++target.failed;
        next = tail;
    }
}

void RemoveFile(const CString& path)
{
    std::remove(Utf8(path));
}

unsigned ReadBig32(const unsigned char* bytes)
{
    return unsigned(bytes[0]) << 24 | unsigned(bytes[1]) << 16 | unsigned(bytes[2]) << 8 | unsigned(bytes[3]);
}

// The rows of one query, every value as text (NULL as empty); false when it cannot run.
bool QueryTexts(sqlite3* db, const char* sql, std::vector<std::vector<std::string>>& rows,
                long long parameter = 0)
{
    rows.clear();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(statement);
        return false;
    }
    if (sqlite3_bind_parameter_count(statement) > 0)
        sqlite3_bind_int64(statement, 1, parameter);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
    {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
        {
            const unsigned char* text = sqlite3_column_text(statement, c);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return result == SQLITE_DONE;
}

std::string QuoteName(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Pages of the damaged file's free list. Their rows were deleted, yet the recovery, which
// does not trust the list, finds them as lost rows too; they are not put back.
std::set<long long> FreePages(sqlite3* db)
{
    std::set<long long> pages;
    std::vector<std::vector<std::string>> rows;
    if (!QueryTexts(db, "PRAGMA page_count", rows) || rows.size() != 1)
        return pages;
    const long long count = std::atoll(rows[0][0].c_str());
    auto page = [&](long long pgno, std::string& data)
    {
        sqlite3_stmt* statement = nullptr;
        data.clear();
        if (sqlite3_prepare_v2(db, "SELECT data FROM sqlite_dbpage WHERE pgno = ?", -1, &statement,
                               nullptr) == SQLITE_OK &&
            (sqlite3_bind_int64(statement, 1, pgno), sqlite3_step(statement) == SQLITE_ROW))
            data.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                        size_t(sqlite3_column_bytes(statement, 0)));
        sqlite3_finalize(statement);
        return data.size() >= 100;
    };
    std::string data;
    if (!page(1, data))
        return pages;
    auto read32 = [&](size_t at)
    {
        return at + 4 <= data.size()
                   ? (long long)ReadBig32(reinterpret_cast<const unsigned char*>(data.data()) + at)
                   : 0LL;
    };
    long long trunk = read32(32);
    // A damaged list ends at the first page number out of range, and cannot loop.
    while (trunk > 1 && trunk <= count && !pages.count(trunk) && page(trunk, data))
    {
        pages.insert(trunk);
        const long long leaves = read32(4);
        for (long long k = 0; k < leaves && size_t(8 + 4 * k + 4) <= data.size(); ++k)
        {
            const long long leaf = read32(size_t(8 + 4 * k));
            if (leaf > 1 && leaf <= count)
                pages.insert(leaf);
        }
        trunk = read32(0);
    }
    return pages;
}

// Rows that the recovery could give only to lost_and_found, because the root page of their
// table is damaged, are put back into that table of the copy: only when no other table
// lost rows, and only rows whose field count matches the table's columns. Any other rows
// stay in lost_and_found, and their count is logged.
void PutBackLostRows(sqlite3* source, sqlite3* copy, CLogger& log)
{
    std::vector<std::vector<std::string>> rows;
    if (!QueryTexts(copy, "SELECT count(*) FROM lost_and_found", rows) || rows.size() != 1)
        return;
    const long long lost = std::atoll(rows[0][0].c_str());
    if (lost == 0)
        return;
    std::string table;
    std::vector<std::vector<std::string>> tables;
    // A table of the file's own under that name would be mistaken for the recovery's.
    if (QueryTexts(source, "SELECT name, rootpage FROM sqlite_master WHERE type = 'table' AND rootpage > 0",
                   tables) &&
        std::none_of(tables.begin(), tables.end(),
                     [](const std::vector<std::string>& t)
                     { return t[0].compare(0, 14, "lost_and_found") == 0; }))
    {
        // A tree lost rows when one of its pages is no table page: its root, or an inner page.
        const char* const badPages =
            "WITH RECURSIVE tree(page) AS (SELECT ? UNION SELECT p.child FROM sqlite_dbptr AS p, tree "
            "WHERE p.pgno = tree.page) "
            "SELECT tree.page FROM tree LEFT JOIN sqlite_dbpage AS d ON d.pgno = tree.page "
            "WHERE d.data IS NULL OR hex(substr(d.data, CASE tree.page WHEN 1 THEN 101 ELSE 1 END, 1)) "
            "NOT IN ('05', '0D')";
        int damaged = 0;
        for (const std::vector<std::string>& t : tables)
        {
            const long long root = std::atoll(t[1].c_str());
            std::vector<std::vector<std::string>> bad;
            if (!QueryTexts(source, badPages, bad, root))
            {
                damaged = 2; // unknown: nothing is put back
                break;
            }
            if (bad.empty())
                continue;
            ++damaged;
            if (std::any_of(bad.begin(), bad.end(),
                            [root](const std::vector<std::string>& page)
                            { return std::atoll(page[0].c_str()) == root; }))
                table = t[0];
        }
        if (damaged != 1)
            table.clear();
    }

    long long moved = 0;
    if (!table.empty())
    {
        // The columns of the table as the copy has them; an integer key column is the row id,
        // which the stored record leaves empty.
        std::vector<std::vector<std::string>> columns;
        std::vector<std::vector<std::string>> rowid;
        const std::string name = QuoteName(table);
        if (QueryTexts(copy, ("PRAGMA table_info(" + name + ")").c_str(), columns) && !columns.empty() &&
            QueryTexts(copy, ("SELECT _rowid_ FROM " + name + " LIMIT 0").c_str(), rowid))
        {
            int keys = 0;
            size_t key = columns.size();
            for (size_t c = 0; c < columns.size(); ++c)
                if (columns[c][5] != "0")
                {
                    ++keys;
                    std::string type = columns[c][2];
                    std::transform(type.begin(), type.end(), type.begin(), ::toupper);
                    if (type == "INTEGER")
                        key = c;
                }
            if (keys != 1)
                key = columns.size();
            std::string names = key == columns.size() ? "_rowid_" : "";
            std::string marks = key == columns.size() ? "?" : "";
            for (size_t c = 0; c < columns.size(); ++c)
            {
                names += (names.empty() ? "" : ", ") + QuoteName(columns[c][1]);
                marks += marks.empty() ? "?" : ", ?";
            }
            const std::set<long long> freePages = FreePages(source);
            std::string select = "SELECT rowid, pgno, id";
            for (size_t c = 0; c < columns.size(); ++c)
                select += ", c" + std::to_string(c);
            select +=
                " FROM lost_and_found WHERE id IS NOT NULL AND nfield = " + std::to_string(columns.size()) +
                " ORDER BY pgno, rowid";
            const std::string insert =
                "INSERT OR IGNORE INTO " + name + " (" + names + ") VALUES (" + marks + ")";
            sqlite3_stmt* read = nullptr;
            sqlite3_stmt* write = nullptr;
            sqlite3_stmt* drop = nullptr;
            sqlite3_exec(copy, "BEGIN", nullptr, nullptr, nullptr);
            if (sqlite3_prepare_v2(copy, select.c_str(), -1, &read, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(copy, insert.c_str(), -1, &write, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(copy, "DELETE FROM lost_and_found WHERE rowid = ?", -1, &drop, nullptr) ==
                    SQLITE_OK)
            {
                std::vector<long long> taken;
                while (sqlite3_step(read) == SQLITE_ROW)
                {
                    if (freePages.count(sqlite3_column_int64(read, 1)))
                        continue;
                    int at = 1;
                    if (key == columns.size())
                        sqlite3_bind_value(write, at++, sqlite3_column_value(read, 2));
                    for (size_t c = 0; c < columns.size(); ++c)
                        sqlite3_bind_value(write, at++,
                                           sqlite3_column_value(read, c == key ? 2 : int(3 + c)));
                    if (sqlite3_step(write) == SQLITE_DONE && sqlite3_changes(copy) == 1)
                        taken.push_back(sqlite3_column_int64(read, 0));
                    sqlite3_reset(write);
                    sqlite3_clear_bindings(write);
                }
                for (long long id : taken)
                {
                    sqlite3_bind_int64(drop, 1, id);
                    if (sqlite3_step(drop) == SQLITE_DONE)
                        ++moved;
                    sqlite3_reset(drop);
                }
            }
            sqlite3_finalize(read);
            sqlite3_finalize(write);
            sqlite3_finalize(drop);
            sqlite3_exec(copy, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    if (moved > 0)
        log.Log(CString("Put % rows of lost_and_found back into %").Arg(moved).Arg(CString(table.c_str())));
    if (lost - moved > 0)
        log.Log(CString("% rows left in lost_and_found").Arg(lost - moved));
    else
        sqlite3_exec(copy, "DROP TABLE lost_and_found", nullptr, nullptr, nullptr);
}

// The main file of the connection, as SQLite holds it open. Its size and bytes are read
// through this handle: a descriptor of our own, once closed, would drop SQLite's locks on
// the file.
sqlite3_file* MainFile(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return nullptr;
    return file;
}

sqlite3_int64 MainFileSize(sqlite3* db)
{
    sqlite3_int64 size = 0;
    sqlite3_file* file = MainFile(db);
    if (!file || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return 0;
    return size;
}

// A file that ends inside a page that its header counts: SQLite reads the missing bytes as
// zeros, so rows that were never stored would be read (and later written back) in place of
// the lost ones. A file short by whole pages SQLite reports itself. Empty when the file is
// whole, or when its size says nothing: no header yet, or a write-ahead log, whose pages are
// not all in the file. Call with a read transaction open, so that no writer is half done.
CString ShortFileText(sqlite3* db)
{
    sqlite3_file* file = MainFile(db);
    const sqlite3_int64 size = MainFileSize(db);
    unsigned char header[100];
    if (!file || size < sqlite3_int64(sizeof header) ||
        file->pMethods->xRead(file, header, int(sizeof header), 0) != SQLITE_OK)
        return CString();
    if (header[18] == 2 || header[19] == 2)
        return CString();
    unsigned pageSize = unsigned(header[16]) << 8 | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return CString();
    // The page count of the header holds only while its change counter matches the one the
    // count was written with; otherwise SQLite counts the file's pages itself.
    const unsigned pages = ReadBig32(header + 28);
    const bool counted = pages != 0 && ReadBig32(header + 24) == ReadBig32(header + 92);
    const sqlite3_int64 expected =
        counted ? sqlite3_int64(pages) * pageSize : (size + pageSize - 1) / pageSize * pageSize;
    if (size >= expected)
        return CString();
    return CString("The file is % bytes shorter than its % pages of % bytes")
        .Arg(static_cast<long long>(expected - size))
        .Arg(static_cast<long long>(expected / pageSize))
        .Arg(static_cast<long long>(pageSize));
}

// Takes the lock on the file as SQLite's own locking does, waiting for other programs as
// long as a statement would.
bool LockFile(sqlite3_file* file, int level)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;)
    {
        const int result = file->pMethods->xLock(file, level);
        if (result == SQLITE_OK)
            return true;
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Exists(const CString& path)
{
    return access(Utf8(path), F_OK) == 0;
}

// The copy is put in the file's place only when SQLite finds it whole and it holds a table:
// of a file that held no database at all nothing comes back.
bool IsSound(const CString& path)
{
    sqlite3* db = nullptr;
    std::vector<std::vector<std::string>> check, tables;
    const bool sound = sqlite3_open_v2(Utf8(path), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                       QueryTexts(db, "PRAGMA integrity_check", check) && check.size() == 1 &&
                       check[0].size() == 1 && check[0][0] == "ok" &&
                       QueryTexts(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1", tables) &&
                       !tables.empty();
    sqlite3_close_v2(db);
    return sound;
}

// Local date and time of now, as in "20261228-183701".
CString Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return CString(text);
}

// Makes name a second name of the file at path. Where the file system has no hard links the
// file moves instead (inside); false when name is taken or neither works.
bool LinkOrMove(const CString& path, const CString& name, bool& moved)
{
    moved = false;
    if (link(Utf8(path), Utf8(name)) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (renameat2(AT_FDCWD, Utf8(path), AT_FDCWD, Utf8(name), RENAME_NOREPLACE) != 0)
        return false;
    moved = true;
    return true;
}

// The rename is on the disk, not only in the folder's cache, once the folder is synced.
void SyncFolder(const CString& path)
{
    const std::string file = Utf8(path);
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}

// What SQLite keeps beside a database file; they belong to the damaged file and go with it
// (a journal left beside the copy would be played back into it).
const char* const kSideFiles[] = {"-journal", "-wal", "-shm"};

// Puts the copy in the place of the damaged file at path, which stays under a new name that
// is returned (empty when nothing moved). The path never names no file: the damaged file
// gets its second name first, then the copy replaces it in one rename. The caller holds the
// damaged file's exclusive lock, so no other program reads or writes it meanwhile; one that
// has it open can no longer write into it afterwards (SQLite refuses writes to a moved file).
CString PutCopyInPlace(const CString& path, const CString& copyPath, CLogger& log)
{
    const CString base = path + ".damaged-" + Stamp();
    CString kept;
    bool moved = false;
    for (int k = 1; k < 1000 && kept.IsEmpty(); ++k)
    {
        const CString name = k == 1 ? base : base + CString("-%").Arg(k);
        if (LinkOrMove(path, name, moved))
            kept = name;
        else if (errno != EEXIST)
        {
            log.LogError(
                CString("Unable to keep % as %: %").Arg(path).Arg(name).Arg(CString(std::strerror(errno))));
            return CString();
        }
    }
    if (kept.IsEmpty())
        return CString();
    std::vector<CString> sides;
    bool ok = true;
    for (const char* side : kSideFiles)
        if (Exists(path + side))
        {
            if (renameat2(AT_FDCWD, Utf8(path + side), AT_FDCWD, Utf8(kept + side), RENAME_NOREPLACE) != 0)
            {
                ok = false;
                break;
            }
            sides.push_back(CString(side));
        }
    if (ok && std::rename(Utf8(copyPath), Utf8(path)) == 0)
    {
        SyncFolder(path);
        return kept;
    }
    log.LogError(CString("Unable to put % in the place of %: %")
                     .Arg(copyPath)
                     .Arg(path)
                     .Arg(CString(std::strerror(errno))));
    // Back as it was: the damaged file under its own name with its side files.
    for (const CString& side : sides)
        std::rename(Utf8(kept + side), Utf8(path + side));
    if (moved)
        std::rename(Utf8(kept), Utf8(path));
    else
        unlink(Utf8(kept)); // only the second name: the file stays at path
    return CString();
}

} // namespace

CDataBaseSQLite3::CDataBaseSQLite3() : m_handle(nullptr), m_recoveryTried(false), m_statementsStale(false)
{
    m_driverType = 2;
    m_driverName = "SQLite3";
}

CDataBaseSQLite3::~CDataBaseSQLite3()
{
    Disconnect();
}

CString CDataBaseSQLite3::GetRecoveredPath(const CString& path)
{
    return path + ".recovered";
}

CString CDataBaseSQLite3::GetDamagedPath()
{
    CDataBaseLock hold(this, "GetDamagedPath");
    return m_damagedPath;
}

bool CDataBaseSQLite3::Open(const CString& path)
{
    const int result = sqlite3_open(Utf8(path), &m_handle);
    if (m_handle)
    {
        sqlite3_busy_timeout(m_handle, kBusyTimeoutMs);
        for (int arguments : {2, 3})
            sqlite3_create_function(m_handle, "like", arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                    LikeFunction, nullptr, nullptr);
    }
    return result == SQLITE_OK;
}

bool CDataBaseSQLite3::Connect(const CString& databaseName, const CString& connectionString, const CString&,
                               const CString&)
{
    CDataBaseLock hold(this, "Connect");
    CLogger log("Connect");
    m_name = databaseName;
    if (connectionString.IsEmpty())
    {
        m_lastError = "Connection string is empty";
        return log.Return(false);
    }
    if (m_handle)
    {
        // A handle still open would be lost by the open below.
        FinalizeStatements();
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        m_connectionString.Clear();
    }
    if (!Open(connectionString))
    {
        m_lastError = CString(sqlite3_errmsg(m_handle));
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        return log.Return(false, m_lastError, __LINE__);
    }
    m_connectionString = connectionString;
    // Tables of a file opened before are not this file's.
    m_tables.Clear();
    TablesChanged();
    const bool existing = MainFileSize(m_handle) > 0;
    // The table list and the size check share one read transaction: a hot journal has been
    // rolled back before the size is looked at, and no writer can be half way through.
    sqlite3_exec(m_handle, "BEGIN", nullptr, nullptr, nullptr);
    bool damaged = false;
    bool listed = getTables();
    if (!listed)
    {
        const int code = sqlite3_errcode(m_handle);
        damaged = existing && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB);
    }
    else if (existing)
    {
        const CString shortText = ShortFileText(m_handle);
        if (shortText.IsNotEmpty())
        {
            log.LogError(CString("%: %").Arg(connectionString).Arg(shortText));
            m_lastError = CString(sqlite3_errstr(SQLITE_CORRUPT));
            damaged = true;
            listed = false;
        }
    }
    if (!sqlite3_get_autocommit(m_handle))
        sqlite3_exec(m_handle, listed ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (listed)
        return true;
    if (damaged && RecoverAtOpen())
        return true;
    // Opened but unreadable or damaged: no connection is kept, so that nothing is written
    // into the file.
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    m_connectionString.Clear();
    return log.Return(false);
}

bool CDataBaseSQLite3::RecoverAtOpen()
{
    CLogger log("RecoverAtOpen");
    log.LogError("Database corrupted, trying to recover");
    // A recovery at open does not use up the one repeat of a damaged statement.
    const CString error = m_lastError;
    const bool tried = m_recoveryTried;
    const bool recovered = Recover();
    m_recoveryTried = tried;
    if (recovered)
        log.Log("Recvovery succeeded!");
    else
    {
        log.LogError("Recovery failed");
        if (m_lastError.IsNotEmpty())
            log.LogError(m_lastError);
    }
    if (recovered && m_damagedPath.IsNotEmpty() && m_handle && getTables())
    {
        m_lastError.Clear();
        return true;
    }
    // Without a copy in its place the failed open is what the caller is told about.
    m_lastError = error;
    return false;
}

void CDataBaseSQLite3::CreateLostTables()
{
    CLogger log("CreateLostTables");
    for (const std::pair<CString, CString>& table : m_tableSql)
    {
        if (table.second.IsEmpty() || table.first.Left(7).toLower() == CString("sqlite_"))
            continue;
        sqlite3_stmt* statement = nullptr;
        bool present = true;
        if (sqlite3_prepare_v2(m_handle, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                               &statement, nullptr) == SQLITE_OK)
        {
            sqlite3_bind_text(statement, 1, Utf8(table.first), -1, SQLITE_TRANSIENT);
            present = sqlite3_step(statement) == SQLITE_ROW;
        }
        sqlite3_finalize(statement);
        if (present)
            continue;
        char* error = nullptr;
        if (sqlite3_exec(m_handle, Utf8(table.second), nullptr, nullptr, &error) == SQLITE_OK)
            log.Log(CString("Table % created again, without rows").Arg(table.first));
        else
            log.LogError(CString("Unable to create table % again: %")
                             .Arg(table.first)
                             .Arg(CString(error ? error : "")));
        sqlite3_free(error);
    }
}

bool CDataBaseSQLite3::Disconnect()
{
    CDataBaseLock hold(this, "Disconnect");
    CLogger log("Disconnect");
    FinalizeStatements();
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    m_name.Clear();
    m_connectionString.Clear();
    return true;
}

bool CDataBaseSQLite3::LastInsertRowId(long long& id)
{
    CDataBaseLock hold(this, "LastInsertRowId");
    if (!m_handle)
        return false;
    id = static_cast<long long>(sqlite3_last_insert_rowid(m_handle));
    return true;
}

bool CDataBaseSQLite3::IsConnected()
{
    CDataBaseLock hold(this, "IsConnected");
    return m_handle != nullptr;
}

bool CDataBaseSQLite3::getTables()
{
    CDataBaseLock hold(this, "getTables");
    CLogger log("getTables");
    // Read into a fresh list and take it only when complete: a read refused by another
    // process's lock keeps the tables known so far, so later statements still find them.
    CAvlTree<CString, CRow> fresh;
    std::vector<std::pair<CString, CString>> freshSql;
    CRows tables;
    if (!Exec(CString("select * from sqlite_master WHERE type='table'"), tables))
        return log.Return(false, "Unable to fetch rows", __LINE__);
    const CString tableKey("tbl_name"), nameKey("name"), typeKey("type"), sqlKey("sql");
    for (unsigned k = 0; k < tables.count; ++k)
    {
        const CString table = tables.data[k][tableKey].toString();
        log.Log(table);
        if (fresh.Find(table))
            continue;
        freshSql.emplace_back(table, tables.data[k][sqlKey].toString());
        CRows columns;
        if (!Exec("PRAGMA table_info(" + QuoteIdentifier(table) + ")", columns))
            return log.Return(false, "Unable to fetch columns", __LINE__);
        CRow& entry = fresh[table];
        for (unsigned c = 0; c < columns.count; ++c)
        {
            const CString name = columns.data[c][nameKey].toString();
            const CString declared = columns.data[c][typeKey].toString();
            const CVariant::VariantType code = CVariant::TypeFromSqlType(declared);
            if (IsGlobalLogOn())
                log.Log(CString("%.%=%").Arg(table).Arg(name).Arg(declared));
            entry.Append(name, code, 3, 0);
        }
    }
    m_tables = fresh;
    m_tableSql = freshSql;
    TablesChanged();
    // Statements kept from before may name tables that are gone now.
    m_statementsStale = true;
    return true;
}

namespace
{
// The rows of a plain statement, each a copy of one row named at the first row of its result
// (a text of several statements has results of their own columns), so that no column is looked
// up by name for every row. They go into the set together at the end, as the bound form's do.
struct SExecRows
{
    CList<CRow> list;
    CRow shape;
    std::vector<std::string> names;
    CArray<int> slot; // result column -> row column (the first of its name)
};
} // namespace

int CDataBaseSQLite3::ExecRowCallback(void* context, int columns, char** values, char** names)
{
    SExecRows& target = *static_cast<SExecRows*>(context);
    bool same = target.names.size() == size_t(columns);
    for (int k = 0; k < columns && same; ++k)
        same = target.names[size_t(k)] == (names[k] ? names[k] : "");
    if (!same)
    {
        target.shape = CRow();
        target.names.clear();
        target.slot.count = 0;
        for (int k = 0; k < columns; ++k)
        {
            const CString name(names[k]);
            target.shape[name];
            target.names.emplace_back(names[k] ? names[k] : "");
            target.slot.Append(target.shape.IndexOf(name), 1);
        }
    }
    CRow& row = target.list.AddTail(target.shape);
    for (int k = 0; k < columns; ++k)
        row.GetValue(target.slot[unsigned(k)]) = CVariant(static_cast<const char*>(values[k]));
    return 0;
}

bool CDataBaseSQLite3::Exec(const CString& sql, CRows& rows)
{
    CDataBaseLock hold(this, "Exec");
    CLogger log("Exec", sql);
    rows.RemoveAll();
    SExecRows target;
    char* error = nullptr;
    const int result = sqlite3_exec(m_handle, Utf8(sql), &ExecRowCallback, &target, &error);
    if (result != SQLITE_OK)
    {
        if (error)
        {
            m_lastError = CString(error);
            sqlite3_free(error);
        }
        else
            m_lastError = CString(sqlite3_errmsg(m_handle));
        return log.Return(false, m_lastError, __LINE__);
    }
    MoveRows(target.list, rows);
    return CheckSchemaChange(sql);
}

sqlite3_stmt* CDataBaseSQLite3::FindStatement(const CString& sql, const CStringArray& names,
                                              const CString*& text)
{
    for (SStatement& kept : m_statements)
        if (kept.statement && kept.names.count == names.count && kept.sql == sql && kept.names == names)
        {
            sqlite3_stmt* statement = kept.statement;
            // Taken out while it runs: a failure finalises it, success puts it back.
            kept.statement = nullptr;
            text = &kept.text;
            return statement;
        }
    return nullptr;
}

void CDataBaseSQLite3::KeepStatement(const CString& sql, const CStringArray& names, const CString& text,
                                     sqlite3_stmt* statement)
{
    for (SStatement& kept : m_statements)
        if (!kept.statement && kept.names.count == names.count && kept.sql == sql && kept.names == names)
        {
            kept.statement = statement;
            return;
        }
    // A handful of statement shapes per table is the usual case; beyond that the
    // oldest gives way.
    const size_t capacity = 32;
    if (m_statements.size() >= capacity)
    {
        sqlite3_finalize(m_statements.front().statement);
        m_statements.erase(m_statements.begin());
    }
    m_statements.push_back(SStatement{sql, names, text, statement});
}

void CDataBaseSQLite3::FinalizeStatements()
{
    for (SStatement& kept : m_statements)
        sqlite3_finalize(kept.statement);
    m_statements.clear();
    m_statementsStale = false;
}

bool CDataBaseSQLite3::Exec(const CString& sql, const CStringArray& names,
                            CAvlTree<CString, CVariant>& values, CRows& rows)
{
    CDataBaseLock hold(this, "Exec");
    CLogger log("Exec", sql);
    if (m_statementsStale)
        FinalizeStatements();
    const unsigned n = names.count;
    CArray<CByteArray> bytes;
    bytes.Grow(n);
    for (unsigned k = 0; k < n; ++k)
    {
        CVariant* value = values.Find(names[k]);
        if (!value)
        {
            value = &values[names[k]];
            *value = CVariant(0);
        }
        bytes.Append(BindBytes(*value), 1);
    }

    const CString* keptText = nullptr;
    sqlite3_stmt* statement = FindStatement(sql, names, keptText);
    CString rewritten;
    if (!statement || IsGlobalLogOn())
    {
        rewritten = sql;
        const CString wordChars(":_");
        const CString mark("?");
        for (unsigned k = 0; k < n; ++k)
        {
            rewritten = rewritten.ReplaceWord(names[k], mark, true, wordChars);
            if (IsGlobalLogOn())
                log.Log(rewritten);
        }
    }
    // A kept statement's text stays where it is: putting the statement back
    // below adds no entry.
    const CString& text = statement && !IsGlobalLogOn() ? *keptText : rewritten;
    if (statement)
        sqlite3_clear_bindings(statement);
    else if (sqlite3_prepare_v2(m_handle, Utf8(text), -1, &statement, nullptr) != SQLITE_OK)
    {
        m_lastError = CString(sqlite3_errmsg(m_handle));
        sqlite3_finalize(statement);
        log.LogError(text);
        return log.Return(false, m_lastError, __LINE__);
    }
    for (unsigned p = 1; p <= n; ++p)
    {
        const CVariant* value = values.Find(names[p - 1]);
        const CByteArray& data = bytes[p - 1];
        const void* pointer = data.count ? data.data : nullptr;
        const int size = static_cast<int>(data.count);
        const int result = value && BindsAsText(*value)
                               ? sqlite3_bind_text(statement, int(p), static_cast<const char*>(pointer), size,
                                                   SQLITE_TRANSIENT)
                               : sqlite3_bind_blob(statement, int(p), pointer, size, SQLITE_TRANSIENT);
        if (result != SQLITE_OK)
        {
            m_lastError = CString(sqlite3_errmsg(m_handle));
            sqlite3_finalize(statement);
            return log.Return(false, m_lastError, __LINE__);
        }
    }

    rows.RemoveAll();
    CList<CRow> list;
    // The result's columns, named once per run at its first row (a kept
    // statement that SQLite compiled again may have other columns): result
    // column c goes to row column slot[c] (-1: left out; equal names share one
    // column).
    CRow shape;
    CArray<int> slot;
    int columns = -1;
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
    {
        if (columns < 0)
        {
            columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c)
            {
                const char* name = sqlite3_column_name(statement, c);
                int index = -1;
                if (name && *name)
                {
                    const CString column(name);
                    shape[column];
                    index = shape.IndexOf(column);
                }
                slot.Append(index, 1);
            }
        }
        CRow& row = list.AddTail(shape);
        for (int c = 0; c < columns; ++c)
            if (slot[unsigned(c)] >= 0)
            {
                CVariant value = ReadColumn(statement, c);
                row.GetValue(slot[unsigned(c)]).Take(value);
            }
    }
    if (result == SQLITE_DONE)
    {
        MoveRows(list, rows);
        m_lastError = CString(sqlite3_errstr(SQLITE_DONE));
        sqlite3_reset(statement);
        KeepStatement(sql, names, text, statement);
        return CheckSchemaChange(text);
    }
    sqlite3_finalize(statement);
    // A file whose first page is damaged while open reports that it is no database.
    const int damage = result & 0xff;
    if (damage == SQLITE_CORRUPT || damage == SQLITE_NOTADB)
    {
        log.LogError("Database corrupted, trying to recover");
        const bool tried = m_recoveryTried;
        // The recovery reads the file in a transaction of its own, so an open one of the
        // caller's is given up first: it was written into the damaged file, and its
        // connection goes with the recovery anyway.
        const bool inTransaction = !tried && !sqlite3_get_autocommit(m_handle);
        if (inTransaction)
            sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!tried && Recover())
        {
            log.Log("Recvovery succeeded!");
            if (!inTransaction)
                return Exec(sql, names, values, rows);
            // The rest of the caller's batch must not go on without its beginning.
            m_lastError = "Transaction rolled back: the damaged file was recovered";
            return log.Return(false, m_lastError, __LINE__);
        }
        log.LogError("Recovery failed");
        // Without a recovery run the message of an earlier failure would be
        // lengthened by every later damaged result.
        if (tried)
            m_lastError.Clear();
        m_lastError += CString("(%:%)").Arg(damage).Arg(CString(sqlite3_errstr(damage)));
        return log.Return(false, m_lastError, __LINE__);
    }
    m_lastError = CString(sqlite3_errmsg(m_handle));
    return log.Return(false, m_lastError, __LINE__);
}

int CDataBaseSQLite3::LogRecoveredSql(void* context, const char* sql)
{
    if (IsGlobalLogOn())
        LogGlobalLine("SQLite: " + CString(sql));
    if (SRecoveryTarget* target = static_cast<SRecoveryTarget*>(context))
        if (target->db && sql)
            RunOnCopy(*target, sql);
    return 0;
}

bool CDataBaseSQLite3::Recover()
{
    CDataBaseLock hold(this, "Recover");
    CLogger log("Recover");
    m_recoveryTried = true;
    m_lastError.Clear();
    m_damagedPath.Clear();
    if (sqlite3_dbdata_init(m_handle, nullptr, nullptr) != SQLITE_OK)
    {
        m_lastError = CString(sqlite3_errmsg(m_handle));
        return log.Return(false, m_lastError, __LINE__);
    }

    // A second connection to the damaged file holds its shared lock from before it is read
    // until it has been moved aside, so that no other program writes into it in between (a
    // write would be missing from the copy). This connection's own locks come and go with
    // its reads; SQLite counts both connections' locks of one file together.
    sqlite3* guard = nullptr;
    sqlite3_file* guardFile = nullptr;
    if (sqlite3_open_v2(Utf8(m_connectionString), &guard, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        guardFile = MainFile(guard);
    const bool held = guardFile && LockFile(guardFile, SQLITE_LOCK_SHARED);
    if (!held)
        log.LogError(CString("Unable to lock %; the file stays in place").Arg(m_connectionString));

    // The copy is made afresh; the damaged file itself is never written.
    const CString copyPath = GetRecoveredPath(m_connectionString);
    RemoveFile(copyPath);
    RemoveFile(copyPath + "-journal");
    SRecoveryTarget target;
    if (sqlite3_open(Utf8(copyPath), &target.db) != SQLITE_OK)
    {
        log.LogError(CString("Unable to create %: %").Arg(copyPath).Arg(CString(sqlite3_errmsg(target.db))));
        sqlite3_close_v2(target.db);
        target.db = nullptr;
    }
    else
        sqlite3_set_authorizer(target.db, &DenyAttach, nullptr);
    const bool copied = target.db != nullptr;

    int code = SQLITE_NOMEM;
    int result = SQLITE_NOMEM;
    if (sqlite3_recover* recover = sqlite3_recover_init_sql(m_handle, "main", &LogRecoveredSql, &target))
    {
        sqlite3_recover_config(recover, SQLITE_RECOVER_LOST_AND_FOUND, const_cast<char*>("lost_and_found"));
        int on = 1;
        sqlite3_recover_config(recover, SQLITE_RECOVER_ROWIDS, &on);
        sqlite3_recover_config(recover, SQLITE_RECOVER_FREELIST_CORRUPT, &on);
        sqlite3_recover_run(recover);
        code = sqlite3_recover_errcode(recover);
        if (code != SQLITE_OK)
            m_lastError = CString("recover_run; %:% (%)")
                              .Arg(code)
                              .Arg(CString(sqlite3_errstr(code)))
                              .Arg(CString(sqlite3_recover_errmsg(recover)));
        result = sqlite3_recover_finish(recover);
    }
    else
        m_lastError =
            CString("recover_run; %:% (%)").Arg(code).Arg(CString(sqlite3_errstr(code))).Arg(CString());

    if (target.db)
    {
        // An open transaction of an interrupted run is not left half written.
        if (!sqlite3_get_autocommit(target.db))
            sqlite3_exec(target.db, "COMMIT", nullptr, nullptr, nullptr);
        PutBackLostRows(m_handle, target.db, log);
        sqlite3_close_v2(target.db);
        log.Log(CString("Recovered data saved to % (% statements, % failed)")
                    .Arg(copyPath)
                    .Arg(target.statements)
                    .Arg(target.failed));
    }

    FinalizeStatements();
    // Closed before the guard takes the exclusive lock, which it could not have while this
    // connection held a lock of its own.
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;

    if (result == SQLITE_OK && copied && held)
    {
        if (!IsSound(copyPath))
            log.LogError(CString("The recovered copy % is damaged or empty; % stays in place")
                             .Arg(copyPath)
                             .Arg(m_connectionString));
        else if (!LockFile(guardFile, SQLITE_LOCK_EXCLUSIVE))
            log.LogError(CString("% is in use by another program; it stays in place, its recovered copy is %")
                             .Arg(m_connectionString)
                             .Arg(copyPath));
        else
            m_damagedPath = PutCopyInPlace(m_connectionString, copyPath, log);
    }
    // Closing the guard drops its locks.
    sqlite3_close_v2(guard);

    // The copy in the file's place, or else the damaged file again.
    Open(m_connectionString);
    if (m_damagedPath.IsNotEmpty())
    {
        log.LogError(
            CString("Damaged database % replaced by its recovered copy; the damaged file is kept as %")
                .Arg(m_connectionString)
                .Arg(m_damagedPath));
        CreateLostTables();
        getTables();
    }

    if (result != SQLITE_OK)
    {
        if (m_lastError.IsNotEmpty())
            m_lastError += ": ";
        m_lastError +=
            CString("sqlite3_recover_finish; %:%").Arg(result).Arg(CString(sqlite3_errstr(result)));
        return log.Return(false);
    }
    return true;
}
