// The main window fitted to its screen, its display adjustments, the pages the settings take out
// and put back, the default nationality and the computer's addresses. Offscreen the screen is
// 800 x 600, smaller than the window, so the notice of a window that does not fit is answered
// here through the dialog seam; one test reruns the binary under Xvfb at 1024 x 768.

#include "common/database/CRows.h"
#include "common/database/Nationality.h"
#include "common/widgets/CFormEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/Settings.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"
#include "tests/timing/MainWindowTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "ui_CApplication.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

using namespace mainwindow;

namespace
{

// Drives CApplication through its form, its slots and finalizeDisplay, and reads the effect back
// from the widgets. Where finalizeDisplay runs, a CNoticeRecorder takes the message boxes and a
// CStoredDisplay sets the stored values, both created ahead of the window. Two parameterised
// suites cover windows that fit and windows that don't; the remaining tests click or set one
// control at a time, mostly on a window of their own. The last test starts this same binary again
// on a virtual screen, where the child test takes a picture that the parent then checks.
const char* const kNotice = "Application doesn't fit into screen properly \n and therefore set to full-screen "
                            "mode.\nPress F11 to ALT-F4 to close application.";

// Answers every dialog with OK and keeps what each one said.
class CNoticeRecorder : public CDialogHandler
{
public:
    // The handler is one global slot, and the destructor sets it to null rather than to an earlier
    // handler, so two recorders must not overlap in time.
    CNoticeRecorder() { setDialogHandler(this); }
    ~CNoticeRecorder() override { setDialogHandler(nullptr); }

    void warning(QWidget*, const QString& title, const QString& text) override
    {
        // Records a failure without ending the test, since this is called from inside the window's
        // code and has to return to it.
        ADD_FAILURE() << "warning " << title.toStdString() << ": " << text.toStdString();
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        ADD_FAILURE() << "question " << title.toStdString() << ": " << text.toStdString();
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        // An empty name is what Qt's file dialogs give for a cancelled choice.
        return QString();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    int exec(QDialog* dialog) override
    {
        QMessageBox* box = qobject_cast<QMessageBox*>(dialog);
        EXPECT_NE(nullptr, box) << "only message boxes are expected";
        // EXPECT doesn't return, so the null pointer has to be caught here before the box is read.
        if (!box)
            return QDialog::Rejected;
        texts.push_back(box->text().toStdString());
        titles.push_back(box->windowTitle().toStdString());
        icons.push_back(box->icon());
        // A message box's exec gives the pressed button's value, so this is a press on OK.
        return QMessageBox::Ok;
    }

    // The three lists grow together in exec: entry i of each belongs to the same box.
    std::vector<std::string> texts;
    std::vector<std::string> titles;
    std::vector<QMessageBox::Icon> icons;
};

// The stored display values for the life of the object; put back afterwards.
class CStoredDisplay
{
public:
    // A value of 0 leaves the key out.
    CStoredDisplay(int fontSize, int marginSize, int spacing)
    {
        // The present values have to be read before the first Put overwrites them.
        for (const char* key : kKeys)
            kept[key] = getSetting(key);
        Put("fontSize", fontSize);
        Put("marginSize", marginSize);
        Put("spacing", spacing);
    }
    ~CStoredDisplay()
    {
        for (const auto& value : kept)
            setSetting(QString::fromStdString(value.first), value.second);
    }

private:
    // 0 becomes an invalid QVariant, so a stored value of 0 can't be set up through this class.
    static void Put(const char* key, int value) { setSetting(key, value ? QVariant(value) : QVariant()); }

    // Has to name each key the constructor puts; one missing here would keep the test's value
    // after the object is gone.
    static constexpr const char* kKeys[] = {"fontSize", "marginSize", "spacing"};
    std::map<std::string, QVariant> kept;
};

// The area of the primary screen that is available to windows. The tests size their windows in
// multiples of it instead of fixed pixels, so they don't depend on the 800 x 600 of the offscreen
// platform.
QSize Desktop()
{
    return QGuiApplication::primaryScreen()->availableGeometry().size();
}

// A window of a given size, whatever its layout would ask for at least.
void Size(CApplication& window, const QSize& size)
{
    // A minimum set by hand takes precedence over the layout's. Without it resize would be raised
    // to what the layout needs, and the ratio of window to desktop would not be the one the test
    // asks for.
    window.setMinimumSize(1, 1);
    window.resize(size);
}

// A snapshot to compare with after the fitting. The keys are the live widgets, so the map is of
// use as long as the window exists; QObject as the key type lets buttons and tab widgets share one
// map.
std::map<QObject*, QSize> IconSizes(CApplication& window)
{
    std::map<QObject*, QSize> sizes;
    for (QPushButton* button : window.findChildren<QPushButton*>())
        sizes[button] = button->iconSize();
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        sizes[tabs] = tabs->iconSize();
    return sizes;
}

// Takes the keys of IconSizes: what is not a push button is treated as a tab widget without a
// check, so another kind of object would dereference null.
QSize IconSizeOf(QObject* object)
{
    if (auto* button = qobject_cast<QPushButton*>(object))
        return button->iconSize();
    return qobject_cast<QTabWidget*>(object)->iconSize();
}

// What the fitting scales: push buttons with an icon, tab widgets with icons wider than 0.
bool Scalable(QObject* object, const QSize& before)
{
    // A button is judged by its icon, as its icon size is set even when it has none; a tab widget
    // is judged by the width it had before the fitting.
    auto* button = qobject_cast<QPushButton*>(object);
    return button ? !button->icon().isNull() : before.width() != 0;
}

// The factor as a table: window size in multiples of the desktop's, and the icons' factor
// (0 for a window that fits and is only maximized).
struct SFit
{
    const char* name;
    double widthTimes;
    double heightTimes;
    // Twice the desktop both ways gives 1/2. Three times the width and four times the height would
    // give 1/4 = 0.25 by the height, but 0.3 is expected, the lowest factor.
    double factor;
};

class CApplicationDisplayFit : public ::testing::TestWithParam<SFit>
{
};

TEST_P(CApplicationDisplayFit, ScalesTheIconsOfAWindowThatDoesNotFitAndGoesFullScreen)
{
    const SFit& fit = GetParam();
    // Locals are destroyed in reverse order, so the window declared after these goes first, while
    // the recorder is still installed and the stored values still stand.
    CNoticeRecorder dialogs;
    CStoredDisplay stored(10, 3, 4);
    CLogCapture log;
    const std::unique_ptr<CApplication> window = NewWindow();
    const QSize desktop = Desktop();
    // On an 800 x 600 desktop the factor 2 makes this 1600 x 1200. The same numbers are expected
    // in the log line below.
    const QSize size(int(desktop.width() * fit.widthTimes), int(desktop.height() * fit.heightTimes));
    Size(*window, size);
    // A tab widget without icons keeps that.
    window->form().tabDatabases->setIconSize(QSize(0, 16));
    // Has to be taken before finalizeDisplay, which changes the sizes in place.
    const std::map<QObject*, QSize> before = IconSizes(*window);
    int withIcon = 0;
    EXPECT_TRUE(window->isStartingUp());

    window->finalizeDisplay();

    EXPECT_TRUE(window->isVisible());
    std::ostringstream line;
    line << "App = " << size.width() << "x" << size.height() << "  Desktop = " << desktop.width() << "x"
         << desktop.height();
    EXPECT_TRUE(CLogCapture::Contains(line.str())) << line.str();
    // Compares two truth values, so the message must be there for a window that doesn't fit and
    // absent for one that does.
    EXPECT_EQ(fit.factor != 0, CLogCapture::Contains("Fit to screen..."));
    for (const auto& icon : before)
    {
        QSize expected = icon.second;
        if (fit.factor != 0 && Scalable(icon.first, icon.second))
        {
            // Width and height are each cut to whole pixels, not rounded: 16 at 0.3 is 4.8 and
            // gives 4.
            expected = QSize(int(icon.second.width() * fit.factor), int(icon.second.height() * fit.factor));
            ++withIcon;
        }
        EXPECT_EQ(expected, IconSizeOf(icon.first)) << icon.first->objectName().toStdString();
    }
    // Left out of the scaling altogether: at 0.5 the height would otherwise have become 8.
    EXPECT_EQ(QSize(0, 16), window->form().tabDatabases->iconSize());
    if (fit.factor == 0)
    {
        EXPECT_EQ(Qt::WindowMaximized, window->windowState());
        EXPECT_TRUE(dialogs.texts.empty());
    }
    else
    {
        // Shows that the loop above met enough widgets to mean something; with few or none it
        // would pass without testing the factor.
        EXPECT_GT(withIcon, 20) << "push buttons with icons and tab widgets";
        EXPECT_EQ(Qt::WindowFullScreen, window->windowState());
        // Ends the test unless there is exactly one notice, so the lookups at index 0 below are
        // valid.
        ASSERT_EQ(1u, dialogs.texts.size());
        EXPECT_EQ(kNotice, dialogs.texts[0]);
        EXPECT_EQ("", dialogs.titles[0]);
        EXPECT_EQ(QMessageBox::Information, dialogs.icons[0]);
    }
    // The stored values stand either way.
    EXPECT_EQ(10, window->form().fontSize->value());
    EXPECT_EQ(3, window->form().marginSize->value());
    EXPECT_EQ(4, window->form().spacing->value());
    // The flag was true before finalizeDisplay, so that call is what ends the start-up.
    EXPECT_FALSE(window->isStartingUp());
}

// The last argument turns each case's name into part of the test's name, so the names must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, CApplicationDisplayFit,
                         ::testing::Values(SFit{"DesktopSizeOnlyMaximizes", 1, 1, 0},
                                           SFit{"TwiceAsWideAndHighHalves", 2, 2, 0.5},
                                           SFit{"FourTimesHighThreeTimesWideStopsAtThreeTenths", 3, 4, 0.3}),
                         [](const ::testing::TestParamInfo<SFit>& info) { return std::string(info.param.name); });

// With nothing stored the boxes clamp 0 into their ranges; a window that does not fit then gets
// the form's look back.
struct SNothingStored
{
    const char* name;
    double times;
    // The values expected in the boxes after finalizeDisplay. They are results, not what is
    // stored, because nothing is stored in these cases.
    int fontSize, marginSize, spacing, tableFontSize;
};

class CApplicationDisplayNothingStored : public ::testing::TestWithParam<SNothingStored>
{
};

TEST_P(CApplicationDisplayNothingStored, LeavesOrRestoresTheDisplayValues)
{
    const SNothingStored& c = GetParam();
    CNoticeRecorder dialogs;
    // Zeros leave the three keys out. A stored font size, for example, would replace the clamped
    // value the first case expects.
    CStoredDisplay stored(0, 0, 0);
    const std::unique_ptr<CApplication> window = NewWindow();
    const QSize desktop = Desktop();
    Size(*window, QSize(int(desktop.width() * c.times), int(desktop.height() * c.times)));
    window->finalizeDisplay();
    Ui::CApplication& form = window->form();
    EXPECT_EQ(c.fontSize, form.fontSize->value());
    EXPECT_EQ(c.marginSize, form.marginSize->value());
    EXPECT_EQ(c.spacing, form.spacing->value());
    // 12 in both cases: neither the missing keys nor the fitting moves this box.
    EXPECT_EQ(c.tableFontSize, form.tableFontSize->value());
    // What the window shows follows the boxes: plain and emphasised text.
    EXPECT_EQ(c.fontSize, form.FullScreen->font().pixelSize());
    // Emphasised text is drawn at twice the size of plain text: 10 pixels for the clamped 5, 24
    // for the form's 12.
    EXPECT_EQ(2 * c.fontSize, form.raceInfo->font().pixelSize());
    EXPECT_TRUE(form.raceInfo->font().bold());
    EXPECT_FALSE(form.FullScreen->font().bold());
}

INSTANTIATE_TEST_SUITE_P(Windows, CApplicationDisplayNothingStored,
                         ::testing::Values(SNothingStored{"FittingKeepsTheClampedValues", 1, 5, 0, 0, 12},
                                           SNothingStored{"NotFittingGetsTheFormsValues", 2, 12, 5, 5, 12}),
                         [](const ::testing::TestParamInfo<SNothingStored>& info) {
                             // Copied into a std::string because gtest wants an owned name, not a
                             // pointer.
                             return std::string(info.param.name);
                         });

TEST(CApplicationDisplay, FullScreenButtonTwiceEndsMaximized)
{
    const std::unique_ptr<CApplication> window = NewWindow();
    // Starts from a normal window, neither maximized nor full screen. The second click therefore
    // shows that leaving full screen leads to maximized and not back to the state before the first
    // click.
    window->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QPushButton* button = window->form().FullScreen;
    button->click();
    EXPECT_EQ(Qt::WindowFullScreen, window->windowState());
    button->click();
    EXPECT_EQ(Qt::WindowMaximized, window->windowState());
    button->click();
    EXPECT_EQ(Qt::WindowFullScreen, window->windowState());
}

std::vector<QList<int>> SplitterSizes(const QList<QSplitter*>& splitters)
{
    std::vector<QList<int>> sizes;
    for (QSplitter* splitter : splitters)
        sizes.push_back(splitter->sizes());
    return sizes;
}

// Panes share a splitter's length equally as far as their own limits let them; wherever the
// operator left the handles, the button brings back the same sizes.
TEST(CApplicationDisplay, ResetSplittersSharesEachSplittersLengthEqually)
{
    const std::unique_ptr<CApplication> window = NewWindow();
    Ui::CApplication& form = window->form();
    // A splitter whose panes set no limits of their own.
    QSplitter* plain = new QSplitter(form.tabAbout);
    // The added panes are bare widgets without size limits, so nothing but the button decides how
    // this splitter is shared out.
    for (int i = 0; i < 3; ++i)
        plain->addWidget(new QWidget(plain));
    plain->resize(900, 100);
    // Much larger than the screen, so that the panes' own minimum sizes leave room to move the
    // handles.
    Size(*window, QSize(3000, 2400));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The timer page must be the current one, because the wait below watches a splitter on it and
    // pages in the background are not laid out.
    form.tabWidget->setCurrentWidget(form.tabTimer);
    // Laid out first: a splitter that grows later shares the growth by its stretch factors.
    QTest::qWaitFor([&] {
        // The size is compared across one round of events: equal before and after means the layout
        // has settled, and a height above 1000 means it has settled at the large size and not at
        // an earlier, smaller one.
        const QSize before = form.timerSplitter->size();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return form.timerSplitter->size() == before && before.height() > 1000;
    }, 5000);
    // Collected after the plain splitter was added as a descendant of the window, so the list
    // holds that one too.
    const QList<QSplitter*> splitters = window->findChildren<QSplitter*>();
    ASSERT_GT(splitters.size(), 10);
    std::vector<QList<int>> reset[2];
    for (int round = 0; round < 2; ++round)
    {
        for (QSplitter* splitter : splitters)
        {
            QList<int> uneven;
            // The two rounds lean opposite ways: three panes get 50, 250, 450 first and 900, 700,
            // 500 next. Qt fits such numbers to the space there is, so their proportions matter
            // and not their sum.
            for (int i = 0; i < splitter->count(); ++i)
                uneven << (round ? 900 - 200 * i : 50 + 200 * i);
            splitter->setSizes(uneven);
        }
        form.resetSplitters->click();
        reset[round] = SplitterSizes(splitters);
    }
    // Equal results from two different starting positions show that the reset doesn't build on
    // where the handles were.
    EXPECT_EQ(reset[0], reset[1]);
    const QList<int> shares = plain->sizes();
    const auto range = std::minmax_element(shares.begin(), shares.end());
    // Checked on the splitter without limits, where equal shares are possible. One pixel of
    // difference is allowed, because the length left after the handles need not divide by three.
    EXPECT_LE(*range.second - *range.first, 1) << shares[0] << "," << shares[1] << "," << shares[2];
}

TEST(CApplicationDisplay, TableFontSizeReachesEveryTableEditorAndZeroMeansTwelve)
{
    const std::unique_ptr<CApplication> window = NewWindow();
    const QList<CTableEditor*> editors = window->findChildren<CTableEditor*>();
    // Makes sure that the loops below have editors to look at; an empty list would pass unnoticed.
    ASSERT_GT(editors.size(), 10);
    window->form().tableFontSize->setValue(20);
    for (CTableEditor* editor : editors)
        EXPECT_EQ(20, editor->GetFontSize()) << editor->objectName().toStdString();
    // Calls the slot by name, so that 0 reaches it without passing through the box and its range.
    // invokeMethod gives false when there is no such slot, which ends the test here.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_tableFontSize_valueChanged", Q_ARG(int, 0)));
    for (CTableEditor* editor : editors)
        EXPECT_EQ(12, editor->GetFontSize()) << editor->objectName().toStdString();
}

// A value that is not the box's own goes into the box, whose change then applies it.
TEST(CApplicationDisplay, AdjustmentSlotsSetTheirBoxAndTheBoxApplies)
{
    struct SAdjustment
    {
        const char* slot;
        int value;
        // Functions instead of pointers, because each adjustment gets a window of its own and the
        // widgets are not there yet when the table is built.
        std::function<QSpinBox*(Ui::CApplication&)> box;
        std::function<int(Ui::CApplication&)> shown;
    };
    const std::vector<SAdjustment> adjustments = {
        {"on_fontSize_valueChanged", 17, [](Ui::CApplication& f) { return f.fontSize; },
         [](Ui::CApplication& f) { return f.FullScreen->font().pixelSize(); }},
        {"on_marginSize_valueChanged", 9, [](Ui::CApplication& f) { return f.marginSize; },
         [](Ui::CApplication& f) { return f.widget_16->layout()->contentsMargins().top(); }},
        {"on_spacing_valueChanged", 11, [](Ui::CApplication& f) { return f.spacing; },
         [](Ui::CApplication& f) { return f.widget_16->layout()->spacing(); }},
    };
    for (const SAdjustment& a : adjustments)
    {
        const std::unique_ptr<CApplication> window = NewWindow();
        Ui::CApplication& form = window->form();
        // The value must differ from what is shown now, or the checks below would pass without the
        // slot doing anything.
        ASSERT_NE(a.value, a.shown(form)) << a.slot;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), a.slot, Q_ARG(int, a.value))) << a.slot;
        // The box has taken the value although the slot was called directly; the next check shows
        // that the change went on to the widgets.
        EXPECT_EQ(a.value, a.box(form)->value()) << a.slot;
        EXPECT_EQ(a.value, a.shown(form)) << a.slot;
    }
    // Margins: top and bottom only.
    const std::unique_ptr<CApplication> window = NewWindow();
    // Set through the box this time. QMargins takes left, top, right, bottom, so 9 must appear
    // second and fourth.
    window->form().marginSize->setValue(9);
    EXPECT_EQ(QMargins(0, 9, 0, 9), window->form().widget_16->layout()->contentsMargins());
}

// What the operator changes on the Setup page takes effect at once.
TEST(CApplicationDisplay, ArrowKeyOnEachBoxAppliesItsValueAtOnce)
{
    struct SBox
    {
        std::function<QSpinBox*(Ui::CApplication&)> box;
        std::function<int(CApplication&)> shown;
    };
    const std::vector<SBox> boxes = {
        {[](Ui::CApplication& f) { return f.fontSize; },
         [](CApplication& w) { return w.form().FullScreen->font().pixelSize(); }},
        {[](Ui::CApplication& f) { return f.tableFontSize; },
         [](CApplication& w) { return w.findChildren<CTableEditor*>().value(0)->GetFontSize(); }},
        {[](Ui::CApplication& f) { return f.marginSize; },
         [](CApplication& w) { return w.form().widget_16->layout()->contentsMargins().top(); }},
        {[](Ui::CApplication& f) { return f.spacing; },
         [](CApplication& w) { return w.form().widget_16->layout()->spacing(); }},
    };
    const std::unique_ptr<CApplication> window = NewWindow();
    // Brings the page with the boxes to the front before the window is shown, so that the keys go
    // to visible widgets, as they do for an operator.
    window->form().tabWidget->setCurrentWidget(window->form().tabSetupWiget);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const SBox& b : boxes)
    {
        QSpinBox* box = b.box(window->form());
        // One press is one step up. This relies on the box not being at its maximum already, where
        // the value would stay as it is.
        const int next = box->value() + 1;
        QTest::keyClick(box, Qt::Key_Up);
        EXPECT_EQ(next, box->value()) << box->objectName().toStdString();
        // Read straight after the key press, with no Enter and no change of focus, so the value
        // must apply while the operator is still in the box.
        EXPECT_EQ(next, b.shown(*window)) << box->objectName().toStdString();
    }
}

// The pages the options take out, with where and how they come back.
struct SPage
{
    // Object names, looked up in the window at run time. One option may stand in two rows:
    // disableScheduleAndGrids takes out a page of the main tabs and one of the log panel.
    const char* option;
    const char* page;
    std::function<QTabWidget*(Ui::CApplication&)> tabs;
    // Where the page must be after it is put back. For the pages of the databases this is 0 in all
    // three rows, so the one put back last stands in front.
    int index;
    // Empty for a page whose tab shows its picture alone.
    const char* label;
    const char* icon;
};

const std::vector<SPage>& Pages()
{
    static const std::vector<SPage> pages = {
        {"disableCompetitorDb", "tabCompetitors", [](Ui::CApplication& f) { return f.tabDatabases; }, 0,
         "Competitors", ":/pictures/face2.png"},
        {"disableTransponderDb", "tabTransponders", [](Ui::CApplication& f) { return f.tabDatabases; }, 0,
         "Transponders", ":/pictures/rfid.png"},
        {"disableFixedDb", "tabFixed", [](Ui::CApplication& f) { return f.tabDatabases; }, 0, "Fixed",
         ":/pictures/ferrari.png"},
        {"disableScheduleAndGrids", "tabGrids", [](Ui::CApplication& f) { return f.tabWidget; }, 2, "Grids",
         ":/pictures/TextEdit.png"},
        {"disableScheduleAndGrids", "viewScheduleTab", [](Ui::CApplication& f) { return f.logPanel; }, 3, "",
         ":/pictures/schedule.png"},
    };
    return pages;
}

QImage Pixels(const QIcon& icon)
{
    // QIcon has no comparison of its own, so both icons are drawn at the same size and their
    // pixels compared.
    return icon.pixmap(32, 32).toImage();
}

QWidget* PageNamed(CApplication& window, const char* name)
{
    return Find<QWidget>(window, name);
}

TEST(CApplicationDisplay, EachOptionTakesItsPageOutAndPutsItBackWithIconAndLabel)
{
    for (const SPage& p : Pages())
    {
        SCOPED_TRACE(p.page);
        const std::unique_ptr<CApplication> window = NewWindow();
        QTabWidget* tabs = p.tabs(window->form());
        QWidget* page = PageNamed(*window, p.page);
        QAbstractButton* option = Find<QAbstractButton>(*window, p.option);
        ASSERT_TRUE(page && option);
        const int count = tabs->count();
        // The page has to be in place at the start; otherwise the first click would put it in, and
        // the two halves of the test would change roles.
        ASSERT_GE(tabs->indexOf(page), 0);

        option->click();
        EXPECT_EQ(-1, tabs->indexOf(page));
        EXPECT_EQ(count - 1, tabs->count());
        // The lookup by name still finds the same widget: taking out a tab doesn't delete its
        // page, so what the page holds survives until it comes back.
        EXPECT_EQ(page, PageNamed(*window, p.page)) << "the page itself stays";

        option->click();
        // Ends the test on a wrong place, because the label and icon below are read at this index.
        ASSERT_EQ(p.index, tabs->indexOf(page));
        EXPECT_EQ(count, tabs->count());
        EXPECT_EQ(p.label, tabs->tabText(p.index).toStdString());
        EXPECT_TRUE(picture::SamePicture(Pixels(QIcon(p.icon)), Pixels(tabs->tabIcon(p.index))));
    }
}

TEST(CApplicationDisplay, CompetitorPageComesBackFirstWhereverItWas)
{
    const std::unique_ptr<CApplication> window = NewWindow();
    Ui::CApplication& form = window->form();
    QTabWidget* tabs = form.tabDatabases;
    // Moves the tab the way dragging it would, to the last place, so that coming back at 0 can't
    // be mistaken for a return to the old position.
    tabs->tabBar()->moveTab(tabs->indexOf(form.tabCompetitors), tabs->count() - 1);
    ASSERT_EQ(tabs->count() - 1, tabs->indexOf(form.tabCompetitors));
    form.disableCompetitorDb->click();
    // The competitor search beside the fixed list goes and comes with the page. isHidden reads the
    // widget's own flag, so it doesn't matter whether the parents are on screen.
    EXPECT_TRUE(form.findCompetitorToFixed->isHidden());
    form.disableCompetitorDb->click();
    EXPECT_EQ(0, tabs->indexOf(form.tabCompetitors));
    EXPECT_FALSE(form.findCompetitorToFixed->isHidden());
}

TEST(CApplicationDisplay, RentalListHidesOnlyWhileBothRegistersAreOff)
{
    struct SSteps
    {
        const char* clicks; // T transponders, F fixed, each click toggles
        bool hidden;
    };
    // Both orders of switching off are covered, and then each register switched on again: after
    // "TFT" the transponders are back and the fixed ones still off, which is enough to show the
    // list.
    const std::vector<SSteps> cases = {
        {"T", false}, {"F", false}, {"TF", true}, {"FT", true}, {"TFT", false}, {"TFF", false}, {"FTT", false},
    };
    for (const SSteps& c : cases)
    {
        const std::unique_ptr<CApplication> window = NewWindow();
        Ui::CApplication& form = window->form();
        // Walks the letters up to the terminating zero, one click for each.
        for (const char* step = c.clicks; *step; ++step)
            (*step == 'T' ? form.disableTransponderDb : form.disableFixedDb)->click();
        EXPECT_EQ(c.hidden, form.dbRental->isHidden()) << c.clicks;
    }
}

TEST(CApplicationDisplay, FlagsPanelShowsExactlyWhileTheBoxIsUnchecked)
{
    const std::unique_ptr<CApplication> window = NewWindow();
    Ui::CApplication& form = window->form();
    // The starting state is checked first, because the clicks below toggle and would give the
    // opposite results from a checked box.
    EXPECT_FALSE(form.rightPanelFlags->isHidden());
    form.hideFlags->click();
    EXPECT_TRUE(form.rightPanelFlags->isHidden());
    form.hideFlags->click();
    EXPECT_FALSE(form.rightPanelFlags->isHidden());
}

TEST(CApplicationDisplay, DefaultNationalityReachesNewRowsAndRowSets)
{
    const std::unique_ptr<CApplication> window = NewWindow();
    QComboBox* choice = window->form().defaultNationality;
    // Adds the two entries, so that findText below finds "SE" whatever the list held before.
    choice->addItems({"FI", "SE"});
    choice->setCurrentIndex(choice->findText("SE"));
    // Choosing an entry must reach the default shared by the whole program; the form and the row
    // set below take it from there, not from this window.
    EXPECT_EQ("SE", std::string(GetDefaultNationality().c_str()));

    CRow columns;
    // A single column of the nationality type, which is what makes the form offer a combo box and
    // the row set draw a flag.
    columns.Append(CString("Nat"), CString("nat"), CVariant::nationality, 0);
    // A new row in the row form.
    CFormEditor form(nullptr);
    QWidget* first = nullptr;
    form.SetRow(columns, CComboItems(), first);
    QComboBox* field = form.findChild<QComboBox*>("nat");
    ASSERT_NE(nullptr, field);
    EXPECT_EQ("SE", field->currentText().toStdString());
    // A row set shows a row without one as the default.
    CRows rows(columns);
    CRow row;
    // The field is present but empty; the default must stand in when the row is shown.
    row["nat"] = CVariant(CString(""));
    rows.Append(row);
    EXPECT_NE(std::string::npos, std::string(rows.toHtml().c_str()).find("/nationality/SE.png"));

    // The defaults outlive the window, so both are cleared here to keep "SE" out of the tests that
    // run later in this process.
    SetDefaultNationality(CString());
    CTableEditor::SetDefaultNationality(CString());
}

// The addresses as the ip command lists them, loopback left out.
std::string AddressesByIp()
{
    // With -o each address takes one line, so reading line by line gives one address at a time.
    std::istringstream lines(CommandOutput("ip -4 -o addr show 2>&1"));
    std::string joined;
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::string word;
        // Skips ahead to the word after "inet", which is the address. A line without that word,
        // such as an error text, runs out of words and is passed over below.
        while (words >> word && word != "inet")
        {
        }
        std::string address;
        if (!(words >> address))
            continue;
        // Cuts off the slash and the prefix length that ip prints after the address.
        address = address.substr(0, address.find('/'));
        // Tests the start of the text, so the whole 127 block is left out and not just the usual
        // loopback address.
        if (address.rfind("127.", 0) == 0)
            continue;
        // Joined in the order of the lines, since the order is part of what the test compares.
        joined += (joined.empty() ? "" : ", ") + address;
    }
    return joined;
}

TEST(CApplicationDisplay, AddressesAreTheIpv4OnesButLoopbackInTheSystemsOrder)
{
    // Without the command the expected list would come out empty, and the test would blame the
    // window or even pass on a machine without a network.
    ASSERT_TRUE(access("/usr/sbin/ip", X_OK) == 0 || access("/sbin/ip", X_OK) == 0)
        << "the ip command (iproute2) is missing";
    const std::unique_ptr<CApplication> window = NewWindow();
    CLogCapture log;
    const std::string expected = AddressesByIp();
    EXPECT_EQ(expected, window->getMyIPAddress().toStdString());
    EXPECT_TRUE(CLogCapture::Contains("getMyIPAddress"));
    std::cout << "addresses: \"" << expected << "\"\n";
}

// Serves as switch and argument in one: when set, the process is the child, and the value is the
// path the picture goes to.
const char* const kXvfbVariable = "LW_FIT_SCREENSHOT";

// The child: only runs when the parent test started it under Xvfb.
TEST(CApplicationDisplayXvfbChild, FitsTheWindowToTheScreen)
{
    const char* path = std::getenv(kXvfbVariable);
    if (!path)
        GTEST_SKIP() << "run by DoesNotFitAtXga";
    TestApp();
    // On the offscreen platform there is no window manager and no real screen to grab, so the rest
    // would test something else.
    ASSERT_EQ("xcb", QGuiApplication::platformName().toStdString());
    // Full screen is the window manager's to grant: wait for it to run.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return CommandOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>&1").find("window id") != std::string::npos; },
        10000))
        << "no window manager";
    CNoticeRecorder dialogs;
    // Nothing stored, so the window starts from the boxes' clamped values whatever the machine's
    // settings hold.
    CStoredDisplay stored(0, 0, 0);
    CApplication window(CApplication::FormOnly);
    window.finalizeDisplay();
    ASSERT_EQ(1u, dialogs.texts.size());
    EXPECT_EQ(kNotice, dialogs.texts[0]);
    EXPECT_EQ(Qt::WindowFullScreen, window.windowState());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(QSize(1024, 768), screen.size());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    // The result is left unread on purpose of the next check, which compares the geometry itself
    // and prints it if the time ran out.
    QTest::qWaitFor([&] { return window.geometry() == screen; }, 10000);
    EXPECT_EQ(screen, window.geometry()) << window.width() << "x" << window.height();
    // Paints at once and lets the events through before the grab, so that the picture holds the
    // drawn window.
    window.repaint();
    QCoreApplication::processEvents();
    // Grabbed from the screen, not rendered from the widget, so it shows what the X server really
    // displays.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window.winId());
    EXPECT_TRUE(!shot.isNull() && shot.save(QString::fromUtf8(path), "PNG"));
}

TEST(CApplicationDisplayTest, DoesNotFitAtXgaAndGoesFullScreen)
{
    if (std::getenv(kXvfbVariable))
        GTEST_SKIP() << "inside the child";
    // A machine without a virtual X server skips the test; with one, the window manager and xprop
    // must be there too, as the child depends on both.
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run (xvfb) is missing";
    ASSERT_EQ(0, access("/usr/bin/openbox", X_OK)) << "openbox is missing";
    ASSERT_EQ(0, access("/usr/bin/xprop", X_OK)) << "xprop (x11-utils) is missing";
    const std::string folder = std::string(LW_TEST_BINARY_DIR) + "/screenshots";
    // The result is not looked at because the folder usually exists from an earlier run.
    mkdir(folder.c_str(), 0755);
    const std::string picture = folder + "/mainwindow-fitted-1024x768.png";
    // Removes the picture of an earlier run, which would otherwise satisfy the size check at the
    // end even if the child saved nothing.
    unlink(picture.c_str());
    // readlink adds no terminating zero. The array is filled with zeros and one byte is held back,
    // so the path ends properly at any length.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // X's client libraries keep memory to the end of the process: no leak check in the child.
    // The window manager ends with the X server, when the child is done.
    const std::string command = "/bin/sh '" LW_TEST_DATA_DIR "/xvfb_run.sh' '-screen 0 1024x768x24' sh -c \"openbox >/dev/null 2>&1 & exec env "
                                "QT_QPA_PLATFORM=xcb " + std::string(kXvfbVariable) + "='" + picture +
                                "' ASAN_OPTIONS=detect_leaks=0 '" + self +
                                "' --gtest_filter=CApplicationDisplayXvfbChild.*\" 2>&1; echo \"exit=$?\"";
    const std::string output = CommandOutput(command);
    // The command's text is all that comes back, so the shell prints the exit status into it and
    // it is searched for here.
    ASSERT_NE(std::string::npos, output.find("exit=0")) << output;
    // A skipped test also exits with 0, so a child that did not see the variable would look like a
    // success without this check.
    ASSERT_EQ(std::string::npos, output.find("SKIPPED ]")) << output;
    const QImage shot(QString::fromStdString(picture));
    // A picture that is missing or can't be read loads as a null image with size 0 x 0 and fails
    // here too.
    EXPECT_EQ(QSize(1024, 768), shot.size()) << output;
    std::cout << "screenshot " << picture << "\n";
}

} // namespace
