// Fitting the main window to its screen, the display adjustments of the Setup page, the pages
// that the settings can take out of the window, and the computer's addresses shown there.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/database/Nationality.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>

namespace
{

// Shown at twice the font size, in bold.
const QStringList& EmphasisedWidgets()
{
    static const QStringList names = {"eventAmount", "competitorNumber", "simpleRunLabel", "raceInfo",
                                      "gridNotDefinedInfo"};
    return names;
}

// The smallest share of its size a window that does not fit is shrunk to.
const double kSmallestScale = 0.3;

QSize Scaled(const QSize& size, double factor)
{
    return QSize(static_cast<int>(size.width() * factor), static_cast<int>(size.height() * factor));
}

// The row form proposes this nationality for new rows.
void setFormDefaultNationality(const CString& code)
{
    CTableEditor::SetDefaultNationality(code);
}

// The pages the Setup page's options take out, in option order, with what they come back with.
struct SOptionalPage
{
    QTabWidget* Ui::CApplication::*tabs;
    QWidget* Ui::CApplication::*page;
    int index;
    const char* icon;
    const char* label;
};

enum EOptionalPage
{
    PageCompetitors,
    PageTransponders,
    PageFixed,
    PageGrids,
    PageSchedule,
    PageCount
};

const SOptionalPage kOptionalPages[PageCount] = {
    {&Ui::CApplication::tabDatabases, &Ui::CApplication::tabCompetitors, 0, ":/pictures/face2.png",
     QT_TRANSLATE_NOOP("CApplication", "Competitors")},
    {&Ui::CApplication::tabDatabases, &Ui::CApplication::tabTransponders, 0, ":/pictures/rfid.png",
     QT_TRANSLATE_NOOP("CApplication", "Transponders")},
    {&Ui::CApplication::tabDatabases, &Ui::CApplication::tabFixed, 0, ":/pictures/ferrari.png",
     QT_TRANSLATE_NOOP("CApplication", "Fixed")},
    {&Ui::CApplication::tabWidget, &Ui::CApplication::tabGrids, 2, ":/pictures/TextEdit.png",
     QT_TRANSLATE_NOOP("CApplication", "Grids")},
    {&Ui::CApplication::logPanel, &Ui::CApplication::viewScheduleTab, 3, ":/pictures/schedule.png", ""},
};

} // namespace

void CApplication::finalizeDisplay()
{
    CLogger log("finalizeDisplay");
    show();

    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    const int W = desktop.width();
    const int H = desktop.height();
    const int w = width();
    const int h = height();
    log.Log(CString("App = %x%  Desktop = %x%").Arg(w, h, W, H));

    // An absent value reads as 0, which each box raises to its minimum; a change runs its slot.
    ui->fontSize->setValue(getSetting(QStringLiteral("fontSize")).toInt());
    ui->marginSize->setValue(getSetting(QStringLiteral("marginSize")).toInt());
    ui->spacing->setValue(getSetting(QStringLiteral("spacing")).toInt());

    if (w <= W && h <= H)
    {
        setWindowState(Qt::WindowMaximized);
        startingUp = false;
        return;
    }

    log.Log("Fit to screen...");
    const double factor = qMax(kSmallestScale, qMin(double(H) / h, double(W) / w));
    for (QPushButton* button : findChildren<QPushButton*>())
        if (!button->icon().isNull())
            button->setIconSize(Scaled(button->iconSize(), factor));
    for (QTabWidget* tabs : findChildren<QTabWidget*>())
        if (tabs->iconSize().width() != 0)
            tabs->setIconSize(Scaled(tabs->iconSize(), factor));

    if (ui->spacing->value() != 0)
    {
        on_marginSize_valueChanged(ui->marginSize->value());
        on_spacing_valueChanged(ui->spacing->value());
        on_fontSize_valueChanged(ui->fontSize->value());
    }
    else
    {
        // Nothing was ever stored: the form's own look, but for the smaller icons.
        ui->spacing->setValue(5);
        ui->marginSize->setValue(5);
        ui->fontSize->setValue(12);
        ui->tableFontSize->setValue(12);
    }

    setWindowState(Qt::WindowMaximized);
    QMessageBox notice(QMessageBox::Information, QString(),
                       tr("Application doesn't fit into screen properly \n and therefore set to full-screen "
                          "mode.\nPress F11 to ALT-F4 to close application."),
                       QMessageBox::Ok, this);
    execDialog(&notice);
    on_FullScreen_clicked();
    startingUp = false;
}

void CApplication::on_FullScreen_clicked()
{
    setWindowState(isFullScreen() ? Qt::WindowMaximized : Qt::WindowFullScreen);
}

void CApplication::on_resetSplitters_clicked()
{
    for (QSplitter* splitter : findChildren<QSplitter*>())
        splitter->setSizes({1, 1, 1, 1});
}

// The three stored adjustments apply only the value their box shows: a value from elsewhere is
// put into the box, whose own change signal then applies it.

void CApplication::on_fontSize_valueChanged(int value)
{
    if (value == ui->fontSize->value())
        setWidgetFonts(this, value, 0, EmphasisedWidgets());
    else
        ui->fontSize->setValue(value);
}

void CApplication::on_tableFontSize_valueChanged(int value)
{
    for (CTableEditor* editor : findChildren<CTableEditor*>())
        editor->SetFontSize(value == 0 ? 12 : value, false);
}

void CApplication::on_marginSize_valueChanged(int value)
{
    if (value == ui->marginSize->value())
        setLayoutMargins(this, value);
    else
        ui->marginSize->setValue(value);
}

void CApplication::on_spacing_valueChanged(int value)
{
    if (value == ui->spacing->value())
        setLayoutSpacing(this, value);
    else
        ui->spacing->setValue(value);
}

void CApplication::takeOutPage(int option, bool out)
{
    const SOptionalPage& entry = kOptionalPages[option];
    QTabWidget* tabs = ui->*entry.tabs;
    if (out)
    {
        if (pagesOut[option])
            return;
        QWidget* page = ui->*entry.page;
        const int index = tabs->indexOf(page);
        if (index < 0)
            return;
        pagesOut[option] = page;
        tabs->removeTab(index);
        return;
    }
    if (!pagesOut[option])
        return;
    tabs->insertTab(entry.index, pagesOut[option], QIcon(QString::fromLatin1(entry.icon)),
                    entry.label[0] ? tr(entry.label) : QString());
    pagesOut[option] = nullptr;
}

void CApplication::on_disableCompetitorDb_toggled(bool checked)
{
    takeOutPage(PageCompetitors, checked);
    ui->findCompetitorToFixed->setVisible(!checked);
}

// The rental-database list goes only when neither register it serves is left.

void CApplication::on_disableTransponderDb_toggled(bool checked)
{
    takeOutPage(PageTransponders, checked);
    if (!checked)
        ui->dbRental->setVisible(true);
    else if (ui->disableFixedDb->isChecked())
        ui->dbRental->setVisible(false);
}

void CApplication::on_disableFixedDb_toggled(bool checked)
{
    takeOutPage(PageFixed, checked);
    if (!checked)
        ui->dbRental->setVisible(true);
    else if (ui->disableTransponderDb->isChecked())
        ui->dbRental->setVisible(false);
}

void CApplication::on_disableScheduleAndGrids_toggled(bool checked)
{
    takeOutPage(PageGrids, checked);
    takeOutPage(PageSchedule, checked);
}

void CApplication::on_hideFlags_toggled(bool checked)
{
    ui->rightPanelFlags->setVisible(!checked);
}

void CApplication::on_defaultNationality_currentIndexChanged(const QString& text)
{
    const CString code = toCString(text);
    setFormDefaultNationality(code);
    ::SetDefaultNationality(code);
}

QString CApplication::getMyIPAddress() const
{
    CLogger log("getMyIPAddress");
    QStringList addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            addresses << address.toString();
    return addresses.join(QStringLiteral(", "));
}
