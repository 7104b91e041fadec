#pragma once
// The lap log of a run, followed live: every lap-log entry of a race state as a result row,
// and a lap chart with one column per lap (or per lap and timeline) listing the competitors in
// the order they completed it, each in a colour of its own. New entries are read once a
// second. Borrows the race state and the folders, which outlive it; owns its form. GUI thread
// only.

#include "common/base/CArray.h"
#include "common/database/CRow.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <set>

class CAppFolders;
class CChartDelegate;
class CWorkProgress;
class CLapRecord;
class CRaceState;
class CTableEditor;
class QTableWidget;

namespace Ui
{
class CLapLogDialog;
}

class CLapLogDialog : public QDialog
{
    Q_OBJECT

public:
    CLapLogDialog(CRaceState* raceState, CAppFolders* folders, const CRow& columns, QWidget* parent);
    ~CLapLogDialog() override;

    CLapLogDialog(const CLapLogDialog&) = delete;
    CLapLogDialog& operator=(const CLapLogDialog&) = delete;

    CRaceState* raceState() const { return m_raceState; }
    CTableEditor* table() const;
    QTableWidget* chart() const;
    QTimer& timer() { return m_timer; }
    // The chart's texts as they would be printed.
    QString passingsHtml() const;

    // One chart cell: a new item gets the colour of colourNumber; an existing one only its text.
    void setChartCell(int row, int column, unsigned int colourNumber, const QString& text);

public slots:
    // Takes the entries added since the last call into the table and the chart.
    void update();

private slots:
    void on_scrollToBottom_clicked();
    void on_pushButton_clicked();
    void on_fullLapsOnly_toggled(bool checked);
    void on_printPassings_clicked();
    void on_filter_textEdited(QString text);
    void on_findNumber_textChanged(QString text);
    void on_tableWidget_cellClicked(int row, int column);

private:
    void clearChart();
    // Gives the chart at least count columns, each new one its header.
    void growChartColumns(int count, unsigned int timelinesPerLap);
    // Places entries first .. end - 1 in the chart, counting them into the progress after
    // doneBefore and, with noteTouched, noting the cells they fill.
    void placeInChart(const CArray<CLapRecord>& entries, unsigned int first, unsigned int end,
                      unsigned int timelinesPerLap, CWorkProgress* progress, unsigned int doneBefore,
                      bool noteTouched);

    CRaceState* m_raceState; // not owned
    CAppFolders* m_folders;  // not owned
    QTimer m_timer;
    unsigned int m_runNumberSeen = 0;
    unsigned int m_entriesRead = 0;
    // The timeline count per lap that the chart's columns were laid out for; 0 while empty.
    unsigned int m_chartTimelines = 0;
    CArray<int> m_nextChartRow;
    bool m_updating = false;
    bool m_resetRequested = false;
    // The chart cells the running tick filled, by row and by column.
    std::set<int> m_touchedRows;
    std::set<int> m_touchedColumns;
    // The chart's delegate: owned by the chart.
    CChartDelegate* m_chartDelegate = nullptr;
    Ui::CLapLogDialog* ui;
};
