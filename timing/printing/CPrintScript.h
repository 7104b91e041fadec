#pragma once
// The interpreter of print templates: a race script that also shows a message to the operator
// ("messagebox") and prints an HTML document with the operator's print settings ("printer").
// The race and database functions are not found in it. The window, the owner and the race state
// belong to the creator and outlive the script. GUI thread only (modal boxes and print dialogs).

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/feeds/CRaceScript.h"

#include <QString>

class CRaceState;
class QObject;
class QWidget;

class CPrintScript : public CRaceScript
{
public:
    // No connection; the two server texts are not owned and outlive the script. Without a race
    // state "printer" is not found either.
    CPrintScript(CRaceState* raceState, const CString* emailServer, const CString* authenticationServer);
    ~CPrintScript() override;

    bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled) override;

    // The print context, filled by the creator from its print settings before the run.
    QObject* parentWindow = nullptr; // not owned: parent of each print job
    QWidget* owner = nullptr;        // not owned: handed to each print job as it is
    QString printerName;             // empty: the system's default printer
    int fontSize = 0;
    bool showOptions = false; // the print dialog first
    bool preview = false;
    bool pdf = false;

    // A parameter as the text it holds. The bytes a script binds are UTF-8 text whatever kind
    // they were bound as, so a tab in a name prints as a tab and not as Base64; a value of
    // another kind gives its text form.
    static QString ParamText(SFunction& call, unsigned index);

private:
    void Messagebox(SFunction& call);
    void Printer(SFunction& call);
};

// The whole file (a resource path such as ":/templates/penalty.script" too) into out; false,
// with out as it was, when it cannot be opened or read.
bool readFileBytes(CByteArray& out, const CString& path);
