// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/printing/CPrintScript.h"

#include "common/base/CVariant.h"
#include "common/script/CElementNode.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/PrintJobs.h"

#include <QFile>

#include <memory>

CPrintScript::CPrintScript(CRaceState* raceState, const CString* emailServer, const CString* authenticationServer)
    : CRaceScript(nullptr, raceState, emailServer, authenticationServer)
{
}

CPrintScript::~CPrintScript() {}

// The two names of this class are matched first and everything else goes to CScriptHtml. handled
// reports that the name was found; the return value here is true whatever the operator answers or
// the print job gives back.
bool CPrintScript::CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled)
{
    if (call.node)
    {
        const CByteArray& name = call.node->element.Bytes();
        if (name == CString("messagebox"))
        {
            Messagebox(call);
            handled = true;
            return true;
        }
        // Without a race state this test fails and the call falls through to CScriptHtml like an
        // unknown name.
        if (name == CString("printer") && GetRaceState())
        {
            Printer(call);
            handled = true;
            return true;
        }
    }
    // Past the race and database layers: their functions are no names of a print script.
    return CScriptHtml::CallBuiltin(call, depth, out, handled);
}

// A missing parameter reads as empty text, so callers may ask for an index the script did not
// pass.
QString CPrintScript::ParamText(SFunction& call, unsigned index)
{
    if (index >= call.GetParamCount())
        return QString();
    const CVariant value = call.GetParam(index);
    // The three byte kinds are read through their bytes, since the text form of a byte array need
    // not be the text it holds. Numbers and other kinds have no such bytes and use their text
    // form.
    switch (value.GetType())
    {
    case CVariant::bytearray:
    case CVariant::constchararray:
    case CVariant::string:
        return toQString(CString(value.toByteArray()));
    default:
        return toQString(value.toString(CString()));
    }
}

void CPrintScript::Messagebox(SFunction& call)
{
    // The script waits until the operator closes the box.
    showInformation(nullptr, QString(), ParamText(call, 0));
}

void CPrintScript::Printer(SFunction& call)
{
    const unsigned count = call.GetParamCount();
    const QString document = ParamText(call, 0);
    const QString title = count >= 2 ? ParamText(call, 1) : QString();
    const QString subTitle1 = count >= 3 ? ParamText(call, 2) : QString();
    const QString subTitle2 = count >= 4 ? ParamText(call, 3) : QString();
    // The job lives for this call only, so a script that calls "printer" twice gets two
    // independent jobs, each with the same print settings but its own titles.
    std::unique_ptr<CPrintJob> job =
        createPrintJob(parentWindow, owner, GetRaceState(), printerName, title, subTitle1, subTitle2);
    job->printDocument(false, showOptions, preview, pdf, fontSize, document);
}

bool readFileBytes(CByteArray& out, const CString& path)
{
    QFile file(toQString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a read error, so the error state must be checked
    // before the bytes count as the whole file. out is assigned only after that; an empty file
    // succeeds with empty bytes.
    if (file.error() != QFileDevice::NoError)
        return false;
    out = toCByteArray(bytes);
    return true;
}
