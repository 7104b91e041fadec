#pragma once
// What a table editor's model and header reach of the editor itself: its view, its cell-widget
// prototypes, its font size and the slots its header's combo boxes drive. The table editor
// implements it; tests give a small one. Not owned by the model or header. GUI thread only.

class CWidgetFactory;
class QComboBox;
class QTableView;

class CTableEditorHost
{
public:
    virtual ~CTableEditorHost() {}
    // The editor's table view; null while there is none.
    virtual QTableView* GetTableView() const = 0;
    // The prototypes of the widget1 and widget2 columns; null when none was set.
    virtual CWidgetFactory* GetWidgetFactory1() const = 0;
    virtual CWidgetFactory* GetWidgetFactory2() const = 0;
    // The table's pixel font size (12 until changed).
    virtual int GetFontPixelSize() const = 0;
    // The model sorted its rows: reset the view and emit AfterSorting.
    virtual void SortingDone() = 0;
    // A section's combo box chose another item (the editor's columnIndexChanged).
    virtual void columnIndexChanged(QComboBox* combo, int index) = 0;
    // Shows the first hidden section at or after the section with its own data column.
    virtual void addColumnAfter(int section) = 0;
};
