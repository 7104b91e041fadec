#pragma once
// The row form: one row of a table editor as a grid of labelled fields, one per editable column,
// each field chosen by the column's value type and its list of allowed items ("label|value").
// Reading it back converts what was entered to each column's type; a field the operator left as
// it was filled keeps the stored value exactly. Owns its fields (Qt children) and its copy of the
// row; not the folders object nor the widget prototypes. GUI thread only.

#include "common/base/CVariant.h"
#include "common/database/CColumn.h"
#include "common/database/CRow.h"

#include <QWidget>

#include <vector>

class CAppFolders;
class CWidgetFactory;
class QComboBox;
class QGridLayout;

class CFormEditor : public QWidget
{
    Q_OBJECT
public:
    // The folders object that row editor dialogs give their forms; the program registers it at
    // start, null until then. Not owned.
    static void SetApplicationFolders(CAppFolders* folders);
    static CAppFolders* GetApplicationFolders();

    // folders: not owned, may be null.
    CFormEditor(CAppFolders* folders, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFormEditor() override;

    // Prototypes of the widget1 and widget2 fields; not owned, null for none.
    void SetWidgetFactory(CWidgetFactory* factory) { widgetFactory1 = factory; }
    void SetWidgetFactory2(CWidgetFactory* factory) { widgetFactory2 = factory; }

    // Builds the fields; once per form. The number of editable columns (also those that got no
    // field); first: the first field placed, null when none.
    int SetRow(const CRow& row, const CComboItems& items, QWidget*& first);
    // The row with what the fields hold; may run again after the dialog was shown once more.
    CRow GetRow();

public slots:
    void updateImageWidget();

private:
    // What a field read as right after filling; a field that reads the same is untouched.
    struct SFilled
    {
        bool read = false;
        CVariant value;
        long long pictureKey = 0;
    };

    // Labels and values of the column's list by position; with skipEmptyLabels an item without
    // a label leaves its position empty.
    void ListOf(const CString& name, bool skipEmptyLabels, CStringArray& labels, CStringArray& values) const;
    // Selects the item of a number's choice box: by the item values, else by index.
    void ChooseByNumber(QComboBox* box, const CString& name, const CVariant& value) const;
    // The field of column i (null for none); clear: a duration's "Clear" button; textEdit: the
    // field is a text line edit.
    QWidget* MakeField(int i, QComboBox*& choice, QWidget*& clear, bool& textEdit);
    // The value the field gives column i, converted to the column's type; false when the column
    // keeps its value. quiet: no log line.
    bool ReadField(int i, QWidget* field, CVariant& value, bool quiet);

    CComboItems comboItems;
    CAppFolders* folders;           // not owned; none of the form's operations reads it
    CWidgetFactory* widgetFactory1; // not owned
    CWidgetFactory* widgetFactory2; // not owned
    QGridLayout* layout;            // owned through the Qt parent chain
    CRow row;
    std::vector<SFilled> filled; // by column index
};
