/*
 * Builds and tears down the timing program's main window and holds a few of its small slots. The
 * full constructor follows a fixed order: meta types and hooks, the form, the instance lock, the
 * periodic timers, the database lists, the table editors, the stored settings, and at the end two
 * single-shot timers that finish the display and recover the race state. A second instance leaves
 * that sequence at the lock. The destructor saves the settings first, while widgets and databases
 * still exist, then stops the decoders and servers, and closes the databases before the form goes.
 */
#include "timing/window/CApplication.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CVariant.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/Nationality.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CDataConnector.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CLWdotCom.h"
#include "common/feeds/CRMonitorServer.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CRelayClient.h"
#include "common/feeds/RaceControl.h"
#include "common/feeds/RaceScriptData.h"
#include "common/race/CDriver.h"
#include "common/race/CEvent.h"
#include "common/race/CPenalty.h"
#include "common/script/CScript.h"
#include "common/tls/TlsSockets.h"
#include "common/web/WebHooks.h"
#include "common/widgets/CCamera.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/KeyField.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/PublishedMainWindow.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "timing/printing/CHeaderFooterEditor.h"
#include "timing/printing/CImageWidget.h"
#include "timing/race/CEventWidget.h"
#include "timing/window/ButtonAccessible.h"
#include "timing/window/TimingEntry.h"
#include "ui_CApplication.h"

#include <QFile>
#include <QIcon>
#include <QMetaType>
#include <QPrinterInfo>

CRaceServer* g_raceServer = nullptr;

// These three belong together: the two lists describe the layout to go back to only while the flag
// is true.
bool CApplication::splitterStateSaved = false;
QList<int> CApplication::savedSplitterSizes;
QList<bool> CApplication::savedLogPagesEnabled;

namespace
{
// The competitor registry of the deployment: its base URL ("https://host"), the account the
// queries name and its password, which the data connector falls back to as well.
const char kRegistryUrlKey[] = "registryDefaultUrl";
const char kRegistryAccountKey[] = "registryDefaultAccount";
const char kRegistryPasswordKey[] = "registryDefaultPassword";

// A plain function, so that SetCompetitorLookup can take its address; the driver is filled in
// place and the result says whether that worked.
bool lookUpCompetitor(CDriver& driver)
{
    return driver.LoadFromServer();
}

// The URL and the account lose surrounding blanks; the password is handed on exactly as stored,
// since a blank may belong to it.
void handOverRegistrySettings()
{
    const CString password = toCString(getSecretSetting(QString::fromLatin1(kRegistryPasswordKey)));
    CDriver::SetRegistrySettings(
        toCString(getSetting(QString::fromLatin1(kRegistryUrlKey)).toString().trimmed()),
        toCString(getSetting(QString::fromLatin1(kRegistryAccountKey)).toString().trimmed()), password);
    CDataConnector::SetDefaultPassword(password);
}

// What the libraries below the window reach through their hooks; set before any database opens.
void fillHooks()
{
    // The databases' warnings through the dialog seam, their captions through Qt's translator;
    // the race script's translate() reads the same translator.
    installDatabaseDialogs();
    RegisterWebHooks();
    // The decoder drivers that need the web client live above the decoder library.
    RegisterWebDecoder();
    RegisterDataConnector();
    RegisterRemoteCommandSink();
    RegisterTlsSockets();
    CScript::SetUserFolder(GetAppUserFolderPath());
    handOverRegistrySettings();
    SetCompetitorLookup(&lookUpCompetitor);
    // The row forms' picture fields take photos with the camera dialog.
    CImageWidget::SetCameraDialog(&runCameraDialog);
}

void setSplitterSizes(QSplitter* splitter, int width, std::initializer_list<double> factors)
{
    QList<int> sizes;
    for (double factor : factors)
        sizes << static_cast<int>(width * factor);
    splitter->setSizes(sizes);
}
} // namespace

// The flag buttons show only a picture: a screen reader tells them apart by these names, and
// the mouse by the same names as tool tips (a colour alone does not say which flag it is).
void CApplication::nameFlagButtons()
{
    // The widgets must exist, so this runs after setupUi. The texts are translated at the moment
    // of the call; a translator installed later does not change them by itself.
    const auto name = [](QAbstractButton* button, const QString& text)
    {
        button->setAccessibleName(text);
        button->setToolTip(text);
    };
    name(ui->flagYellow, tr("Yellow flag"));
    name(ui->flagRed, tr("Red flag"));
    name(ui->flagGreen, tr("Green flag"));
    name(ui->flagOil, tr("Slippery track flag"));
    name(ui->flagSlow, tr("Slow flag"));
    name(ui->flagChecker, tr("Checkered flag"));
    // The "Race events" row: the number field and the picture-only buttons beside it.
    ui->competitorNumber->setAccessibleName(tr("Competitor number"));
    name(ui->eventAddLap, tr("Add lap"));
    name(ui->eventClear, tr("Clear penalties"));
    name(ui->eventTechnical, tr("Technical flag"));
    name(ui->eventBlack, tr("Black flag"));
    name(ui->eventToPit, tr("To pit flag"));
    name(ui->eventBlueFlag, tr("Blue flag"));
    name(ui->eventWhiteFlag, tr("White flag"));
    name(ui->eventWarning, tr("Warning"));
}

// Takes the form steps of the full start, names and button marks included, but never locks
// instanceMutex and leaves settingsLoaded false.
CApplication::CApplication(SFormOnly, QWidget* parent) : QMainWindow(parent), ui(new Ui::CApplication)
{
    // The resources come first, so that the form can find its pictures when setupUi builds it.
    registerResources();
    ui->setupUi(this);
    nameFlagButtons();
    makeButtonActionsClick(this);
    guardKeyField(ui->remoteControlKey, ui->remoteControlKeyHint, CControlKey::kMinLength);
    resultPrototype.hide();
    resultPrototype2.hide();
}

CApplication::CApplication(QWidget* parent) : QMainWindow(parent), ui(new Ui::CApplication)
{
    registerResources();
    // They only serve as prototypes for table cells and must not show up in the window itself.
    resultPrototype.hide();
    resultPrototype2.hide();

    CLogger log("CApplication");
    CPleaseWait progress(nullptr, 37);
    progress.show();
    // Points at a local of this constructor, so both ways out set it back to null: the early
    // return of a second instance and the end of the setup steps.
    progressWindow = &progress;
    startingUp = true;

    // Queued connections look argument types up by these names; Qt drops a queued call whose type
    // it does not know.
    qRegisterMetaType<CRow>("CRow");
    qRegisterMetaType<CRows>("CRows");
    qRegisterMetaType<CColumn>("CColumn");
    CPenalty::SetUnitWords(toCString(tr("lap(s)")), toCString(tr("position(s)")), toCString(tr("sec(s)")));
    // Codes without a text get no entry, so the map holds only the event types that have a name,
    // among 0 to 999 inclusive.
    for (int code = 0; code <= 999; ++code)
    {
        const CString name = CEventWidget::typeText(code);
        if (!name.IsEmpty())
            g_eventTypeNames[static_cast<CEvent::Type>(code)] = name;
    }
    fillHooks();

    ui->setupUi(this);
    nameFlagButtons();
    makeButtonActionsClick(this);
    guardKeyField(ui->remoteControlKey, ui->remoteControlKeyHint, CControlKey::kMinLength);

    ui->version->setText(QStringLiteral("3.6.5"));
    ui->raceInfoWidget->hide();
    ui->stackedWidgetQuickButtons->setCurrentIndex(0);
    ui->scriptDebugger->hide();

    // Tested after setupUi, so that the window that only warns is still complete enough to be
    // closed and destroyed.
    if (!instanceMutex.Lock("CApplication"))
    {
        alreadyRunning = true;
        showWarning(nullptr, tr("Warning"), tr("Application is already running!"));
        // The close waits for the event loop, because the caller still has to receive the window
        // and read alreadyRunning.
        QTimer::singleShot(10, this, &QWidget::close);
        progressWindow = nullptr;
        return;
    }

    progress.setInfoText(tr("Setup styles..."), true);
    setupWidgetStyles(false);
    // This static outlives a window. A value left by an earlier one is put back to match the
    // master style just set.
    appliedSlaveState = false;
    resetTabs(this);
    ui->tabWidget->setCurrentIndex(ui->tabWidget->count() - 1);
    const int width = this->width();
    setSplitterSizes(ui->splitter, width, {0.3, 0.5, 0.2});
    setSplitterSizes(ui->participants_splitter, width, {0.2, 0.8});
    setSplitterSizes(ui->fixedSplitter, width, {0.4, 0.6});
    setSplitterSizes(ui->timerSplitter, width, {0.1, 0.7, 0.2});

    connect(&clockTimer, &QTimer::timeout, this, &CApplication::clockUpdate);
    // One clock tick a second and, below, a drain of the decoder queue ten times a second; both
    // arrive only while events are being processed.
    clockTimer.start(1000);
    connect(&pumpTimer, &QTimer::timeout, this, &CApplication::flushDecoderEvents);
    pumpTimer.start(100);

    log.Log(CString("homePath = %").Arg(userFolderPath(CString("settings/"))));
    log.Log(CString("defaultValuePath = %").Arg(startFolderPath(CString(""))));

    progress.setInfoText(tr("Setup competitors..."), true);
    // Competitor databases have no list editor here, so the folder itself is counted. With nothing
    // in it, a database under a default name is opened, so that the participant tables have one to
    // work on.
    if (ListFolder(userFolderPath(CString("competitors/")), CString("*"), false, false).count == 0)
        dbCompetitorsSelected(tr("Participants"));
    ui->listRental->SetEditButtonsVisible(true, false);
    ui->listRental->SetFolder(userFolderPath(CString("rental/")), CString("*"), false, false);
    connect(ui->listRental, &CListEditor::Selected, this, &CApplication::dbRentalSelected);
    connect(ui->listRental, &CListEditor::Removed, this, &CApplication::dbRentalRemoved);
    connect(ui->listRental, &CListEditor::Changed, this, &CApplication::dbRentalChanged);
    connect(ui->listRental, &CListEditor::Copied, this, &CApplication::dbRentalCopied);
    // The list read its folder before the default database was opened, so it has to be refreshed
    // before its first row can be selected. Events and championships below follow the same steps.
    if (ui->listRental->GetCount() == 0)
    {
        dbRentalSelected(0, tr("Rental"));
        ui->listRental->Refresh();
        ui->listRental->SelectRow(0, true);
    }

    progress.setInfoText(tr("Setup events..."), true);
    // Both button flags are off for events, unlike the rental and championship lists, and only
    // selection and double click are connected here.
    ui->listResults->SetEditButtonsVisible(false, false);
    ui->listResults->SetFolder(userFolderPath(CString("events/")), CString("*"), false, false);
    connect(ui->listResults, &CListEditor::Selected, this, &CApplication::dbResultsSelected);
    connect(ui->listResults, &CListEditor::DoubleClicked, this, &CApplication::dbEditExistingEvent);
    if (ui->listResults->GetCount() == 0)
    {
        dbResultsSelected(0, tr("Event"));
        ui->listResults->Refresh();
        ui->listResults->SelectRow(0, true);
    }

    progress.setInfoText(tr("Setup championships..."), true);
    ui->listChampionships->SetEditButtonsVisible(true, false);
    ui->listChampionships->SetFolder(userFolderPath(CString("championships/")), CString("*"), false, false);
    connect(ui->listChampionships, &CListEditor::Selected, this, &CApplication::dbChampionshipSelected);
    connect(ui->listChampionships, &CListEditor::Removed, this, &CApplication::dbChampionshipRemoved);
    connect(ui->listChampionships, &CListEditor::Changed, this, &CApplication::dbChampionshipChanged);
    connect(ui->listChampionships, &CListEditor::Copied, this, &CApplication::dbChampionshipCopied);
    if (ui->listChampionships->GetCount() == 0)
    {
        dbChampionshipSelected(0, tr("Championship"));
        ui->listChampionships->Refresh();
        ui->listChampionships->SelectRow(0, true);
    }

    progress.setInfoText(tr("Setup tables..."), true);
    setupTables();
    // From here on the table editors keep their view settings in the store.
    setPublishedMainWindow(this);

    // A load before this step may have put the stored choice in alone; the full list replaces it.
    const QString nationality = ui->defaultNationality->currentText();
    // The shown text was read beforehand, because clear() loses it; selectComboData puts it back
    // once the list is complete.
    ui->defaultNationality->clear();
    // The empty entry lets the operator have no default nationality.
    ui->defaultNationality->addItem(QString());
    const CStringArray codes = GetNationalityCodes();
    for (unsigned i = 0; i < codes.count; ++i)
    {
        const QString code = toQString(codes.data[i]);
        const QString flag = QStringLiteral(":/nationality/") + code + QStringLiteral(".png");
        // A code without a picture is still offered, as text alone.
        if (QFile::exists(flag))
            ui->defaultNationality->addItem(QIcon(flag), code);
        else
            ui->defaultNationality->addItem(code);
    }
    selectComboData(ui->defaultNationality, nationality);

    progress.setInfoText(tr("Show available printers..."), true);
    // The printer names go in ahead of LoadSettings, so that a stored printer can be found in the
    // list.
    ui->printerDefault->addItem(tr("Not selected"));
    for (const QString& printer : QPrinterInfo::availablePrinterNames())
        ui->printerDefault->addItem(printer);

    progress.setInfoText(tr("Load settings..."), true);
    LoadSettings(&progress);
    // Starts after the load, so that the values just read do not count as changes to be stored.
    watchSetupSettings();

    progress.setInfoText(tr("Setup printer header and footer..."), true);
    // Both editors are given the live run, not the stored run on show.
    ui->documentHeader->init(1, this, &raceState);
    progress.setInfoText(tr("Setup sponsors..."), true);
    ui->documentFooter->init(2, this, &raceState);

    ui->ipAddress->setText(getMyIPAddress());
    ui->transmitResultsToMaster->hide();

    progress.setInfoText(tr("Connect quick-prints..."), true);
    // findChildren finds only the editors that exist by now, so this has to follow setupTables; an
    // editor created later needs its own connection.
    for (CTableEditor* editor : findChildren<CTableEditor*>())
        connect(editor, &CTableEditor::Print, this, &CApplication::QuickPrint);

    progress.setInfoText(tr("Trigger finalize..."), true);
    finalizeTimer.setSingleShot(true);
    connect(&finalizeTimer, &QTimer::timeout, this, &CApplication::finalizeDisplay);
    // Due 0.5 s from here, so the display's turn comes before the recovery's, which is due after 3
    // s.
    finalizeTimer.start(500);

    CVariant::SetImageFolder(userFolderPath(CString("photos/")));

    // The icons go by item index: reordering the sorting methods in the form means changing these
    // lines too.
    ui->sortingMethod->setItemIcon(0, QIcon(QStringLiteral(":/pictures/timer-icon.png")));
    ui->sortingMethod->setItemIcon(1, QIcon(QStringLiteral(":/pictures/flag_checker.png")));
    ui->sortingMethod->setItemIcon(2, QIcon(QStringLiteral(":/pictures/scale.png")));

    progressWindow = nullptr;

    // Installed only now, so that a pointer entering one of these buttons during the setup above
    // prepares no run.
    ui->simplePractise->installEventFilter(this);
    ui->simpleQualify->installEventFilter(this);
    ui->simpleRace->installEventFilter(this);

    recoveryTimer.setSingleShot(true);
    connect(&recoveryTimer, &QTimer::timeout, this, &CApplication::recoverRaceState);
    recoveryTimer.start(3000);
}

CApplication::~CApplication()
{
    {
        // The extra block ends the log entry before the members are destroyed.
        CLogger log("~CApplication");
        // False for a window that never loaded its settings, such as a form-only one: saving there
        // would overwrite the stored values with the form's initial ones.
        if (settingsLoaded)
            SaveSettings();
        DeleteDecoders();
        delete rmonitorServer;
        rmonitorServer = nullptr;
        delete publisher;
        publisher = nullptr;
        // Deleting null does nothing, so servers that were never switched on need no test. The
        // global is reset because it outlives the window.
        delete g_raceServer;
        g_raceServer = nullptr;
        // The QPointer is null for a page that is in its place or already destroyed, so the delete
        // touches only pages still out.
        for (QPointer<QWidget>& page : pagesOut)
            delete page.data();
        // Another window may have been published since; only this window's own entry is withdrawn,
        // so that no table editor reaches a destroyed window.
        if (publishedMainWindow() == this)
            setPublishedMainWindow(nullptr);
        // Follows SaveSettings, which still writes into the event database.
        CDataBaseContainer::Clear();
        // The form's widgets go with the window after the members; none of them reaches a slot
        // of the window on the way.
        for (QObject* object : findChildren<QObject*>())
            object->disconnect(this);
        // Frees only the structure of pointers; the widgets themselves belong to the window.
        delete ui;
        ui = nullptr;
    }
}

QString CApplication::getTranslatorFilename(const QString& locale)
{
    return translatorFileName(locale);
}

void CApplication::setupWidgetStyles(bool slave)
{
    QWidget* central = ui->centralwidget;
    // Starting again from the base style keeps the background rules from piling up with each
    // switch between master and slave.
    setFusionStyleSheet(central, QString());
    // The id selector confines the colour to this one widget; a bare property would pass it on to
    // the children.
    if (slave)
        central->setStyleSheet(central->styleSheet() +
                               QStringLiteral("#centralwidget { background-color: rgb(255, 0, 0); }"));
    else
        central->setStyleSheet(
            central->styleSheet() +
            QStringLiteral("#centralwidget { background-color: qlineargradient(spread:pad, x1:0, y1:0, "
                           "x2:1, y2:0, stop:0 rgba(40, 60, 80, 255), stop:1 rgba(255, 255, 255, "
                           "255)); }"));
}

// May be called repeatedly. Qt::UniqueConnection recognises a repeated member function but not a
// lambda, so a lambda added here would be connected again on each call.
void CApplication::connectSelectedResult()
{
    CTableEditor* editor = ui->selectedResult;
    connect(editor, &CTableEditor::HeaderSettingsChanged, this, &CApplication::selectedResultHeaderChanged,
            Qt::UniqueConnection);
    // editResultRow has two overloads: this one is asked before the row form opens and can refuse
    // it, the one below gets the old and new row afterwards.
    connect(editor, qOverload<int, bool&>(&CTableEditor::BeforeRowEditor), this,
            qOverload<int, bool&>(&CApplication::editResultRow), Qt::UniqueConnection);
    connect(editor, &CTableEditor::AfterRowEditor, this,
            qOverload<int, CRow&, CRow&, bool&>(&CApplication::editResultRow), Qt::UniqueConnection);
    connect(editor, &CTableEditor::MoveUp, this, &CApplication::resultMoveUp, Qt::UniqueConnection);
    connect(editor, &CTableEditor::MoveDown, this, &CApplication::resultMoveDown, Qt::UniqueConnection);
    connect(editor, &CTableEditor::Clicked, this, &CApplication::selectedResultClicked, Qt::UniqueConnection);
}

// Has to mirror connectSelectedResult: a signal missing here would go on reaching the window.
void CApplication::disconnectSelectedResult()
{
    CTableEditor* editor = ui->selectedResult;
    disconnect(editor, &CTableEditor::HeaderSettingsChanged, this,
               &CApplication::selectedResultHeaderChanged);
    disconnect(editor, qOverload<int, bool&>(&CTableEditor::BeforeRowEditor), this,
               qOverload<int, bool&>(&CApplication::editResultRow));
    disconnect(editor, &CTableEditor::AfterRowEditor, this,
               qOverload<int, CRow&, CRow&, bool&>(&CApplication::editResultRow));
    disconnect(editor, &CTableEditor::MoveUp, this, &CApplication::resultMoveUp);
    disconnect(editor, &CTableEditor::MoveDown, this, &CApplication::resultMoveDown);
    disconnect(editor, &CTableEditor::Clicked, this, &CApplication::selectedResultClicked);
}

void CApplication::restoreSplitterAndTabs()
{
    // Clearing the flag lets the next saveSplitterAndTabs take a fresh snapshot.
    splitterStateSaved = false;
    ui->splitter->setSizes(savedSplitterSizes);
    // A short list is filled up with false, so that the index below stays in range: a list holding
    // just true leaves page 0 enabled and disables pages 1 and 2.
    while (savedLogPagesEnabled.size() < 3)
        savedLogPagesEnabled << false;
    for (int page = 0; page < 3; ++page)
        ui->logPanel->setTabEnabled(page, savedLogPagesEnabled[page]);
}

void CApplication::saveSplitterAndTabs()
{
    // Saved twice without a restore, the second would keep the locked layout as the one to go
    // back to: the first saved one stays.
    if (!splitterStateSaved)
    {
        savedSplitterSizes = ui->splitter->sizes();
        savedLogPagesEnabled.clear();
        for (int page = 0; page < 3; ++page)
            savedLogPagesEnabled << ui->logPanel->isTabEnabled(page);
    }
    splitterStateSaved = true;
    const int w = width();
    // A width of 1000 gives 800, 0 and 200; the size 0 is what closes the middle pane.
    ui->splitter->setSizes({static_cast<int>(0.8 * w), 0, static_cast<int>(0.2 * w)});
    for (int page = 0; page < 3; ++page)
        ui->logPanel->setTabEnabled(page, false);
}

void CApplication::on_clearTimerView_clicked()
{
    on_clearTimerView_clicked(false, true);
}

void CApplication::on_runName_textChanged(const QString& text)
{
    // The lock is held to the end of the slot, so that code taking the same lock never reads a
    // half-written name.
    CEnterScope lock(raceState, "on_runName_textChanged");
    raceState.name = toCString(text);
}

void CApplication::on_generateLogFile_toggled(bool checked)
{
    ui->logErrorsOnly->setEnabled(checked);
    SetLoggingEnabled(checked);
    // Asked after the switch, so that the field shows the name that holds for the new state.
    ui->logFileFolder->setText(toQString(GetLogFileName()));
}
