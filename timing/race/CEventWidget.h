#pragma once
// The cell widget of every column that holds an event (its stream form as bytes): turns a type
// code into its display text and an event into its one-line description, and edits the type,
// the competitor number and a time penalty's seconds. A widget made without a parent or not
// editable is only a formatter. Owns its child widgets and the event it holds; GUI thread only.

#include "common/base/CString.h"
#include "common/race/CEvent.h"
#include "common/widgets/CWidgetFactory.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

class CEventWidget : public CWidgetFactory
{
    Q_OBJECT
public:
    // The choosable type codes, in the order of the type box.
    static const int kChoosableTypes[];
    static const int kChoosableTypeCount = 52;

    explicit CEventWidget(QWidget* parent = nullptr, bool editable = false);
    ~CEventWidget() override;

    // Events have no read-only cell widget: null.
    CWidgetFactory* createWidget(QWidget* parent) override;
    // A new editable widget for the parent.
    CWidgetFactory* createEditor(QWidget* parent) override;
    // Reads the event from the cell's bytes, keeps its description as the value and, when
    // editable, fills the editors. The event's display class plus 2: a Qt global colour number.
    int setValue(int index, const CColumn& cell) override;
    // The held event's stream form, as bytes.
    CVariant value() override;
    // The description kept by the last setValue.
    CString text() override;
    // Copies the editors into the held event; nothing until the first setValue has filled them.
    void refresh() override;
    // Nothing to show for an event.
    void showDetails() override;

    // Translated display text of a type code; empty for a code without one.
    static CString typeText(int type);
    // The short location of a passing: "IN", "OUT", "REG", "TL n", "PRE n" or empty.
    static CString locationText(const CEvent& event);

    // The one-line description of the held event.
    CString eventText() const;
    void setEvent(const CEvent& event);
    const CEvent& event() const { return held; }

private:
    void fillEditors();

    QGridLayout* grid; // null for a formatter; the children below likewise
    QLabel* spareLabel;
    QLabel* numberLabel;  // "#"
    QLabel* secondsLabel; // "sec"
    QComboBox* typeBox;
    QLineEdit* numberEdit;
    QLineEdit* valueEdit;
    bool editable;
    bool ready;       // false until filled, and while filling
    bool numberShown; // the edits the last fill showed, which a change writes back
    bool valueShown;
    CEvent held;
};
