#pragma once
// Files and folders: CFile is one stdio stream opened in one of four binary
// modes; the free functions test, remove, rename, copy, save and load files,
// list folders and run a command. Paths are UTF-8 with "/" between folders.
// A CFile belongs to one thread; the in-memory file map (AddMemoryFile,
// LoadFile) is safe between threads.

#include "common/base/CString.h"

#include <cstdio>

class CByteArray;
class CStringArray;

class CFile
{
public:
    // Modes: 0 read ("rb"); 1 read and write, created when missing, never
    // truncated; 2 write, created or truncated ("wb"); 3 read and append,
    // created when missing ("ab+").
    CFile();
    CFile(const CString& path, int mode);
    virtual ~CFile();

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Closes a previous stream first; false for a mode outside 0-3.
    bool Open(const CString& path, int mode);
    // False when nothing was open.
    bool Close();
    bool IsOpen() const { return m_stream != nullptr; }
    CString GetPath() const { return m_path; }

    int Size() const;
    int Tell() const;
    bool HasMoreData() const;

    // A negative offset reads from the current position; a length of 0 or
    // less reads to the end. True also when fewer bytes came.
    bool Read(CByteArray& out, int offset, int length);
    CByteArray Read(int offset, int length);
    // One line without its end; CR and other control bytes but tab dropped;
    // empty lines skipped unless keepEmpty. UTF-8.
    CString ReadLine(bool keepEmpty);
    // False, with out unchanged, at the end of the file.
    bool ReadLine(CString& out, bool keepEmpty);

    // A negative offset writes at the current position.
    bool Write(const CByteArray& bytes, int offset);
    bool WriteByte(char byte);
    // UTF-8 and a single LF.
    bool WriteLine(const CString& text);
    // A length of 0 zeroes from start to the end of the file.
    bool WriteZeros(int start, int length);

private:
    FILE* m_stream;
    int m_mode;
    CString m_path;
};

// Something that opens for reading as a file; a folder is none.
bool FileExists(const CString& path);
bool RemoveFile(const CString& path);
// Makes one folder (not its parents); true when the path is a folder afterwards.
bool MakeFolder(const CString& path);
bool RenameFile(const CString& oldPath, const CString& newPath);
int FileSize(const CString& path);
// The destination is replaced only after the whole source was read; an empty
// or unreadable source leaves it as it was and gives false.
bool CopyFileContents(const CString& source, const CString& destination);
// Writes a temporary file beside the target and renames it over the target,
// so the target holds either the old or the new bytes, never a part.
bool SaveFile(const CString& path, const CByteArray& bytes);
// The in-memory file of that exact path when it has content, else, for a path
// beginning with ":", the program's resource of that name (ReadResource), else
// the file on disk, else empty.
CByteArray LoadFile(const CString& path);

// Reads the whole resource named by a ":" path (":/web/index.script") into out;
// false, with out empty, when it has none. Each program fills the reader once at
// start, before any worker thread runs (the timing program with its Qt
// resources); a null reader takes it away again.
typedef bool (*ResourceReader)(const CString& path, CByteArray& out);
void SetResourceReader(ResourceReader reader);
// False, with out empty, for a path without ":" first, a resource the reader
// lacks, or no reader at all (then with one log line).
bool ReadResource(const CString& path, CByteArray& out);
// The whole file on disk (never an in-memory file); false, with out empty, when
// it cannot be opened, is a folder or could not be read to its end.
bool ReadDiskFile(const CString& path, CByteArray& out);
// Only the in-memory file of that exact path: false, with out unchanged, when
// there is none or it is empty.
bool LoadMemoryFile(const CString& path, CByteArray& out);
// Stores a copy of the bytes as an in-memory file; empty bytes hide it again.
// True when the stored content is not empty.
bool AddMemoryFile(const CString& path, const CByteArray& bytes);

// The current folder, ending with "/".
CString GetCurrentFolder();
// Changes the current folder of the whole process; returns GetCurrentFolder.
CString SetCurrentFolder(const CString& path);
// $HOME followed by "/".
CString GetHomePath();
// The folder the running program was started from, ending with "/"; the
// current folder when the kernel does not tell.
CString GetProgramFolder();

// Runs the command through /bin/sh and collects its standard output; true
// when there was output. The text is given to the shell as it is: never put
// outside input (names, settings, anything from the network or a user) into
// a command.
bool Exec(const CString& command, CString& output);

// Entries of folder matching pattern, sorted without regard to case; "." and
// ".." never. The pattern knows "*" (any run) and "?" (any one character)
// and ignores letter case ("*.csv" finds "RESULTS.CSV"); "*.*" matches every
// name, with or without a dot. With folders set only folders are listed, otherwise only
// the rest. With withPath each entry reads folder/name.
CStringArray ListFolder(const CString& folder, const CString& pattern, bool folders,
                        bool withPath);
// "." and "..", or a folder of that name (or pattern) in the current folder,
// spelled in the same letter case.
bool FolderExists(const CString& name);

// ---- Cache of whole files (CFileCache.cpp) ----
// For readers that ask for the same files again and again (the web server's files). Each call
// checks the file on disk (one status query): a file whose device, inode, size, modification or
// change time differs from the kept copy is read again, so a changed file is never given stale.
// A file changed less than the settle time before it was read is not kept, since a second change
// within the clock's step could leave those times as they were. Any thread.

// As FileExists.
bool CachedFileExists(const CString& path);
// As ReadDiskFile.
bool ReadCachedFile(const CString& path, CByteArray& out);
// While one lives on a thread, the cache takes each path's status once on that thread (the
// first call's), for one answer that asks whether a file exists and then reads it.
class CFileCacheScope
{
public:
    CFileCacheScope();
    ~CFileCacheScope();
    CFileCacheScope(const CFileCacheScope&) = delete;
    CFileCacheScope& operator=(const CFileCacheScope&) = delete;
};
// Milliseconds (2000 by default); for tests.
void SetFileCacheSettleMs(long long ms);
void ClearFileCache();
// Reads answered from the kept copy.
unsigned long long GetFileCacheHits();
