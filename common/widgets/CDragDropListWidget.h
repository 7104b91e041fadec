#pragma once
// A list widget that takes part in the row drag and drop of the table and list editors: it
// drags its selected entries as rows of the one column "text" and hands rows dropped on it to
// whoever listens to droppedRows. It never takes a drag that started in itself. GUI thread only.

#include "common/base/CString.h"
#include "common/database/CRows.h"

#include <QListWidget>

class QMimeData;

class CDragDropListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit CDragDropListWidget(QWidget* parent = nullptr);
    ~CDragDropListWidget() override;

    // Whether a drag with this data from this source may end here: the row format, and a source
    // other than this list.
    bool acceptsDrag(const QMimeData* data, const QObject* source) const;
    // The row drag data of the selected entries; null when none is selected. The caller owns it.
    QMimeData* selectedRowsData() const;

signals:
    void droppedRows(CString& name, CRows& rows);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};
