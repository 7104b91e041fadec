#pragma once
// The horizontal header of a table editor's view: holds the column definitions and, per
// section, a combo box that chooses the data column the section shows (the last, empty item
// removes the section). Paints caption cells in the header colours below, or in setup mode
// places the combo boxes over the sections. Owns its combo boxes and definitions; the editor is not owned. GUI thread.

#include "common/database/CColumn.h"
#include "common/database/CRow.h"

#include <QColor>
#include <QComboBox>
#include <QHeaderView>
#include <QItemDelegate>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>

class CTableEditorHost;
class QFont;
class QMouseEvent;
class QPainter;

// A section's data-column chooser, with a context menu that removes or adds a section.
class QMyComboBox : public QComboBox
{
    Q_OBJECT
public:
    // editor: not owned, may be null.
    QMyComboBox(QWidget* parent, CTableEditorHost* editor, int section);

    int GetSection() const { return section; }
    // From now on a change of the current index reaches the editor's columnIndexChanged.
    void ConnectToEditor();

public slots:
    // Opens the menu "Remove" / "Add" at pos (the box's coordinates) and runs the choice.
    void ShowContextMenu(QPoint pos);

public:
    // What the menu's entries do: select the remove item (the editor then hides the section),
    // or ask the editor to show a hidden section from this one on.
    void RemoveSection();
    void AddSection();

private:
    int section;
    CTableEditorHost* editor; // not owned
};

// What every table header fills its sections with and writes their captions in, process-wide:
// the display's colour theme sets them. GUI thread.
extern QColor tableHeaderBackground;
extern QColor tableHeaderText;

class CTableHeader : public QHeaderView
{
    Q_OBJECT
public:
    // editor: not owned, may be null (nothing is then told of combo-box changes).
    CTableHeader(QWidget* parent, CTableEditorHost* editor);
    ~CTableHeader() override;

    // Rebuilds one combo box per definition, each starting at its stored choice or its own column.
    void SetColumns(const CRow& columns);
    // Adds combo boxes until there are count; new ones start at their stored choice or item 0.
    void EnsureCombos(int count);
    void DeleteCombos();

    // The section's chosen data column; -1 without a box or a selection.
    int GetDataColumn(int section) const;
    // Selects the section's own column, or nothing when that would be the remove item.
    void ResetDataColumn(int section);
    void HideCombo(int section);
    // -1 when the box is not one of this header's.
    int IndexOfCombo(QComboBox* combo) const;
    void SetComboFont(const QFont& font);
    int GetComboCount() const { return combos.size(); }
    // The section's box, null when none.
    QComboBox* GetCombo(int section) const;

    int GetColumnCount() const;
    // A default column past the end.
    CColumn GetColumn(int i) const;
    // Empty out of range.
    QString GetCaption(int i) const;
    // The value type; 20 (no type) past the end.
    int GetColumnType(int i) const;
    Qt::Alignment GetAlignment(int i) const;
    // 1 shows the caption bold; 0 out of range.
    int GetColumnEmphasis(int i) const;
    // The definitions of the data columns that shown sections choose, in section order.
    CRow GetVisibleColumns() const;

    QList<int> GetColumnChoices(bool fixedColumns) const;
    // Stores the choices; applies them only when there is exactly one per box.
    void SetColumnChoices(const QList<int>& choices);
    // Sets every box that has a stored choice.
    void ApplyColumnChoices();

    bool IsSetupMode() const { return setupMode; }
    void ToggleSetupMode() { setupMode = !setupMode; }

    // The sections whose width the operator set by dragging (or double-clicking) a section
    // edge; the automatic sizing leaves them as they are.
    bool IsOwnWidth(int section) const { return ownWidths.contains(section); }
    QList<int> GetOwnWidths() const;
    void SetOwnWidths(const QList<int>& sections);
    void ClearOwnWidths() { ownWidths.clear(); }

protected:
    int metric(PaintDeviceMetric metric) const override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QMyComboBox* CreateCombo(int section, int firstIndex);
    bool IsOnSectionEdge(int x) const;
    void PlaceCombos(int section, const QRect& rect) const;

    CTableEditorHost* editor; // not owned
    QList<QComboBox*> combos;
    QWidget* comboParent; // not owned: the header itself
    QList<int> columnChoices;
    CRow columns;
    bool setupMode;
    // A mouse button is down on the header: a section resized meanwhile is the operator's.
    bool operatorResizing;
    QSet<int> ownWidths;
};

// A delegate that edits a cell with a combo box (one item); the chosen text goes to the model.
class CComboBoxDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit CComboBoxDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};
