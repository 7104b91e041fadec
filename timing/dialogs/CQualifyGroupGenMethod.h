#pragma once
// "Qualifying heat grouping": how new qualifying groups of one racing group are formed, at random
// or from one of the group's practice runs. Hands back through the caller's integer the row of the
// chosen run in the results editor, or -1 for a random draw. Borrows the editor and the integer,
// which outlive the dialog; reads the results only. GUI thread only.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CString.h"

#include <QDialog>

class CTableEditor;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QPushButton;
class QRadioButton;

class CQualifyGroupGenMethod : public QDialog
{
    Q_OBJECT

public:
    CQualifyGroupGenMethod(const CString& group, CTableEditor* results, int* resultIndex, QWidget* parent);
    ~CQualifyGroupGenMethod() override;

    CQualifyGroupGenMethod(const CQualifyGroupGenMethod&) = delete;
    CQualifyGroupGenMethod& operator=(const CQualifyGroupGenMethod&) = delete;

private slots:
    void on_practise_toggled(bool checked);
    void on_cancel_clicked();
    void on_select_clicked();

private:
    // The group's readable practice runs, item data their results row.
    void fillPractiseRuns(const CString& group);

    CTableEditor* results; // not owned
    int* resultIndex;      // not owned
    QGridLayout* gridLayout_2 = nullptr;
    QGroupBox* groupBox = nullptr;
    QGridLayout* gridLayout = nullptr;
    QRadioButton* randomized = nullptr;
    QRadioButton* practise = nullptr;
    QComboBox* practiseCombo = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* select = nullptr;
};
