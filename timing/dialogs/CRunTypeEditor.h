#pragma once
// "Run Type Editor": edits one run type, borrowed from the caller, which outlives the dialog.
// The run type changes on OK only; Cancel writes nothing. Fields the form does not show
// (changePeriod, changeFlaggingTime) keep their values. For a new run type "Stop counting laps
// after finish" follows the type and length chosen (ticked for a race with a length) until the
// operator clicks it; a stored run type shows and keeps its own. GUI thread only.

#include <QDialog>

class CRunType;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;

class CRunTypeEditor : public QDialog
{
    Q_OBJECT

public:
    CRunTypeEditor(CRunType* runType, QWidget* parent, bool newRunType = false);
    ~CRunTypeEditor() override;

    CRunTypeEditor(const CRunTypeEditor&) = delete;
    CRunTypeEditor& operator=(const CRunTypeEditor&) = delete;

    // The run type into the widgets; a code without an item shows the first one.
    void setRunType();
    // The widgets into the run type.
    void getRunType();

private slots:
    void on_typeType_currentIndexChanged(int index);
    void on_buttonBox_accepted();
    void followRaceDefault();

private:
    CRunType* m_runType; // not owned
    bool m_followRaceDefault;
    QLineEdit* typeName = nullptr;
    QComboBox* typeType = nullptr;
    QComboBox* typeSorting = nullptr;
    QCheckBox* typeAcceptPreparedOnly = nullptr;
    QSpinBox* typeDefaultValue = nullptr;
    QComboBox* typeDurationType = nullptr;
    QCheckBox* typeStopCountingAfterFinnish = nullptr;
    QCheckBox* typeCountUp = nullptr;
    QCheckBox* typeAutoStart = nullptr;
    QCheckBox* typeAutoStop = nullptr;
    QComboBox* typeTimingMethod = nullptr;
    QGroupBox* groupBoxEndurance = nullptr;
    QCheckBox* autoChangeFlagging = nullptr;
    QSpinBox* autoChangeMinutes = nullptr;
    QSpinBox* autoChangeBeforeSeconds = nullptr;
    QSpinBox* autoChangeAfterSeconds = nullptr;
    QComboBox* typeScoringMode = nullptr;
};
