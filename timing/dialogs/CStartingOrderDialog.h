#pragma once
// The starting-order settings of one racing group: group and heat sizes, how many qualify, what
// the heats start from, and the finals with their sizes and second-chance places. Edits a copy of
// the opener's record; the opener takes settings() back after OK and stores it itself. Cancel
// leaves the opener's record as it was. GUI thread only.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/race/CStartingOrderSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QToolButton;

class CStartingOrderDialog : public QDialog
{
    Q_OBJECT

public:
    CStartingOrderDialog(const CStartingOrderSettings& settings, QWidget* parent);
    ~CStartingOrderDialog() override;

    CStartingOrderDialog(const CStartingOrderDialog&) = delete;
    CStartingOrderDialog& operator=(const CStartingOrderDialog&) = delete;

    // The working copy: after OK, the record to store.
    const CStartingOrderSettings& settings() const { return working; }
    // The working copy into the controls, the list of finals rebuilt.
    void setSettingsToScreen();

private slots:
    void on_pushOk_clicked();
    void on_pushCancel_clicked();
    void on_soFinals_currentIndexChanged(int index);
    void on_addFinal_clicked();
    void on_removeFinal_clicked();
    void on_soPresetQualified_currentIndexChanged(const QString& text);

private:
    // One entry per final, "A", "B", ...; final A is shown afterwards.
    void rebuildFinals();
    // The two final spin boxes into the shown final's elements.
    void storeShownFinal();

    int shownFinal = -1;
    CStartingOrderSettings working;
    QCheckBox* soFreePractise = nullptr;
    QSpinBox* soQualifyCompetitors = nullptr;
    QSpinBox* soQualifiedCompetitors = nullptr;
    QComboBox* soPresetQualified = nullptr;
    QSpinBox* soHeatCompetitors = nullptr;
    QComboBox* heatStartBasedOn = nullptr;
    QComboBox* soFinals = nullptr;
    QToolButton* addFinal = nullptr;
    QToolButton* removeFinal = nullptr;
    QSpinBox* soFinalCompetitors = nullptr;
    QSpinBox* soSecondChangeCompetitors = nullptr;
    QCheckBox* genFinalsAllways = nullptr;
    QPushButton* pushCancel = nullptr;
    QPushButton* pushOk = nullptr;
};
