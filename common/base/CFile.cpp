/*
 * Wraps one stdio stream for positioned and line-wise access, and adds whole-file and folder
 * operations beside it. LoadFile picks where the bytes come from: the in-memory map first, then
 * the registered reader for a path starting with ":", otherwise the disk. CopyFileContents reads
 * through a CFile and hands the bytes to SaveFile, which fills a temporary neighbour and renames
 * it over the target. The map is shared between threads under its own read-write lock and the
 * reader pointer is atomic, while a CFile has no lock. ListFolder and FolderExists share one
 * directory scan, differing in how they treat letter case.
 */
#include "common/base/CFile.h"

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"

#include <atomic>
#include <string>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Paths go to the system as UTF-8, the form Linux names are kept in.
const char* Native(const CString& path)
{
    // The pointer belongs to the string passed in, so it must be used before that string changes,
    // goes away or has c_str called again.
    return path.c_str(0);
}

typedef CAvlThreadSafeTree<CString, CByteArray> MemoryFiles;

MemoryFiles& MemoryFileMap()
{
    // Built on the first call, which C++ guards against two threads arriving together, so code
    // running during static initialisation can use the map too.
    static MemoryFiles map;
    return map;
}

std::atomic<ResourceReader> g_resourceReader{nullptr};

bool SameLetter(const CChar& a, const CChar& b)
{
    return a.ToLower() == b.ToLower();
}

// Wildcard match over code points: "*" any run, "?" any one.
bool MatchWildcard(const CString& pattern, const CString& name, bool ignoreCase)
{
    const int pn = pattern.Length();
    const int nn = name.Length();
    // starP is the place of the last "*" seen, or -1, and starN is where the name continues after
    // the run that star has taken so far. Only the last star is ever retried, so no recursion is
    // needed.
    int p = 0, n = 0, starP = -1, starN = 0;
    while (n < nn)
    {
        // The star is tested before the literal comparison; otherwise a "*" inside the name would
        // use up the pattern's star as an ordinary character.
        if (p < pn && pattern.GetAt(p) == CChar('*'))
        {
            starP = p++;
            starN = n;
        }
        else if (p < pn && (pattern.GetAt(p) == CChar('?') ||
                           (ignoreCase ? SameLetter(pattern.GetAt(p), name.GetAt(n))
                                       : pattern.GetAt(p) == name.GetAt(n))))
        {
            p++;
            n++;
        }
        else if (starP >= 0)
        {
            // On a mismatch the last star takes one more character and matching resumes just
            // behind it. With "*.csv" and "a.b.csv" the first dot matches, "b" fails against "c",
            // and the star grows until it covers "a.b"; the rest then matches.
            p = starP + 1;
            n = ++starN;
        }
        else
            return false;
    }
    // Stars left over match an empty run, so "a*" accepts "a"; anything else left in the pattern
    // means the name was too short.
    while (p < pn && pattern.GetAt(p) == CChar('*'))
        p++;
    return p == pn;
}

bool WriteAll(int fd, const unsigned char* data, unsigned int n)
{
    // write may take fewer bytes than asked, so the loop moves on by what was taken; a call
    // interrupted by a signal before it wrote anything is repeated.
    while (n > 0)
    {
        ssize_t w = write(fd, data, n);
        if (w < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= static_cast<unsigned int>(w);
    }
    return true;
}

} // namespace

CFile::CFile() : m_stream(nullptr), m_mode(0) {}

CFile::CFile(const CString& path, int mode) : CFile()
{
    Open(path, mode);
}

CFile::~CFile()
{
    Close();
}

bool CFile::Open(const CString& path, int mode)
{
    Close();
    // Path and mode are stored before the attempt, so GetPath names the requested file even when
    // opening fails; IsOpen tells whether it worked.
    m_path = path;
    m_mode = mode;
    const char* how = nullptr;
    switch (mode)
    {
    case 0:
        how = "rb";
        break;
    case 1:
    {
        // One call that creates a missing file and never truncates, so a file that
        // appears (or cannot be read) between a test and the open keeps its bytes.
        const int fd = open(Native(path), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // "rb+" matches the O_RDWR descriptor and does not truncate. From here fclose closes the
        // descriptor as well; only when fdopen fails is it still ours to close.
        m_stream = fdopen(fd, "rb+");
        if (!m_stream)
            close(fd);
        return m_stream != nullptr;
    }
    case 2:
        how = "wb";
        break;
    case 3:
        // In append mode the system puts each write at the end of the file, so an offset given to
        // Write moves the stream but not the place where the bytes land.
        how = "ab+";
        break;
    default:
        return false;
    }
    m_stream = fopen(Native(path), how);
    return m_stream != nullptr;
}

bool CFile::Close()
{
    if (!m_stream)
        return false;
    fclose(m_stream);
    m_stream = nullptr;
    return true;
}

int CFile::Size() const
{
    if (!m_stream)
        return 0;
    // Written bytes still in the stream's buffer count too.
    if (m_mode != 0)
        fflush(m_stream);
    struct stat st;
    if (fstat(fileno(m_stream), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<int>(st.st_size);
    // What is not a regular file has no useful st_size, so the end is found by seeking, and the
    // old position is put back for the caller's next read or write.
    long here = ftell(m_stream);
    fseek(m_stream, 0, SEEK_END);
    long size = ftell(m_stream);
    fseek(m_stream, here, SEEK_SET);
    return static_cast<int>(size);
}

int CFile::Tell() const
{
    return m_stream ? static_cast<int>(ftell(m_stream)) : 0;
}

bool CFile::HasMoreData() const
{
    return m_stream && Tell() < Size();
}

bool CFile::Read(CByteArray& out, int offset, int length)
{
    out.count = 0;
    if (!m_stream)
        return false;
    // With a negative offset this asks for more than the file holds: 100 bytes and offset -1 give
    // 101. That does no harm, as fread stops at the end and count becomes what really came. With
    // offset 0 an empty file gives length 0 and so false.
    if (length <= 0)
        length = Size() - offset;
    if (length <= 0)
        return false;
    out.Grow(static_cast<unsigned int>(length));
    if (offset >= 0)
        fseek(m_stream, offset, SEEK_SET);
    else
        fseek(m_stream, 0, SEEK_CUR); // stdio wants a seek between a write and a read
    size_t got = fread(out.data, 1, static_cast<size_t>(length), m_stream);
    out.count = static_cast<unsigned int>(got);
    return true;
}

CByteArray CFile::Read(int offset, int length)
{
    CByteArray out;
    Read(out, offset, length);
    return out;
}

CString CFile::ReadLine(bool keepEmpty)
{
    CString line;
    ReadLine(line, keepEmpty);
    return line;
}

bool CFile::ReadLine(CString& out, bool keepEmpty)
{
    if (!m_stream)
        return false;
    CByteArray bytes;
    bool ended = false;
    int c;
    while ((c = getc(m_stream)) != EOF)
    {
        // getc gives bytes as 0 to 255, so the parts of multi-byte UTF-8 characters, all 128 or
        // more, pass the test and are decoded together once the line is complete.
        if (c == '\t' || c >= 32)
            bytes.Append(static_cast<unsigned char>(c), 1);
        else if (c == '\n')
        {
            if (bytes.count > 0 || keepEmpty)
            {
                ended = true;
                break;
            }
        }
    }
    // A kept empty line is a line, not the end of the file.
    if (bytes.count == 0 && !ended)
        return false;
    // Also reached at the end of the file when bytes were collected, so a last line without a line
    // feed is still returned.
    out = bytes.toString();
    return true;
}

bool CFile::Write(const CByteArray& bytes, int offset)
{
    if (!m_stream)
        return false;
    if (offset >= 0)
        fseek(m_stream, offset, SEEK_SET);
    else
        fseek(m_stream, 0, SEEK_CUR); // stdio wants a seek between a read and a write
    // Tested after the seek, so writing nothing at a given offset still moves the position there.
    if (bytes.count == 0)
        return true;
    return fwrite(bytes.data, 1, bytes.count, m_stream) == bytes.count;
}

bool CFile::WriteByte(char byte)
{
    if (!m_stream)
        return false;
    fseek(m_stream, 0, SEEK_CUR);
    return fwrite(&byte, 1, 1, m_stream) == 1;
}

bool CFile::WriteLine(const CString& text)
{
    bool written = Write(text.toByteArray(0), -1);
    // WriteByte stands first so that the line end is attempted even when the text failed; the
    // result is true only when both succeeded.
    return WriteByte('\n') && written;
}

bool CFile::WriteZeros(int start, int length)
{
    if (length == 0)
    {
        int size = Size();
        if (size < start)
            return false;
        // A file of 100 bytes with start 40 gives 60 zeros, which reach exactly to the old end; a
        // start beyond the end was refused above.
        length = size - start;
    }
    if (length < 0)
        return false;
    CByteArray zeros;
    zeros.Append(static_cast<unsigned char>(0), static_cast<unsigned int>(length));
    return Write(zeros, start);
}

bool FileExists(const CString& path)
{
    const int fd = open(Native(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A folder opens for reading here too, but it is no file.
    struct stat st;
    const bool file = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    close(fd);
    return file;
}

bool RemoveFile(const CString& path)
{
    // remove also deletes a folder, provided it is empty.
    return remove(Native(path)) == 0;
}

bool MakeFolder(const CString& path)
{
    CString target(path);
    const char* name = target.c_str(0);
    struct stat status;
    if (mkdir(name, 0777) == 0)
        return true;
    // mkdir reports EEXIST for a plain file of that name too, so stat has to confirm a folder.
    // errno is tested first because stat may overwrite it.
    return errno == EEXIST && stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

bool RenameFile(const CString& oldPath, const CString& newPath)
{
    CString from(oldPath); // c_str caches per string, so two strings for two paths
    // An existing file at the new path is replaced, and the call fails when the two paths lie on
    // different file systems.
    return rename(from.c_str(0), newPath.c_str(0)) == 0;
}

int FileSize(const CString& path)
{
    CFile file(path, 0);
    // A file that cannot be opened gives 0, the same as an empty one.
    return file.Size();
}

bool CopyFileContents(const CString& source, const CString& destination)
{
    CByteArray bytes;
    {
        // The inner block closes the source before the destination is written.
        CFile in(source, 0);
        bytes = in.Read(-1, 0);
    }
    if (bytes.count == 0)
        return false;
    return SaveFile(destination, bytes);
}

bool SaveFile(const CString& path, const CByteArray& bytes)
{
    static std::atomic<unsigned int> serial(0);
    CString target(path);
    const char* targetName = target.c_str(0);

    // The new file gets the old one's permissions; a new name gets 0666 less the umask.
    struct stat old;
    const bool replacing = stat(targetName, &old) == 0;

    CString temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++)
    {
        char suffix[48];
        // The process number separates programs and the atomic counter separates threads: for
        // "a.txt", process 42 first tries "a.txt.~42.0.tmp". The name stays in the target's folder
        // because rename works only within one file system.
        snprintf(suffix, sizeof suffix, ".~%d.%u.tmp", static_cast<int>(getpid()), serial++);
        temp = path + CString(suffix);
        // O_EXCL refuses a name that exists, such as a leftover from an earlier run, and the loop
        // goes on to the next number; another error ends the attempt at once.
        fd = open(temp.c_str(0), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The mode given to open is cut by the umask, so the old permissions are set explicitly, and
    // before the rename makes the file visible under its real name.
    if (replacing)
        fchmod(fd, old.st_mode & 07777);
    bool ok = WriteAll(fd, bytes.data, bytes.count);
    // "ok" stands last here and below so that fsync and close run even after a failure. The bytes
    // must be on disk before the rename, or a crash could leave the target's name on an incomplete
    // file.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(0), targetName) == 0;
    if (!ok)
        unlink(temp.c_str(0));
    return ok;
}

bool LoadMemoryFile(const CString& path, CByteArray& out)
{
    MemoryFiles& map = MemoryFileMap();
    // Held until the copy is done, since Find returns a pointer to the stored array and a writer
    // could change it meanwhile.
    CRWLock::ReadScope scope(map.GetLock());
    const CByteArray* memory = MemoryFiles::Find(map.GetRoot(), path);
    if (!memory || memory->count == 0)
        return false;
    out = *memory;
    return true;
}

CByteArray LoadFile(const CString& path)
{
    CByteArray bytes;
    if (LoadMemoryFile(path, bytes))
        return bytes;
    if (path.Length() > 0 && path.GetAt(0) == CChar(':'))
    {
        ReadResource(path, bytes);
        return bytes;
    }
    if (ReadDiskFile(path, bytes))
        return bytes;
    return CByteArray();
}

void SetResourceReader(ResourceReader reader)
{
    g_resourceReader = reader;
}

bool ReadResource(const CString& path, CByteArray& out)
{
    out.count = 0;
    if (path.Length() == 0 || path.GetAt(0) != CChar(':'))
        return false;
    // Loaded once, so the pointer tested is the pointer called even if SetResourceReader runs in
    // between.
    const ResourceReader reader = g_resourceReader.load();
    if (!reader)
    {
        LogGlobalError(CString("No resources to read %").Arg(path));
        return false;
    }
    if (!reader(path, out))
    {
        out.count = 0;
        return false;
    }
    return true;
}

bool ReadDiskFile(const CString& path, CByteArray& out)
{
    out.count = 0;
    const int fd = open(Native(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // A file of size 0 passes with out empty and without a read, so true does not mean that there
    // are bytes.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 0x7fffffff;
    if (ok && st.st_size > 0)
    {
        const unsigned size = static_cast<unsigned>(st.st_size);
        out.Grow(size);
        while (out.count < size)
        {
            const ssize_t r = read(fd, out.data + out.count, size - out.count);
            if (r < 0 && errno == EINTR)
                continue;
            // A return of 0 means the file became shorter after fstat; the count then falls short
            // of size and the partial bytes are dropped below.
            if (r <= 0)
                break;
            out.count += static_cast<unsigned>(r);
        }
        ok = out.count == size;
    }
    close(fd);
    if (!ok)
        out.count = 0;
    return ok;
}

bool AddMemoryFile(const CString& path, const CByteArray& bytes)
{
    MemoryFiles& map = MemoryFileMap();
    CRWLock::WriteScope scope(map.GetLock());
    CByteArray& stored = map[path];
    stored = bytes;
    // Zero bytes give false here, and LoadMemoryFile treats such an entry as absent, so LoadFile
    // goes on to the reader or the disk.
    return stored.count > 0;
}

CString GetCurrentFolder()
{
    CString folder;
    // With a null buffer getcwd allocates one of the needed size, which has to be freed here.
    char* cwd = getcwd(nullptr, 0);
    if (cwd)
    {
        folder = CString(cwd);
        free(cwd);
    }
    else if (GetGlobalLogger())
        GetGlobalLogger()->LogError("Failed to get current path?");
    if (folder.GetAt(folder.Length() - 1) != CChar('/'))
        folder += CChar('/');
    return folder;
}

CString SetCurrentFolder(const CString& path)
{
    if (chdir(Native(path)) != 0)
    {
        // Not reported: the caller sees where it is from the result.
    }
    return GetCurrentFolder();
}

CString GetHomePath()
{
    const char* home = getenv("HOME");
    return CString(home ? home : "") + CString("/");
}

CString GetProgramFolder()
{
    std::string target(256, '\0');
    for (;;)
    {
        const ssize_t n = readlink("/proc/self/exe", &target[0], target.size());
        if (n < 0)
            return GetCurrentFolder();
        // readlink adds no terminating null and cuts a long path silently. A result that fills the
        // buffer may therefore be cut, so it is doubled and asked again; only a shorter one is
        // known to be whole.
        if (static_cast<size_t>(n) < target.size())
        {
            target.resize(static_cast<size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    const size_t slash = target.rfind('/');
    // The slash itself is kept: "/opt/app/run" gives "/opt/app/".
    return CString(target.substr(0, slash + 1).c_str());
}

bool Exec(const CString& command, CString& output)
{
    CLogger logger("Exec", command);
    output.Clear();
    CString cmd(command);
    FILE* pipe = popen(cmd.c_str(0), "r");
    if (!pipe)
        return logger.Return(false, "Can't open pipe?");
    // Decoded once at the end, so a character is never cut between two reads.
    CByteArray bytes;
    unsigned char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        bytes.Append(CByteArray(buffer, static_cast<unsigned int>(got)), 0);
    pclose(pipe);
    // The text constructor needs a terminating null; output that itself contains a null byte ends
    // there.
    bytes.Append(static_cast<unsigned char>(0), 1);
    output = CString(reinterpret_cast<const char*>(bytes.data));
    return output.IsNotEmpty();
}

namespace
{
CStringArray Listing(const CString& folder, const CString& pattern, bool folders, bool withPath,
                     bool ignoreCase)
{
    CStringArray list;
    CString base(folder);
    for (int i = 0; i < 2 && base.GetAt(base.Length() - 1) == CChar('/'); i++)
        base = base.Left(base.Length() - 1);

    // A pattern with folders in it searches the last folder it names; the
    // entries are still written under the given folder.
    CString match(pattern);
    CString where = base + CString("/");
    int slash = -1;
    for (int i = pattern.Length() - 1; i >= 0 && slash < 0; i--)
        if (pattern.GetAt(i) == CChar('/'))
            slash = i;
    if (slash >= 0)
    {
        where += pattern.Left(slash);
        // With folder "." and pattern "a/b*" the search opens "./a" and matches names against
        // "b*".
        match = pattern.Mid(slash + 1);
    }
    // Handled apart because MatchWildcard would demand a dot in the name.
    const bool everything = match == CString("*.*");

    DIR* dir = opendir(where.c_str(0));
    if (!dir)
        return list;
    CString dirPath(where);
    while (struct dirent* entry = readdir(dir))
    {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        // Decoded before matching, so "?" stands for one character and not for one byte of it.
        CString name = CByteArray(raw, TextLength(raw)).toString();
        if (!everything && !MatchWildcard(match, name, ignoreCase))
            continue;
        bool isFolder;
        // Some file systems do not report a type, and a link says nothing about its target, so
        // both are settled by stat, which follows links. A link to a folder counts as a folder; a
        // broken link is listed with the files.
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
            isFolder = entry->d_type == DT_DIR;
        else
        {
            struct stat st;
            std::string full = std::string(dirPath.c_str(0)) + "/" + raw;
            isFolder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder != folders)
            continue;
        list.Append(withPath ? base + CString("/") + name : name, 1);
    }
    closedir(dir);
    if (list.count > 0)
        list.Sort(0);
    return list;
}

} // namespace

CStringArray ListFolder(const CString& folder, const CString& pattern, bool folders,
                        bool withPath)
{
    return Listing(folder, pattern, folders, withPath, true);
}

bool FolderExists(const CString& name)
{
    // Answered here because Listing skips both entries.
    if (name == CString(".") || name == CString(".."))
        return true;
    // Spelled as on disk: a caller that finds "Settings" goes on to use that very path, which
    // Linux would not find for a folder named "settings".
    return Listing(CString("."), name, true, true, false).count > 0;
}
