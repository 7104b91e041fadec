#pragma once
// The combine-races dialog: the official picks how the selected stored runs become one run,
// names it, picks its group and class and may edit the user script; Ok combines them
// (CRaceCombiner, CRaceCombineScript) and replaces the caller's output row by the new run's
// summary row. Borrows the folders and the output row, which outlive it; owns its form, the
// runs and the script session. GUI thread only.

#include "common/base/CString.h"
#include "common/race/CRaceCombiner.h"
#include "common/web/CWebSession.h"

#include <QDialog>

class CAppFolders;
class CLapRecord;
class CRaceScript;
class CRow;
class CRows;
class CStringArray;
namespace Ui
{
class CCombileRaces;
}

class CCombileRaces : public QDialog
{
    Q_OBJECT
public:
    // A selected row whose data do not read is reported ("Invalid race data?") here; the
    // modal run then returns Rejected at once without showing the window.
    CCombileRaces(QWidget* parent, CAppFolders* folders, const CRows& selectedRows,
                  const CStringArray& classNames, const CRows& groupRows, CRow& outputRow);
    ~CCombileRaces() override;

    CCombileRaces(const CCombileRaces&) = delete;
    CCombileRaces& operator=(const CCombileRaces&) = delete;

    int exec() override;
    // False when a selected run did not read: nothing can be combined.
    bool runsRead() const { return readOk; }
    CRaceState getCombinedRaceState();

    void applyOptions();
    void processRacesToLapRecords();
    // A new script prepared with the runs, owned by the caller.
    CRaceScript* createScript();
    bool loadHeatPoints(const CString& group, CRows& out) const;
    int getHeatPoints(const CLapRecord& record) const;
    static bool findCompetitorRecord(const CArray<CLapRecord>& list, const CLapRecord& record,
                                     unsigned& index);

    // How long the user script may run on Ok before it is stopped.
    void setScriptTimeLimit(unsigned ms) { scriptTimeLimitMs = ms; }
    static const unsigned kDefaultScriptTimeLimitMs = 60000;
    static QString exampleScript();

private slots:
    void on_position_toggled(bool checked);
    void on_useHeatPointsForRows_clicked(bool checked);
    void on_scriptEditor_clicked();
    void on_buttonBox_accepted();

private:
    CRaceCombiner::Method chosenMethod() const;
    void showComparison();

    CAppFolders* folders; // not owned; kept for the caller's sake, not used
    CRow* output;         // not owned
    CRaceCombiner combiner;
    CWebSession session;
    CString emailServer;
    CString authenticationServer;
    bool readOk = true;
    unsigned scriptTimeLimitMs = kDefaultScriptTimeLimitMs;
    Ui::CCombileRaces* ui;
};
