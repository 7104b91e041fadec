/*
 * Lets a test work a table editor with nobody at the screen. While a CQuestionDialogs object
 * lives, setDialogHandler() routes dialogs to it; it gives prepared answers and keeps the
 * questions and warnings for later checks. The row builders derive cells from the row index, and
 * the reading helpers turn editor state into plain strings and section numbers, so expected values
 * can be written as literals.
 */
#pragma once
// Shared pieces of the table editor view tests: a dialog handler that answers questions with a set
// button and records every question and warning, and an editor holding a small driver table.

#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "tests/base/TestBytes.h"
#include "tests/widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTableView>

#include <initializer_list>
#include <string>
#include <vector>

struct SDialogSeen
{
    QWidget* parent;
    std::string title;
    std::string text;
};

class CQuestionDialogs : public CDialogHandler
{
public:
    CQuestionDialogs() { setDialogHandler(this); }
    // The end installs nullptr and not the handler that was there before, so keep one of these
    // alive at a time.
    ~CQuestionDialogs() override { setDialogHandler(nullptr); }

    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        warnings.push_back({parent, title.toStdString(), text.toStdString()});
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton) override
    {
        questions.push_back({parent, title.toStdString(), text.toStdString()});
        // Another button set fails the test, but the answer is still returned and the caller runs
        // on.
        EXPECT_EQ(QMessageBox::Yes | QMessageBox::No, buttons);
        return answer;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return openName;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return saveName;
    }
    int exec(QDialog*) override { return 0; }

    QMessageBox::StandardButton answer = QMessageBox::Yes;
    // Both start as null strings, the value QFileDialog gives for a cancelled dialog.
    QString openName, saveName;
    std::vector<SDialogSeen> warnings, questions;
};

// number, name, club, pos.
inline CRow DriverColumns()
{
    CRow columns;
    columns.Append(CString("Number"), CString("number"), CVariant::number, 1);
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    columns.Append(CString("Club"), CString("club"), CVariant::string);
    columns.Append(CString("Pos"), CString("pos"), CVariant::number, 1);
    return columns;
}

// The keys must match the lower-case names appended in DriverColumns().
inline CRow DriverRow(int number, const char* name, const char* club, int pos)
{
    CRow row;
    row["number"] = CVariant(number);
    row["name"] = CVariant(CString(name));
    row["club"] = CVariant(CString(club));
    row["pos"] = CVariant(pos);
    return row;
}

// Rows r0 .. r(n-1): number 10 + i, club "Kart", pos i + 1.
inline CRows NumberedDrivers(int n)
{
    CRows rows(DriverColumns());
    for (int i = 0; i < n; ++i)
        rows.Append(DriverRow(10 + i, ("r" + std::to_string(i)).c_str(), "Kart", i + 1));
    return rows;
}

inline std::string Text(const CVariant& value)
{
    // The temporary string lives until the end of the full expression, so its characters are
    // copied in time.
    return std::string(value.toString(CString()).c_str(0));
}

// The named column of every row, in model order.
inline std::vector<std::string> ColumnTexts(CTableEditor& editor, const char* column)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < editor.GetRowCount(); ++i)
    {
        // Declared inside the loop so that a cell GetValue() does not fill cannot show the
        // previous row's value.
        CVariant value;
        editor.GetValue(i, CString(column), value);
        out.push_back(Text(value));
    }
    return out;
}

inline void SelectRows(CTableEditor& editor, std::initializer_list<int> rows)
{
    QTableView* view = editor.GetTableView();
    // Select adds to what is selected, so the old selection has to go first; an empty list leaves
    // nothing selected.
    view->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Sections of the header that the view shows, in logical order.
inline std::vector<int> ShownSections(CTableEditor& editor)
{
    std::vector<int> out;
    for (int i = 0; i < editor.GetHeader()->count(); ++i)
        if (!editor.GetHeader()->isSectionHidden(i))
            out.push_back(i);
    return out;
}
