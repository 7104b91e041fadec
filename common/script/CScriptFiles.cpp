// The file, stream and console built-ins: load, save, erase, files and
// folders below the document root and the user folder, the named and call
// streams, print, println and trace. Built into lw_script.
#include "common/script/CScript.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/widgets/FolderPaths.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace
{
std::mutex g_userFolderLock;
// A test's own folder in place of the user folder of the folder rules; empty when none.
CString& UserFolderOverride()
{
    static CString folder;
    return folder;
}

// The named streams of every script of the process, by the label's bytes. Entries are never
// removed, so a stream found under the lock stays valid after it; each stream locks itself.
CAvlTree<CByteArray, CStream>& NamedStreams()
{
    static CAvlTree<CByteArray, CStream> streams;
    return streams;
}

CStream& NamedStream(const CByteArray& label)
{
    static CCriticalSection lock;
    lock.Enter("NamedStreams");
    CStream& stream = NamedStreams()[label];
    lock.Leave();
    return stream;
}

// "/" first, or a drive letter's ":" second.
bool IsAbsolute(const CString& path)
{
    return (path.Length() > 0 && path.GetAt(0) == CChar('/')) ||
           (path.Length() > 1 && path.GetAt(1) == CChar(':'));
}

// A part between "/" or "\" that is "..".
bool ClimbsUp(const CByteArray& path)
{
    unsigned start = 0;
    for (unsigned k = 0; k <= path.count; ++k)
    {
        if (k < path.count && path.data[k] != '/' && path.data[k] != '\\')
            continue;
        if (k - start == 2 && path.data[start] == '.' && path.data[start + 1] == '.')
            return true;
        start = k + 1;
    }
    return false;
}

// True when path is the folder itself or lies below it. The folder, made absolute against
// the current folder, ends in "/".
bool IsWithin(const CByteArray& path, const CString& folder)
{
    if (folder.IsEmpty())
        return false;
    CByteArray base = (IsAbsolute(folder) ? folder : GetCurrentFolder() + folder).toByteArray(0);
    if (base.data[base.count - 1] != '/')
        base.Append(static_cast<unsigned char>('/'), 1);
    if (path.count + 1 == base.count)
        return std::equal(path.data, path.data + path.count, base.data);
    return path.count >= base.count && std::equal(base.data, base.data + base.count, path.data);
}

// The path a file built-in names: relative paths lie below the document root.
CString ResolvePath(const CByteArray& value)
{
    const CString text(value);
    return IsAbsolute(text) ? text : CScript::GetDocumentRoot() + text;
}

bool Climbs(const CString& text, const char* builtin)
{
    if (!ClimbsUp(text.toByteArray(0)))
        return false;
    LogGlobalError(CString("%(): path '%' refused: it climbs out of its folder with \"..\"")
                       .Arg(CString(builtin))
                       .Arg(text));
    return true;
}

// False, with one log line, for a path that climbs out with ".." or an absolute path outside
// both the document root and the user folder: pages pass what requests carry. The checks read
// the text as it goes to the file system, after decoding.
bool MayReach(const CByteArray& value, const CString& path, const char* builtin)
{
    const CString text(value);
    if (Climbs(text, builtin))
        return false;
    if (!IsAbsolute(text))
        return true;
    const CByteArray bytes = path.toByteArray(0);
    if (IsWithin(bytes, CScript::GetDocumentRoot()) || IsWithin(bytes, CScript::GetUserFolder()))
        return true;
    LogGlobalError(CString("%(): path '%' refused: outside the document root and the user folder")
                       .Arg(CString(builtin))
                       .Arg(text));
    return false;
}
} // namespace

void CScript::SetUserFolder(const CString& path)
{
    std::lock_guard<std::mutex> hold(g_userFolderLock);
    UserFolderOverride() = path;
    if (path.IsNotEmpty() && path.GetAt(path.Length() - 1) != CChar('/'))
        UserFolderOverride() += CString("/");
}

CString CScript::GetUserFolder()
{
    {
        std::lock_guard<std::mutex> hold(g_userFolderLock);
        if (UserFolderOverride().IsNotEmpty())
            return UserFolderOverride();
    }
    return GetAppUserFolderPath();
}

bool CScript::BuiltinLoad(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("load($path); Load content from $path."));
        return true;
    }
    CByteArray value;
    if (!EvaluateArgument(node, 0, call, depth, value))
    {
        AddError(node, CString("load(path) evaluation failed"));
        return false;
    }
    const CString path = ResolvePath(value);
    CByteArray bytes;
    // In-memory files are the program's own documents, wherever their names point.
    if (!LoadMemoryFile(path, bytes) && MayReach(value, path, "load"))
        bytes = LoadFile(path);
    out.WriteBytes(bytes);
    return true;
}

bool CScript::BuiltinSave(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("save($path,$data); Save data to $path. Return true if succeeded"));
        return true;
    }
    CByteArray value, data;
    if (!EvaluateArgument(node, 0, call, depth, value))
    {
        AddError(node, CString("save(path,data), path evaluation failed"));
        return false;
    }
    if (!EvaluateArgument(node, 1, call, depth, data))
    {
        AddError(node, CString("save(path,data), data evaluation failed"));
        return false;
    }
    const CString path = ResolvePath(value);
    if ((!m_fileWriteGuard || m_fileWriteGuard("save", path, &data)) && MayReach(value, path, "save") &&
        SaveFile(path, data))
        out.Write(CString("true"));
    return true;
}

bool CScript::BuiltinErase(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("erase($path); Erase file $path. Return true if succeeded"));
        return true;
    }
    CByteArray value;
    if (!EvaluateArgument(node, 0, call, depth, value))
    {
        AddError(node, CString("erase(path), path evaluation failed"));
        return false;
    }
    const CString path = ResolvePath(value);
    if ((!m_fileWriteGuard || m_fileWriteGuard("erase", path, nullptr)) && MayReach(value, path, "erase") &&
        RemoveFile(path))
        out.Write(CString("true"));
    return true;
}

bool CScript::ListBuiltin(CElementNode* node, SFunction* call, int depth, CStream& out, bool folders)
{
    const char* const builtin = folders ? "folders" : "files";
    const CString name(builtin);
    if (!call)
    {
        out.WriteLine(folders
                          ? CString("folders($path,$wildcard,$array); List subfolders of defined $path to "
                                    "$array. Return numner of items.")
                          : CString("files($path,$wildcard,$array); List files of defined $path to $array. "
                                    "Return numner of items."));
        return true;
    }
    static const char* const kParts[3] = {"path", "wildcard", "array"};
    CByteArray values[3];
    for (int k = 0; k < 3; ++k)
    {
        if (!EvaluateArgument(node, k, call, depth, values[k]))
        {
            AddError(
                node,
                CString("%($path,$wildcard,$array), % evaluation failed").Arg(name).Arg(CString(kParts[k])));
            return false;
        }
    }
    const CString path = ResolvePath(values[0]);
    unsigned listed = 0;
    // The wildcard may name folders of its own, so it may not climb either. An empty path is
    // the current folder, not the file system's root.
    if (MayReach(values[0], path, builtin) && !Climbs(CString(values[1]), builtin))
    {
        const CStringArray entries =
            ListFolder(path.IsEmpty() ? CString(".") : path, CString(values[1]), folders, false);
        const CString array(values[2]);
        for (; listed < entries.count && call->variables; ++listed)
        {
            const CString member = CString("%.%").Arg(array).Arg(listed);
            (*call->variables)[CElement(member.toByteArray(0), VARIABLE)] = CVariant(entries.data[listed]);
        }
    }
    out.Write(CString::fromUInt(listed));
    return true;
}

bool CScript::BuiltinFiles(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return ListBuiltin(node, call, depth, out, false);
}

bool CScript::BuiltinFolders(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return ListBuiltin(node, call, depth, out, true);
}

CStream* CScript::ChooseStream(const CByteArray& label)
{
    if (label.count)
        return &NamedStream(label);
    return m_callStack.GetCount() ? &m_callStack.GetTail()->stream : nullptr;
}

bool CScript::BuiltinStream(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(
            CString("stream([$label,]$data); Set $data to global stream $label for reading. If label "
                    "is not present, stream is local."));
        return true;
    }
    CByteArray first, data;
    if (!EvaluateArgument(node, 0, call, depth, first))
    {
        AddError(node, CString("stream($label,$data), label evaluation failed"));
        return false;
    }
    // With no second value the first one is the data, for the call's own stream.
    const bool labelled = EvaluateArgument(node, 1, call, depth, data) && data.count;
    CStream* stream = ChooseStream(labelled ? first : CByteArray());
    if (!stream)
    {
        AddError(node, CString("stream($label,$data), stack missing?"));
        return false;
    }
    stream->SetStream(labelled ? data : first);
    return true;
}

CStream* CScript::LabelledStream(CElementNode* node, SFunction* call, int depth, const char* builtin)
{
    CByteArray label;
    if (!EvaluateArgument(node, 0, call, depth, label))
        label.count = 0;
    CStream* stream = ChooseStream(label);
    if (!stream)
        AddError(node, CString("%(), stack missing?").Arg(CString(builtin)));
    return stream;
}

bool CScript::BuiltinReadln(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("readln($label); Read data from stream $label."));
        return true;
    }
    CStream* stream = LabelledStream(node, call, depth, "readln");
    if (stream)
        out.Write(stream->ReadLine(false));
    return stream != nullptr;
}

bool CScript::BuiltinStreamCount(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(
            CString("streamCount([$label]); Stream count in bytes. Optional: $label = global stream."));
        return true;
    }
    CStream* stream = LabelledStream(node, call, depth, "streamCount");
    if (stream)
        out.Write(CString::fromUInt(stream->Count()));
    return stream != nullptr;
}

bool CScript::PrintBuiltin(CElementNode* node, SFunction* call, int depth, CStream& out, bool line)
{
    if (!call)
    {
        out.WriteLine(line ? CString("println(str); Print line with LF to console.")
                           : CString("print(string); Print string to console."));
        return true;
    }
    CByteArray value;
    if (!EvaluateArgument(node, 0, call, depth, value))
    {
        AddError(node, line ? CString("println(<val>) evaluation failed")
                            : CString("print(<val>) evaluation failed"));
        return false;
    }
    CByteArray text = CString(value).toByteArray(0);
    if (line)
        text.Append(static_cast<unsigned char>('\n'), 1);
    if (text.count)
    {
        std::fwrite(text.data, 1, text.count, stdout);
        std::fflush(stdout);
    }
    return true;
}

bool CScript::BuiltinPrint(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return PrintBuiltin(node, call, depth, out, false);
}

bool CScript::BuiltinPrintln(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return PrintBuiltin(node, call, depth, out, true);
}

bool CScript::BuiltinTrace(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("Write TRACE message into log file"));
        return true;
    }
    CByteArray value;
    if (EvaluateArguments(node, call, depth, value) && GetGlobalLogger())
        LogGlobalLine(CString("TRACE: %").Arg(CString(value)));
    return true;
}
