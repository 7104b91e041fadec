#pragma once
// "Scheduled event": one row of the schedule, added, edited, or the values given to several
// selected runs at once. Writes the caller's row on Ok; proposes the next row from the last one
// accepted. Borrows the row, the run types and the group names, which outlive the dialog; owns
// its form. Holds the arrow cursor while it lives. GUI thread only.

#include "common/base/CArray.h"
#include "common/base/CString.h"

#include <QDialog>

class CApplication;
class CRow;
class CRunType;
class CStringArray;

namespace Ui
{
class CScheduleEditor;
}

// The last entry accepted outside several-rows mode, from which the next added row is proposed:
// its day (0 none), the next start ("hh:mm", empty before the first), duration in minutes, the
// positions in the group, type and subgroup lists, and the details. Lives as long as the program.
struct SLastScheduleEntry
{
    int day = 0;
    CString start;
    int duration = 0;
    int groupIndex = 0;
    int typeIndex = 0;
    int heatIndex = 0;
    CString details;
};
extern SLastScheduleEntry g_lastScheduleEntry;

class CScheduleEditor : public QDialog
{
    Q_OBJECT

public:
    // advanceMode: how Ok proposes the next row; every caller passes 0. With a parent that is
    // the main window the run-type and group buttons work through it, else they do nothing.
    CScheduleEditor(bool add, CRow* row, CArray<CRunType>* runTypes, CStringArray* groups, int advanceMode,
                    bool severalRows, QWidget* parent);
    ~CScheduleEditor() override;

    CScheduleEditor(const CScheduleEditor&) = delete;
    CScheduleEditor& operator=(const CScheduleEditor&) = delete;

    void updatePauseState();
    void initFields();

private slots:
    void on_pause_clicked();
    void on_accepted_clicked();
    void on_cancel_clicked();
    void on_type_currentIndexChanged(int index);
    void on_editRunType_clicked();
    void on_addRunType_clicked();
    void on_addNewGroup_clicked();

private:
    // The run types' names (after a blank entry in several-rows mode).
    void fillTypes();
    void fillGroups();
    // The run type of the entry at the position of type; -1 for the blank entry or none.
    int runTypeIndex(int position) const;

    bool addMode;
    CRow* row;                  // not owned
    CArray<CRunType>* runTypes; // not owned: the program's run types
    CStringArray* groups;       // not owned; the add-group button appends to it
    CApplication* mainWindow;   // not owned; null unless the parent is the main window
    bool severalRows;
    int advanceMode;
    Ui::CScheduleEditor* ui;
};
