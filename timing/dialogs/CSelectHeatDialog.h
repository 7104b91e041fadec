#pragma once
// "Select heat": picks one stored run of a run type, of one group unless the group is empty, from
// the results editor and hands back that row's uid through the caller's integer, written only on
// a choice. Borrows the editor and the integer, which outlive the dialog. GUI thread only.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CArray.h"
#include "common/base/CString.h"

#include <QDialog>

class CRaceState;
class CTableEditor;
class QGridLayout;
class QListWidget;
class QModelIndex;
class QPushButton;

class CSelectHeatDialog : public QDialog
{
    Q_OBJECT

public:
    CSelectHeatDialog(QWidget* parent, const CString& group, int runType, CTableEditor* results, int* uid);
    ~CSelectHeatDialog() override;

    CSelectHeatDialog(const CSelectHeatDialog&) = delete;
    CSelectHeatDialog& operator=(const CSelectHeatDialog&) = delete;

private slots:
    void on_select_clicked();
    void on_listWidget_doubleClicked(const QModelIndex& index);
    void on_cancel_clicked();

private:
    void fill(const CString& group, int runType);
    bool readRunRow(unsigned row, CRaceState& run, unsigned& uid);

    CTableEditor* results; // not owned
    int* uid;              // not owned
    CArray<unsigned int> uids;
    QGridLayout* gridLayout = nullptr;
    QListWidget* listWidget = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* select = nullptr;
};
