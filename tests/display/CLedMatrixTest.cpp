// The LED matrix output: the remote-control table built from the settings, the matrix size of
// the main window's LED tab and its test buttons. Nothing drives a matrix.
#include "tests/display/MonitorTestKit.h"

#include "display/CLedMatrix.h"

#include <QSlider>
#include <QSpinBox>

namespace
{
using monitortest::CMonitorTest;

class CLedMatrixTest : public CMonitorTest
{
};

// The table's pins and commands in its order.
std::vector<std::pair<int, int>> Table(CLedMatrix& matrix)
{
    CArray<unsigned char> pins;
    matrix.commands.GetKeys(pins);
    std::vector<std::pair<int, int>> out;
    for (unsigned i = 0; i < pins.count; ++i)
    {
        // A pin without a command is listed as -1, so the comparison fails with a readable value
        // instead of following a null pointer.
        const CGuiCommand::Command* command = matrix.commands.Find(pins.data[i]);
        out.emplace_back(pins.data[i], command ? int(*command) : -1);
    }
    return out;
}

TEST_F(CLedMatrixTest, TableMapsEachPinToItsOperationsCommandLaterInputsOverwriting)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pins; // GPIO_N: text of the pin combo
        std::vector<std::pair<std::string, int>> operations;   // GPIO_Operation_N: index
        std::vector<std::pair<int, int>> table;
    };
    // Operations 1, 11 and 14 give the command of the same number, while 19, 20 and 21 give 24, 25
    // and 26. Operations 0 and 22 leave their pin out of the table, as does an empty pin text. The
    // expected rows are sorted by pin and not by input: inputs on 24, 25 and 8 are listed as 8,
    // 24, 25.
    const SCase cases[] = {
        {"two inputs on one pin", {{"GPIO_1", "18"}, {"GPIO_2", "18"}}, {{"GPIO_Operation_1", 18}, {"GPIO_Operation_2", 14}},
         {{18, 14}}},
        {"an input without a pin", {{"GPIO_1", "7"}, {"GPIO_3", ""}}, {{"GPIO_Operation_1", 1}, {"GPIO_Operation_3", 5}},
         {{7, 1}}},
        {"the jump after 18", {{"GPIO_1", "24"}, {"GPIO_2", "25"}, {"GPIO_3", "8"}},
         {{"GPIO_Operation_1", 19}, {"GPIO_Operation_2", 21}, {"GPIO_Operation_3", 20}},
         {{8, 25}, {24, 24}, {25, 26}}},
        {"no operation or one out of range", {{"GPIO_1", "7"}, {"GPIO_2", "8"}, {"GPIO_5", "25"}},
         {{"GPIO_Operation_1", 0}, {"GPIO_Operation_2", 22}, {"GPIO_Operation_5", 11}},
         {{25, 11}}},
        {"nothing set", {}, {}, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The matrix builds its table during construction, so pins left from the previous case
        // would turn up in this one.
        settingsStore().clear();
        for (const auto& pin : c.pins)
            setSetting(QString::fromStdString(pin.first), QString::fromStdString(pin.second));
        for (const auto& operation : c.operations)
            setSetting(QString::fromStdString(operation.first), operation.second);
        CLedMatrix matrix(nullptr);
        EXPECT_EQ(c.table, Table(matrix));
        // There is one input state for each row of the table, and all of them start as false.
        EXPECT_EQ(c.table.size(), matrix.inputStates.count);
        for (unsigned i = 0; i < matrix.inputStates.count; ++i)
            EXPECT_FALSE(matrix.inputStates.data[i]);
        EXPECT_EQ(0.0f, matrix.matrixWidth);
        EXPECT_EQ(0.0f, matrix.matrixHeight);
    }
}

TEST_F(CLedMatrixTest, StartedWorkerEndsAtOnce)
{
    CLedMatrix matrix(nullptr);
    ASSERT_TRUE(matrix.Start(true));
    // An upper bound of ten seconds, so a worker that does not end fails the check below instead
    // of hanging the run.
    const long long until = MonotonicMs() + 10000;
    while (matrix.IsRunning() && MonotonicMs() < until)
        CThread::SleepMs(10);
    EXPECT_FALSE(matrix.IsRunning());
    // Stopping still reports success when the worker has already ended by itself.
    EXPECT_TRUE(matrix.Stop());
}

TEST_F(CLedMatrixTest, MatrixSizeFollowsPanelsAndChainsWithinTheSpinBoxesRange)
{
    struct SCase
    {
        int panelWidth, panelHeight, horizontal, chain, parallel;
        int width, height;
    };
    // Width is panel width x horizontal panels. Height is panel height x (chain / horizontal,
    // whole division) x parallel chains. The first row gives 32 x 2 = 64 and 16 x (4 / 2) x 1 =
    // 32; the last would be 64 x 8 x 3 = 1536 and stops at 1024.
    const SCase cases[] = {
        {32, 16, 2, 4, 1, 64, 32},
        {32, 16, 2, 1, 1, 64, 8},    // 1 / 2 is 0: the smallest height shown
        {32, 32, 1, 3, 2, 32, 192},
        {64, 64, 1, 8, 3, 64, 1024}, // 64 x 3 x 8 clamped
    };
    CMonitor& w = Window();
    for (const SCase& c : cases)
    {
        // Both sizes in one number for the trace: 64 and 32 read as 640032.
        SCOPED_TRACE(c.width * 10000 + c.height);
        w.ui->panelWidth->setValue(c.panelWidth);
        w.ui->panelHeight->setValue(c.panelHeight);
        w.ui->horizontalPanels->setValue(c.horizontal);
        w.ui->chainLength->setValue(c.chain);
        w.ui->parallelChains->setValue(c.parallel);
        w.updateLedSize();
        EXPECT_EQ(c.width, w.ui->ledWidth->value());
        EXPECT_EQ(c.height, w.ui->ledHeight->value());
    }
    // "horizontalPanels" never goes below 1.
    w.ui->horizontalPanels->setValue(0);
    // The spin box itself holds the lower bound, which keeps the division by this value away from
    // zero.
    EXPECT_EQ(1, w.ui->horizontalPanels->value());
}

TEST_F(CLedMatrixTest, TestButtonsSwapAndSwapBackAndTheTimerFollowsTheSpeed)
{
    CMonitor& w = Window();
    ASSERT_TRUE(w.ui->stardLedTest->isEnabled());
    ASSERT_FALSE(w.ui->stopLedTest->isEnabled());
    w.ui->ledSpeed->setValue(120);
    // Values other than zero, so that the check after the click proves the start resets the
    // position.
    w.ledTestX = 5;
    w.ledTestY = 6;
    w.on_stardLedTest_clicked();
    EXPECT_FALSE(w.ui->stardLedTest->isEnabled());
    EXPECT_TRUE(w.ui->stopLedTest->isEnabled());
    EXPECT_TRUE(w.ledTestTimer.isActive());
    EXPECT_EQ(120, w.ledTestTimer.interval());
    EXPECT_EQ(0, w.ledTestX);
    EXPECT_EQ(0, w.ledTestY);
    // Saved first.
    EXPECT_EQ(0, access(UserFile("settings/monitor.bin").c_str(), F_OK));
    w.on_stopLedTest_clicked();
    EXPECT_TRUE(w.ui->stardLedTest->isEnabled());
    EXPECT_FALSE(w.ui->stopLedTest->isEnabled());
    EXPECT_FALSE(w.ledTestTimer.isActive());
    // The stop button ends the worker as well as the timer.
    EXPECT_FALSE(w.ledMatrixOutput.IsRunning());
    // A new speed while no worker runs counts from the next start.
    w.ui->ledSpeed->setValue(300);
    EXPECT_FALSE(w.ledTestTimer.isActive());
    w.on_stardLedTest_clicked();
    // The interval is taken from the speed box when the test starts, so the change from 120 to 300
    // shows only now.
    EXPECT_EQ(300, w.ledTestTimer.interval());
    w.on_stopLedTest_clicked();
}

TEST_F(CLedMatrixTest, LedTestStepsOverTheMatrixAndDrawsNothing)
{
    CMonitor& w = Window();
    // No size: every step wraps to the start.
    w.ledTest();
    EXPECT_EQ(0, w.ledTestX);
    EXPECT_EQ(0, w.ledTestY);
    // On a 2 x 2 matrix the position moves along x first and then to the next row: (0,0), (1,0),
    // (0,1).
    w.ledMatrixOutput.matrixWidth = 2;
    w.ledMatrixOutput.matrixHeight = 2;
    w.ledTest();
    EXPECT_EQ(1, w.ledTestX);
    EXPECT_EQ(0, w.ledTestY);
    w.ledTest();
    EXPECT_EQ(0, w.ledTestX);
    EXPECT_EQ(1, w.ledTestY);
    w.ledMatrixOutput.drawWidget(&w);
    // Both outcomes are accepted: no frame at all, or one with the size of the matrix.
    EXPECT_TRUE(w.ledMatrixOutput.frame.isNull() || w.ledMatrixOutput.frame.size() == QSize(2, 2));
}

} // namespace
