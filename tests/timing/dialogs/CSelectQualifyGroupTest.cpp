// The qualifying-group picker: its form, and what OK and Cancel hand back to the caller.

#include "timing/dialogs/CSelectQualifyGroup.h"
#include "tests/widgets/QtApp.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Tests that need an answer go through Run, which opens the dialog modally, lets a callback act on
// it from inside the event loop and returns the code of exec. The chosen text comes back through
// the caller's string.
class CSelectQualifyGroupTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }

    int Run(QString& name, std::function<void(CSelectQualifyGroup&)> act)
    {
        // The dialog keeps to the caller's string by address, so the string has to outlive it.
        CSelectQualifyGroup dialog(nullptr, &name);
        // exec blocks until the dialog closes, so the action is queued beforehand and fires once
        // the loop runs. The action must close the dialog itself. With the dialog as context the
        // call is dropped if the dialog goes first.
        QTimer::singleShot(0, &dialog, [&dialog, act]() { act(dialog); });
        dialog.show();
        return dialog.exec();
    }
    static void Press(QDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        QDialogButtonBox* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        // A fatal assertion needs a function returning void, and it leaves only this helper.
        ASSERT_NE(nullptr, box);
        box->button(which)->click();
    }
};

TEST_F(CSelectQualifyGroupTest, FormHoldsTheElevenItemsAndTheTwoButtons)
{
    QString name;
    CSelectQualifyGroup dialog(nullptr, &name);
    EXPECT_EQ("CSelectQualifyGroup", dialog.objectName().toStdString());
    EXPECT_EQ(QSize(215, 84), dialog.size());
    EXPECT_EQ("Qualify group", dialog.windowTitle().toStdString());
    QGridLayout* grid = dialog.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    ASSERT_NE(nullptr, grid);
    QComboBox* combo = dialog.findChild<QComboBox*>(QStringLiteral("comboBox"));
    ASSERT_NE(nullptr, combo);
    EXPECT_FALSE(combo->isEditable());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // The first entry repeats the window title and is an ordinary item: OK on an untouched form
    // hands it back.
    EXPECT_EQ(QStringList({"Qualify group", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), items);
    QDialogButtonBox* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(Qt::Horizontal, box->orientation());
    EXPECT_EQ(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, box->standardButtons());
    int row = -1, column = -1, rows = 0, columns = 0;
    // indexOf gives -1 for a widget outside the grid and the outputs then keep their old values,
    // so -1 here, or the 0 left for the second lookup, fails the row check.
    grid->getItemPosition(grid->indexOf(combo), &row, &column, &rows, &columns);
    EXPECT_EQ(0, row);
    EXPECT_EQ(0, column);
    grid->getItemPosition(grid->indexOf(box), &row, &column, &rows, &columns);
    EXPECT_EQ(1, row);
    EXPECT_EQ(0, column);
}

TEST_F(CSelectQualifyGroupTest, OkHandsBackTheCurrentTextAndCancelLeavesTheCallersText)
{
    // Picking "7" and then cancelling shows that a changed selection does not reach the caller
    // before OK.
    struct SCase
    {
        const char* choose; // null: untouched
        bool ok;
        const char* expected;
        int result;
    } cases[] = {
        {nullptr, true, "Qualify group", QDialog::Accepted},
        {"7", true, "7", QDialog::Accepted},
        {"10", true, "10", QDialog::Accepted},
        {"7", false, "before", QDialog::Rejected},
        {nullptr, false, "before", QDialog::Rejected},
    };
    for (const SCase& c : cases)
    {
        // Set anew each round, so a text written in an earlier round cannot pass for this one's
        // result.
        QString name = "before";
        const int result = Run(name,
                               [&c](CSelectQualifyGroup& dialog)
                               {
                                   // On a combo box that is not editable, setCurrentText only
                                   // selects an existing item, so the choices must be among the
                                   // listed ones.
                                   if (c.choose)
                                       dialog.findChild<QComboBox*>(QStringLiteral("comboBox"))
                                           ->setCurrentText(QString::fromUtf8(c.choose));
                                   Press(dialog, c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
                               });
        EXPECT_EQ(c.result, result) << (c.choose ? c.choose : "-");
        EXPECT_EQ(QString::fromUtf8(c.expected), name) << (c.choose ? c.choose : "-");
    }
}

} // namespace
