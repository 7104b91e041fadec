#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CWidgetFactory.h"
#include "common/widgets/QtConvert.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QCoreApplication>

#include <memory>

#include <gtest/gtest.h>

namespace {

CColumn GapCell(unsigned int ms)
{
    CColumn cell("Gap", "gap", CVariant::widget1);
    cell.SetValue(CVariant(ms));
    return cell;
}

// A run whose records have the given lap counts, in standings order.
void FillRun(CRaceState& state, int sorting, std::initializer_list<unsigned int> laps)
{
    state.runType.sorting = sorting;
    for (unsigned int lap : laps)
    {
        CLapRecord record;
        record.lap = lap;
        state.AppendLapRecord(record);
    }
}

std::string GapText(CDiffGapWidget& widget, int row, unsigned int gap)
{
    EXPECT_EQ(0, widget.setValue(row, GapCell(gap)));
    return toQString(widget.text()).toStdString();
}

class DiffGapWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }
};

using WidgetFactoryTest = DiffGapWidgetTest;

} // namespace

TEST_F(DiffGapWidgetTest, NonZeroGapIsATimeWhateverTheSorting)
{
    struct Case
    {
        unsigned int gap;
        const char* text;
    } cases[] = {
        {1, "+00:001"},
        {5432, "+05:432"},
        {65432, "+01:05:432"},
        {59 * 60000 + 59999, "+59:59:999"},
    };
    for (int sorting : {CRunType::BestLap, CRunType::TotalTime})
    {
        CRaceState state;
        FillRun(state, sorting, {5, 3});
        CDiffGapWidget widget(&state, true);
        for (const Case& c : cases)
            EXPECT_EQ(c.text, GapText(widget, 1, c.gap)) << c.gap << " sorting " << sorting;
    }
}

TEST_F(DiffGapWidgetTest, ZeroGapInTotalTimeRunShowsLapsBehind)
{
    CRaceState state;
    FillRun(state, CRunType::TotalTime, {10, 8, 7, 7});
    struct Case
    {
        bool toLeader;
        int row;
        const char* text;
    } cases[] = {
        {true, 0, "00:000"},  // the leader itself
        {true, 1, "+ 2 laps"},
        {true, 2, "+ 3 laps"},
        {false, 1, "+ 2 laps"},
        {false, 2, "+ 1 lap"},
        {false, 3, "00:000"}, // same lap as the car ahead
        {true, 4, "00:000"},  // past the records
        {true, 99, "00:000"},
        {true, -1, "00:000"},
    };
    for (const Case& c : cases)
    {
        CDiffGapWidget widget(&state, c.toLeader);
        EXPECT_EQ(c.text, GapText(widget, c.row, 0)) << c.row << (c.toLeader ? " to leader" : " to ahead");
    }
}

TEST_F(DiffGapWidgetTest, ZeroGapInOtherRunsOrWithoutStateIsZeroTime)
{
    for (int sorting : {CRunType::BestLap, CRunType::Average, CRunType::Position})
    {
        CRaceState state;
        FillRun(state, sorting, {10, 8});
        CDiffGapWidget widget(&state, true);
        EXPECT_EQ("00:000", GapText(widget, 1, 0)) << sorting;
    }
    CDiffGapWidget detached(nullptr, true);
    EXPECT_EQ("00:000", GapText(detached, 1, 0));
    EXPECT_EQ("+01:000", GapText(detached, 1, 1000));
}

TEST_F(DiffGapWidgetTest, LapWordsAreTranslatedInTheEventWidgetContext)
{
    CFixedTranslator translator;
    translator.Add("CEventWidget", "lap", "kierros");
    translator.Add("CEventWidget", "laps", "kierrosta");
    translator.Add("CDiffGapWidget", "laps", "wrong context");
    QCoreApplication::installTranslator(&translator);
    CRaceState state;
    FillRun(state, CRunType::TotalTime, {4, 3, 1});
    CDiffGapWidget widget(&state, false);
    EXPECT_EQ("+ 1 kierros", GapText(widget, 1, 0));
    EXPECT_EQ("+ 2 kierrosta", GapText(widget, 2, 0));
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(DiffGapWidgetTest, ValueCopiesAndBaseSlots)
{
    CRaceState state;
    FillRun(state, CRunType::TotalTime, {3, 1});
    CDiffGapWidget widget(&state, true);
    EXPECT_EQ(-1, widget.GetRow());
    EXPECT_EQ(0u, widget.GetGap());
    EXPECT_EQ(0, widget.setValue(1, GapCell(1234)));
    const CVariant value = widget.value();
    EXPECT_EQ(CVariant::number, value.GetType());
    EXPECT_EQ(1234u, value.toUInt());

    // Copies start afresh but measure the same way in the same run.
    QWidget parent;
    std::unique_ptr<CWidgetFactory> shown(widget.createWidget(&parent));
    std::unique_ptr<CWidgetFactory> edited(widget.createEditor(&parent));
    for (CWidgetFactory* copy : {shown.get(), edited.get()})
    {
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(&parent, copy->parentWidget());
        auto* gap = dynamic_cast<CDiffGapWidget*>(copy);
        ASSERT_NE(nullptr, gap);
        EXPECT_EQ(-1, gap->GetRow());
        EXPECT_EQ(0u, gap->GetGap());
        EXPECT_EQ("+ 2 laps", GapText(*gap, 1, 0));
    }
    shown.reset();
    edited.reset();

    // The gap is its own: the base's Clear leaves it.
    widget.Clear();
    EXPECT_EQ(1234u, widget.value().toUInt());
}

namespace {

// The smallest cell widget: keeps the value and counts what the slots reach.
class CCountingWidget : public CWidgetFactory
{
public:
    using CWidgetFactory::CWidgetFactory;
    CWidgetFactory* createWidget(QWidget*) override { return nullptr; }
    CWidgetFactory* createEditor(QWidget* parent) override { return new CCountingWidget(parent); }
    int setValue(int, const CColumn& cell) override
    {
        heldValue = cell.GetValue();
        return 7;
    }
    CVariant value() override { return heldValue; }
    CString text() override { return heldValue.toString(); }
    void refresh() override { ++refreshed; }
    void showDetails() override { ++detailed; }

    int refreshed = 0;
    int detailed = 0;
};

} // namespace

TEST_F(WidgetFactoryTest, BaseSlotsReachRefreshAndDetailsAndClearEmptiesTheValue)
{
    QWidget parent;
    CCountingWidget widget(&parent);
    EXPECT_EQ(&parent, widget.parentWidget());
    EXPECT_EQ(CVariant::unknown, widget.value().GetType());
    EXPECT_TRUE(widget.value().IsEmpty());

    EXPECT_EQ(7, widget.setValue(0, GapCell(42)));
    EXPECT_EQ(42u, widget.value().toUInt());
    widget.Clear();
    EXPECT_EQ(CVariant::unknown, widget.value().GetType());
    EXPECT_TRUE(widget.value().IsEmpty());

    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "DataChanged"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "DisplayData"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&widget, "DataChanged"));
    EXPECT_EQ(2, widget.refreshed);
    EXPECT_EQ(1, widget.detailed);
}
