#include "timing/results/ResultFiles.h"

#include "common/base/CFile.h"
#include "common/race/CRaceState.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace resultfiles
{
namespace
{
// Names from data (imported runs, web pages) could climb out of the chosen folder.
CString NoSeparators(const CString& text)
{
    return text.Replace(CString("/"), CString("_")).Replace(CString("\\"), CString("_"));
}

// A run's JSON text into rows; false when scratch does not take it.
bool TakeRun(const CByteArray& json, CRaceState& scratch, std::vector<CRow>& rows)
{
    if (!scratch.fromJson(json))
        return false;
    scratch.EnsureStopTime(false);
    rows.push_back(scratch.toSummaryRow());
    return true;
}
} // namespace

CString GroupFolderName(const CString& group)
{
    const CString name = NoSeparators(group);
    if (name == CString(".") || name == CString(".."))
        return CString("_");
    return name;
}

CString FileName(int id, const CString& typeName, const CString& heat)
{
    CString name = CString::fromInt(id) + CString("_") + typeName;
    if (!heat.IsEmpty())
        name += CString("_") + heat;
    return NoSeparators(name).Replace(CString(":"), CString("_"));
}

CString FilePath(const CString& folder, int id, const CString& group, const CString& typeName,
                 const CString& heat)
{
    const CString groupFolder = GroupFolderName(group);
    CString path = folder;
    if (!groupFolder.IsEmpty())
        path += CString("/") + groupFolder;
    return path + CString("/") + FileName(id, typeName, heat) + CString(".json");
}

CByteArray Content(CRaceState& run)
{
    CByteArray bytes = run.toJson(0, true, true, 0);
    bytes.Append(static_cast<unsigned char>('\n'), 2);
    return bytes;
}

bool Save(const CString& folder, int id, CRaceState& run, CString& path)
{
    path = FilePath(folder, id, run.group, run.runType.name, run.heat);
    const CString groupFolder = GroupFolderName(run.group);
    // A folder that cannot be made shows as the file that cannot be written.
    if (!groupFolder.IsEmpty())
        MakeFolder(folder + CString("/") + groupFolder);
    return SaveFile(path, Content(run));
}

EImport ImportRows(const CByteArray& bytes, CRaceState& scratch, std::vector<CRow>& rows)
{
    if (TakeRun(bytes, scratch, rows))
        return EImport::Run;
    CParser document;
    if (!document.LoadJson(bytes, false))
        return EImport::NotJson;
    const CElement key(CString("racestate"), CTokens::LABEL);
    const CString valuePath(":{");
    // Each key on its own: one without a value must not end the search.
    for (CElementNode* found = document.Find(key, CString()); found; found = document.FindNext(key, CString()))
    {
        CElementNode* value = found->Find(valuePath);
        if (!value || value->element.Bytes().count == 0)
            continue;
        TakeRun(value->element.Bytes(), scratch, rows);
    }
    return EImport::Document;
}

} // namespace resultfiles
