#pragma once
// The table view of a table editor: a drag starts only from a cell that is already selected, so
// a press elsewhere starts a new selection. GUI thread only.

#include <QTableView>

class QMouseEvent;

class QOverwrittenTableView : public QTableView
{
    Q_OBJECT
public:
    explicit QOverwrittenTableView(QWidget* parent = nullptr);
    ~QOverwrittenTableView() override;

    void SetDragAllowed(bool allowed) { dragAllowed = allowed; }
    bool IsDragAllowed() const { return dragAllowed; }
    void SetDropAllowed(bool allowed) { dropAllowed = allowed; }
    bool IsDropAllowed() const { return dropAllowed; }
    // The width the column's cells ask for (Qt's own measure, which it keeps protected).
    int CellsWidth(int column) const { return sizeHintForColumn(column); }
    // The same measure over the shown rows first .. end - 1 only: what rows added at the end
    // ask for, at a cost that does not grow with the rows before them.
    int CellsWidth(int column, int first, int end) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool dragAllowed;
    bool dropAllowed;
};
