/*
 * Checks the dialog that divides one lap time into several equal laps, both its static preview
 * formatter and the live form. The form tests find widgets by object name, so renaming one in the
 * dialog breaks them. Tests that need an exit code go through Run(), which opens the dialog
 * modally and lets a callback press the buttons from inside the event loop. The chosen count
 * travels back through the int pointer given to the constructor, and only OK writes to it.
 */
#include "timing/race/CSplitLapDialog.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace
{

class SplitLapDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }

    // Runs the dialog as its opener does, with act standing in for the operator.
    int Run(unsigned long long lapTime, int& result, std::function<void(CSplitLapDialog&)> act)
    {
        // exec() blocks until the dialog is closed, so act must end by pressing a button or
        // closing it; otherwise the test hangs.
        CSplitLapDialog dialog(nullptr, lapTime, &result);
        // The opener shows the dialog before exec(), so it is no modal window to wait for: act
        // as soon as exec() runs its loop.
        QTimer::singleShot(0, &dialog, [&dialog, act]() { act(dialog); });
        dialog.show();
        return dialog.exec();
    }
};

// Gives nullptr if the box or the button is missing. The form test checks both buttons for that,
// while the other tests click straight away.
QPushButton* Button(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

} // namespace

TEST_F(SplitLapDialogTest, PreviewIsTheLapTimeSharedOut)
{
    // Times are in milliseconds and the division truncates: 95000 / 3 gives 31666, shown as
    // 31:666. Minutes appear from 60000 on, so 119998 / 2 = 59999 still reads 59:999. 7322000 / 2
    // = 3661000 is 1 h 1 min 1 s and loses its hour, leaving 01:01:000.
    struct Case
    {
        unsigned long long lapTime;
        int laps;
        const char* text;
    } cases[] = {
        {95000, 2, "47:500"},
        {95000, 3, "31:666"},
        {150000, 2, "01:15:000"},
        {120000, 2, "01:00:000"},
        {119998, 2, "59:999"},
        {1999, 2, "00:999"},
        {1, 10, "00:000"},
        {0, 2, "00:000"},
        // Hours are not shown.
        {7200000, 2, "00:000"},
        {7322000, 2, "01:01:000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, CSplitLapDialog::previewText(c.lapTime, c.laps).toStdString())
            << c.lapTime << "/" << c.laps;
}

TEST_F(SplitLapDialogTest, FormAndItsPreviewFollowTheSpinBox)
{
    int result = 2;
    CSplitLapDialog dialog(nullptr, 95000, &result);
    EXPECT_EQ("Split lap", dialog.windowTitle().toStdString());
    EXPECT_EQ(QSize(347, 148), dialog.size());
    QGroupBox* group = dialog.findChild<QGroupBox*>(QStringLiteral("groupBox"));
    ASSERT_NE(nullptr, group);
    EXPECT_TRUE(group->title().isEmpty());
    const char* labels[][2] = {{"label", "Split one lap into"},
                               {"label_2", "laps"},
                               {"label_3", "Lap time will be"},
                               {"label_4", "seconds"}};
    for (auto& label : labels)
    {
        QLabel* found = group->findChild<QLabel*>(QString::fromUtf8(label[0]));
        ASSERT_NE(nullptr, found) << label[0];
        EXPECT_EQ(label[1], found->text().toStdString());
    }
    QSpinBox* splitter = group->findChild<QSpinBox*>(QStringLiteral("splitter"));
    QLineEdit* laptime = group->findChild<QLineEdit*>(QStringLiteral("laptime"));
    ASSERT_TRUE(splitter && laptime);
    EXPECT_EQ(2, splitter->minimum());
    EXPECT_EQ(10, splitter->maximum());
    EXPECT_TRUE(laptime->isReadOnly());
    EXPECT_EQ("47:500", laptime->text().toStdString());
    splitter->setValue(3);
    EXPECT_EQ("31:666", laptime->text().toStdString());
    // QSpinBox clamps 11 to its maximum of 10, and the preview follows the clamped value: 95000 /
    // 10 = 9500, shown as 09:500.
    splitter->setValue(11);
    EXPECT_EQ(10, splitter->value());
    EXPECT_EQ("09:500", laptime->text().toStdString());
    ASSERT_NE(nullptr, Button(dialog, QDialogButtonBox::Ok));
    ASSERT_NE(nullptr, Button(dialog, QDialogButtonBox::Cancel));
    // Moving the spin box changes the preview but not the caller's variable.
    EXPECT_EQ(2, result);
}

TEST_F(SplitLapDialogTest, OkWritesTheChosenCount)
{
    int result = 2;
    const int code = Run(150000, result,
                         [](CSplitLapDialog& dialog)
                         {
                             dialog.findChild<QSpinBox*>(QStringLiteral("splitter"))->setValue(4);
                             Button(dialog, QDialogButtonBox::Ok)->click();
                         });
    // exec() returns QDialog::Accepted, which is 1; Cancel and closing give Rejected, 0.
    EXPECT_EQ(1, code);
    EXPECT_EQ(4, result);
}

// The spin box is moved to 5 and then 6, away from the preset 2, so a stray write to result would
// be noticed.
TEST_F(SplitLapDialogTest, CancelOrClosingLeavesThePreset)
{
    int result = 2;
    EXPECT_EQ(0, Run(95000, result,
                     [](CSplitLapDialog& dialog)
                     {
                         dialog.findChild<QSpinBox*>(QStringLiteral("splitter"))->setValue(5);
                         Button(dialog, QDialogButtonBox::Cancel)->click();
                     }));
    EXPECT_EQ(2, result);
    EXPECT_EQ(0, Run(95000, result,
                     [](CSplitLapDialog& dialog)
                     {
                         dialog.findChild<QSpinBox*>(QStringLiteral("splitter"))->setValue(6);
                         dialog.close();
                     }));
    EXPECT_EQ(2, result);
}

TEST_F(SplitLapDialogTest, TextsGoThroughTheTranslatorUnderTheDialogsName)
{
    CFixedTranslator translator;
    translator.Add("CSplitLapDialog", "Split lap", QStringLiteral("Jaa kierros"));
    translator.Add("CSplitLapDialog", "laps", QStringLiteral("kierrokseen"));
    QCoreApplication::installTranslator(&translator);
    int result = 2;
    CSplitLapDialog dialog(nullptr, 95000, &result);
    // The texts are checked after the translator is gone, so they must have been translated in the
    // constructor.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ("Jaa kierros", dialog.windowTitle().toStdString());
    EXPECT_EQ("kierrokseen", dialog.findChild<QLabel*>(QStringLiteral("label_2"))->text().toStdString());
}
