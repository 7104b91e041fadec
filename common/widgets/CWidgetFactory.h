#pragma once
// Cell widgets of the widget-typed columns (value types 14 and 15): a table editor holds one
// prototype per type and asks it for texts and row colours; the row form asks it for editors.
// A prototype is not owned by the editors that use it; widgets it creates belong to the caller.
// GUI thread only.

#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/database/CColumn.h"

#include <QWidget>

class CRaceState;

class CWidgetFactory : public QWidget
{
    Q_OBJECT
public:
    explicit CWidgetFactory(QWidget* parent = nullptr);
    ~CWidgetFactory() override;

    // A new widget of the same kind for showing; may be null.
    virtual CWidgetFactory* createWidget(QWidget* parent) = 0;
    // A new widget of the same kind for editing.
    virtual CWidgetFactory* createEditor(QWidget* parent) = 0;
    // Takes the cell's value (index: the model's row or the form's column); the Qt global
    // colour number for the whole row, 0 for none.
    virtual int setValue(int index, const CColumn& cell) = 0;
    // The value in the form the cell stores.
    virtual CVariant value() = 0;
    // The display text of the value last given.
    virtual CString text() = 0;
    virtual void refresh() = 0;
    virtual void showDetails() = 0;

    // The held value back to empty, of type unknown.
    void Clear();

public slots:
    void DataChanged();
    void DisplayData();

protected:
    QWidget* owner; // not owned: the parent given at construction
    CVariant heldValue;
};

// The gap of a result row to the leader or to the car ahead: a time, or in a run by best total
// time the laps behind when no gap is given.
class CDiffGapWidget : public CWidgetFactory
{
    Q_OBJECT
public:
    // raceState: not owned, outlives the widget; may be null (then every zero gap is "00:000").
    CDiffGapWidget(CRaceState* raceState, bool toLeader, QWidget* parent = nullptr);

    CWidgetFactory* createWidget(QWidget* parent) override;
    CWidgetFactory* createEditor(QWidget* parent) override;
    int setValue(int index, const CColumn& cell) override;
    CVariant value() override;
    CString text() override;
    void refresh() override;
    void showDetails() override;

    int GetRow() const { return row; }
    unsigned int GetGap() const { return gap; }

private:
    CRaceState* raceState; // not owned
    bool toLeader;
    int row;
    unsigned int gap;
};
