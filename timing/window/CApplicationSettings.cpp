// The main window's settings: the store's values in and out of the widgets, the copy that each
// event database carries, the run-type list and the tracks list.
#include "timing/window/CApplication.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "ui_CApplication.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitter>

namespace
{
// Both the load switch in LoadSettings and the save switch in storeSettingKeys branch on this, so
// a new kind needs a case in each, and the two must agree on the stored form.
enum class EKind
{
    Switch, // "TRUE" or "FALSE"
    Number, // a spin box value
    // The position itself is stored, so putting a new entry in the middle of such a box shifts the
    // meaning of values already saved.
    Index,  // a choice box's current index
    Text,   // a line edit's text
    Choice, // a choice box's current text
    Secret, // a line edit's text, kept protected
};

// One setting that is carried between the store and a widget. The name is both the key in the
// store and the object name of the widget in the form. If the two drift apart, findChild gives
// null, the cast gives null too, and the key is skipped without a message on load and on save.
struct SKey
{
    const char* name;
    EKind kind;
};

// The keys the window applies after the decoder configuration, in this order.
const SKey kSelectionKeys[] = {
    {"enableSimpleMode", EKind::Switch},
    {"disableScheduleAndGrids", EKind::Switch},
    {"locale", EKind::Choice},
    {"checkRMonTransmitLicense", EKind::Switch},
    {"checkRMonRaceInfo", EKind::Switch},
    {"racekernelURL", EKind::Text},
    {"scoritKey", EKind::Secret},
    {"trackName", EKind::Choice},
    {"defaultNationality", EKind::Choice},
    {"documentRoot", EKind::Choice},
    {"authenticationServerUrl", EKind::Text},
    {"authenticationServerPassword", EKind::Secret},
    {"primaryServer", EKind::Text},
    {"publisherUrl", EKind::Text},
    {"publisherAcceptCommands", EKind::Switch},
    {"remoteControlKey", EKind::Secret},
    {"emailServer", EKind::Text},
    {"organizerName", EKind::Text},
    {"organizerEmail", EKind::Text},
    {"hideRecipientNames", EKind::Switch},
    {"disableCompetitorDb", EKind::Switch},
    {"disableTransponderDb", EKind::Switch},
    {"disableFixedDb", EKind::Switch},
    {"hideFlags", EKind::Switch},
    {"slaveInstance", EKind::Switch},
    {"slaveToMaster", EKind::Switch},
    {"ignorePlainTransponders", EKind::Switch},
    {"acceptSelectedGroupOnly", EKind::Switch},
    {"autouploadAfterStopGlobal", EKind::Switch},
    {"doNotPrepare", EKind::Switch},
    {"flagToPit", EKind::Switch},
    {"flagToPitFinalsOnly", EKind::Switch},
    {"startDecodersOnStart", EKind::Switch},
    {"startPublisherOnStart", EKind::Switch},
    {"syncCompetitorsWithDecoder", EKind::Switch},
    {"updateLoopData", EKind::Switch},
    {"roundLapCounterDown", EKind::Switch},
    {"autoPrintAfterStopGlobal", EKind::Switch},
    {"autoprintByClass", EKind::Switch},
    {"checkRMonitor", EKind::Switch},
    {"checkPublishOnline", EKind::Switch},
    {"checkWebServer", EKind::Switch},
    {"collectBestLapTimes", EKind::Switch},
    {"autorunShowGreenFlag", EKind::Switch},
    {"doNotPrintDuration", EKind::Switch},
    {"doNotPrintRunLabels", EKind::Switch},
    {"printFolder", EKind::Text},
    {"printerDefault", EKind::Index},
    {"printerLines", EKind::Number},
    {"printerFontSize", EKind::Number},
    {"printerLandscapeColumns", EKind::Number},
    {"tableLinesPortrait", EKind::Number},
    {"tableLinesLandscape", EKind::Number},
    {"printPreview", EKind::Switch},
    {"printLaptimesAfterResults", EKind::Switch},
    {"printLaptimesAfterResultsIndividually", EKind::Switch},
    {"printShowOptions", EKind::Switch},
    {"printToPdf", EKind::Switch},
    {"noticeHeatGrouping", EKind::Switch},
    {"competitorCardDirectPrinting", EKind::Switch},
    {"printInsteadOfRegister", EKind::Switch},
    {"runName", EKind::Text},
    {"constrRows", EKind::Number},
    {"constrQualify", EKind::Switch},
    {"constrColumn", EKind::Index},
    {"constrScoringModel", EKind::Index},
    {"uploadAutomatic", EKind::Switch},
    {"uploadRentalResults", EKind::Switch},
    {"uploadRaceResults", EKind::Switch},
};

// Saved with the others but read by the track choice and the display adjustments.
const char* const kSavedNumbers[] = {"trackLength", "minLapTime", "movePitAfter", "fontSize",
                                     "marginSize",  "spacing",    "tableFontSize"};

// Read before the event's copy replaces the store, saved with the others.
const char* const kLogSwitches[] = {"generateLogFile", "logErrorsOnly"};

// How long the Setup pages stay unchanged before their values are written: typing a name
// writes once, a killed program keeps what was set.
constexpr int kSetupKeepDelayMs = 300;

// Their state is saved by name; the passing-log views' editors are found inside the views.
const char* const kSavedEditors[] = {"competitors",  "classes", "groups",        "transponders",
                                     "fixed",        "fixedCounters", "schedule", "timer",
                                     "resultSummary", "bestLapTimes",  "soQualifyCompetitors",
                                     "soHeatCompetitors"};

// True while LoadSettings runs. It keeps widget changes made by the load from being taken for the
// operator's, and is shared by every window because it lives at file level.
bool loadGuard = false;
// True while SaveSettings or keepSetupSettings writes, so that neither starts inside the other.
bool saveGuard = false;

// Cleared on every way out.
class CGuard
{
public:
    // The guard does not nest: the destructor sets false, not the earlier value. Whoever creates
    // one has to test the flag first and leave if it is already set, as the load and save methods
    // do.
    explicit CGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CGuard() { m_flag = false; }
    // A copy would clear the flag when the first of the two is destroyed, while the work still
    // goes on.
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;

private:
    bool& m_flag;
};

// An absent key gives an empty text, so a switch compared with "TRUE" reads as off.
QString settingText(const char* key)
{
    return getSetting(QString::fromLatin1(key)).toString();
}

// Searches the whole tree below root and gives null when no object has both the name and the type,
// so callers test the result. The type cannot be deduced and has to be written out.
template <class T> T* child(QObject& root, const char* name)
{
    return root.findChild<T*>(QString::fromLatin1(name));
}

// The "decoders" text for the log: every password value blanked, whatever its form.
QString withoutPasswords(const QString& text)
{
    // Group 1 is the key with its separator, group 2 the value: double-quoted with backslash
    // escapes, single-quoted, or bare up to a semicolon, white space or closing brace. The closing
    // quotes are optional, so an unfinished quoted value is blanked as well. For example password
    // = "a\"b"; becomes password = "";
    static const QRegularExpression password(
        QStringLiteral("(\\bpassword\\s*[=:]\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"?|'[^']*'?|[^;\\s}]*)"));
    QString out = text;
    out.replace(password, QStringLiteral("\\1\"\""));
    return out;
}

// LoadSettings also runs without a progress window, and the steps that report through here then
// stay silent.
void setProgress(CPleaseWait* progress, const QString& text)
{
    if (progress)
        progress->setInfoText(text, true);
}

CRunType defaultRunType(const QString& name, int type, int sorting, int durationType, unsigned value)
{
    CRunType runType;
    runType.name = toCString(name);
    runType.type = type;
    runType.sorting = sorting;
    runType.durationType = durationType;
    runType.scoringMode = CRunType::Karting;
    runType.timingMethod = CRunType::TrackLapStart;
    runType.defaultValue = value;
    // Asked last, when the type and the duration are already set.
    runType.stopCountingAfterFinnish = runType.IsLimitedRace();
    return runType;
}

// The store's byte form with at least one key.
bool hasSettingKeys(const QByteArray& bytes)
{
    // The bytes are read into a throwaway hash, so the real store is untouched whatever they hold.
    // The stream version decides how the hash and its values are laid out and has to be the one
    // the bytes were written with.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    QHash<QString, QVariant> probe;
    in >> probe;
    // Both tests are needed: no bytes at all fail on the status, while a well-formed hash with
    // zero entries reads with status Ok and is caught only by isEmpty.
    return in.status() == QDataStream::Ok && !probe.isEmpty();
}
} // namespace

// With a progress window this is the full load, which also reads the selected result list and the
// tracks file; without one, only the store, the event database and the widgets are gone through
// again. The event database comes before the widgets because its copy can replace the store they
// are filled from.
void CApplication::LoadSettings(CPleaseWait* progress)
{
    // A call that arrives while a load is running is dropped.
    if (loadGuard)
        return;
    CGuard guard(loadGuard);

    if (progress)
    {
        const CByteArray selected = LoadFile(userFolderPath(CString("settings/application.bin")));
        if (selected.count)
            ui->listResults->SelectText(QString::fromUtf8(reinterpret_cast<const char*>(selected.data),
                                                          static_cast<int>(selected.count)),
                                        false);
        // If nothing was remembered, or the remembered name is no longer in the list, the first
        // row is chosen.
        if (ui->listResults->GetSelectedText().isEmpty() && ui->listResults->GetCount() > 0)
            ui->listResults->SelectRow(0, true);

        {
            // Filling an empty box moves its index and would run on_trackName_currentIndexChanged
            // while the box is half filled. During the start that slot also calls saveTrack, which
            // would write the store's numbers into a row just read from the file.
            const QSignalBlocker blocker(ui->trackName);
            ui->trackName->clear();
            tracks.RemoveAll();
            const CByteArray csv = LoadFile(userFolderPath(CString("settings/tracks.csv")));
            CStream in(csv, 0);
            if (csv.count)
                tracks.ReadCsv(in, CChar(','), CChar('"'));
            for (unsigned i = 0; i < tracks.GetCount(); ++i)
            {
                // A row without a name stays in the tracks table but gets no entry in the choice.
                const CString name = tracks.data[i]["name"].toString();
                if (!name.IsEmpty())
                    ui->trackName->addItem(toQString(name));
            }
        }
    }

    // Read ahead of LoadSettingsFromDatabase, which may replace the store, so the boxes show the
    // values that stood before this load and not those of the event's copy.
    ui->generateLogFile->setChecked(settingText("generateLogFile") == QLatin1String("TRUE"));
    ui->logErrorsOnly->setChecked(settingText("logErrorsOnly") == QLatin1String("TRUE"));

    if (IsGlobalLogOn())
        LogGlobalLine(CString("-----> VERSION: % % (%)").Arg(CString(__DATE__)).Arg(CString(__TIME__)).Arg(CString("3.6.5")));
    CLogger log("LoadSettings");

    // Has to come before everything below that reads the store: the event's copy may replace it as
    // a whole, and values read earlier would belong to the former store.
    LoadSettingsFromDatabase();
    // From here on SaveSettings and keepSetupSettings may write; before this they return at once.
    // For the rest of this load keepSetupSettings is still held back by loadGuard.
    settingsLoaded = true;

    for (CTableEditor* editor : findChildren<CTableEditor*>())
    {
        if (progress)
            setProgress(progress, tr("Setup table editor '%1' ...").arg(editor->objectName()));
        editor->LoadSettings(false);
    }

    setProgress(progress, tr("Loading decoders..."));
    {
        // The path names a resource built into the program, not a file on disk.
        QFile resource(QStringLiteral(":/config/decoders.conf"));
        if (resource.open(QIODevice::ReadOnly))
        {
            decoderTypes.LoadAscii(toCString(QString::fromUtf8(resource.readAll())));
        }
    }

    setProgress(progress, tr("Loading decoder configurations..."));
    {
        // The configuration holds passwords, so it is stored as a protected value like the Secret
        // keys.
        const QString text = getSecretSetting(QStringLiteral("decoders"));
        // Cleared first, so that an empty stored text leaves no decoders from an earlier load. An
        // empty text is a normal state and is not logged as an error.
        decoderConfiguration.Clear();
        if (!text.isEmpty() && !decoderConfiguration.LoadAscii(toCString(text)))
            log.LogError(CString("The decoder configuration does not parse"));
        log.Log(CString("Decoders: %").Arg(toCString(withoutPasswords(toQString(decoderConfiguration.toAsciiExact())))));
        showDecoders();
    }

    setProgress(progress, tr("Setup selections..."));
    // A choice box signals only when its index changes. If it stands at 0 after the silent fill
    // and the stored track is also row 0, no signal comes, and the comparison with this index is
    // what shows that the slot must be called by hand.
    const int trackIndexBefore = ui->trackName->currentIndex();
    // Each setter runs the widget's own slots at once if the value changes, so moving a key in the
    // table changes what those slots find already set.
    for (const SKey& key : kSelectionKeys)
    {
        QObject* widget = findChild<QObject*>(QString::fromLatin1(key.name));
        const QString name = QString::fromLatin1(key.name);
        switch (key.kind)
        {
        case EKind::Switch:
            // An absent key unchecks the button, even one that the form shows checked.
            if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
                button->setChecked(settingText(key.name) == QLatin1String("TRUE"));
            break;
        case EKind::Number:
            // The box limits the value to its own range, and an absent key reads as 0, so the box
            // then shows 0 or its minimum.
            if (QSpinBox* spin = qobject_cast<QSpinBox*>(widget))
                spin->setValue(getSetting(name).toInt());
            break;
        case EKind::Index:
            if (QComboBox* combo = qobject_cast<QComboBox*>(widget))
                combo->setCurrentIndex(getSetting(name).toInt());
            break;
        case EKind::Text:
        case EKind::Secret:
            if (QLineEdit* edit = qobject_cast<QLineEdit*>(widget))
                edit->setText(key.kind == EKind::Secret ? getSecretSetting(name) : settingText(key.name));
            break;
        case EKind::Choice:
            if (QComboBox* combo = qobject_cast<QComboBox*>(widget))
            {
                // The empty text is treated in three ways: the locale falls back to "en", the
                // track name leaves the choice as it is, and the other boxes are handed the empty
                // text.
                const QString text = settingText(key.name);
                if (name == QLatin1String("locale"))
                    selectComboData(combo, text.isEmpty() ? QStringLiteral("en") : text);
                else if (name == QLatin1String("trackName"))
                {
                    if (!text.isEmpty())
                        selectComboData(combo, text);
                    // After a fill from the file the change rules run once even when the choice
                    // stayed.
                    if (progress && combo->currentIndex() == trackIndexBefore)
                        on_trackName_currentIndexChanged(combo->currentIndex());
                }
                else
                    selectComboData(combo, text);
            }
            break;
        }
    }
    // An empty address is taken from a second key. storeSettingKeys writes only racekernelURL, so
    // after the next save the address is found under that name and this fallback is no longer
    // used.
    if (ui->racekernelURL->text().isEmpty())
        ui->racekernelURL->setText(settingText("importCompetitorsFromWebSite"));
    // The form's table font size stays until one was stored.
    if (hasSetting(QStringLiteral("tableFontSize")))
        ui->tableFontSize->setValue(getSetting(QStringLiteral("tableFontSize")).toInt());

    // setChecked signals only a change, so the slot is called by hand to bring its effects in line
    // when the loaded state equals the one already shown.
    on_collectBestLapTimes_toggled(ui->collectBestLapTimes->isChecked());

    for (QSplitter* splitter : findChildren<QSplitter*>())
    {
        // restoreState also brings back the orientation held in the saved bytes. Putting the
        // current one back lets only the sizes come from the store. With no saved bytes
        // restoreState fails and leaves the splitter as it is.
        const Qt::Orientation orientation = splitter->orientation();
        splitter->restoreState(getSetting(splitter->objectName()).toByteArray());
        splitter->setOrientation(orientation);
    }

    on_checkPublishOnline_toggled(ui->checkPublishOnline->isChecked());

    // Zero lines is taken as the sign that nothing was stored yet, since an absent number reads as
    // 0. The test needs a box whose minimum admits 0, and it makes 0 unusable as a stored value:
    // it brings in all the defaults below, the lap and pit limits included.
    if (ui->printerLines->value() == 0)
    {
        ui->printerLines->setValue(50);
        ui->printerFontSize->setValue(8);
        ui->printerLandscapeColumns->setValue(12);
        ui->printPreview->setChecked(true);
        ui->minLapTime->setValue(10);
        ui->movePitAfter->setValue(120);
        ui->collectBestLapTimes->setChecked(true);
        // The choice may not hold the code yet (its list is filled elsewhere).
        selectComboData(ui->defaultNationality, QStringLiteral("FI"));
        ui->tableLinesPortrait->setValue(34);
        ui->tableLinesLandscape->setValue(17);
    }

    for (CLogView* view : {ui->log, ui->selectedLog})
        for (CTableEditor* editor : view->findChildren<CTableEditor*>())
            editor->LoadSettings(true);

    // The clicked signal comes only from the user, never from setChecked, so the loop above has
    // not run this slot.
    on_slaveInstance_clicked(ui->slaveInstance->isChecked());

    refreshGroupViews();
}

// The full save, in a fixed order: widgets into the store, the store into the event database, then
// the files. SaveSettingsToDatabase packs the whole store, so a value set after it would be
// missing from the event's copy.
void CApplication::SaveSettings()
{
    CLogger log("SaveSettings");
    // Before the first load the widgets still show the form's own values, and writing them would
    // replace the settings that were stored.
    if (!settingsLoaded || saveGuard)
        return;
    CGuard guard(saveGuard);

    // When a splitter and tab arrangement has been set aside it is put back first, so that
    // saveState below records that one and not the temporary layout.
    if (splitterStateSaved)
        restoreSplitterAndTabs();

    for (const char* name : kSavedEditors)
        if (CTableEditor* editor = child<CTableEditor>(*this, name))
            editor->SaveSettings();
    for (CLogView* view : {ui->log, ui->selectedLog})
        for (CTableEditor* editor : view->findChildren<CTableEditor*>())
            editor->SaveSettings();

    storeSettingKeys(log);

    // The object name is the key, so each splitter in the window needs a name of its own; two with
    // the same name would overwrite each other's state.
    for (QSplitter* splitter : findChildren<QSplitter*>())
        setSetting(splitter->objectName(), splitter->saveState());

    SaveSettingsToDatabase();

    // Plain UTF-8 text without a header, which is how LoadSettings reads it back.
    SaveFile(userFolderPath(CString("settings/application.bin")), toCByteArray(ui->listResults->GetSelectedText().toUtf8()));

    CByteArray csv;
    {
        CStream out(&csv, 0);
        tracks.WriteCsv(out, CChar(','), CChar('"'));
    }
    // The tracks table is written only here, not by keepSetupSettings. What saveTrack changes is
    // held in memory until the next full save.
    SaveFile(userFolderPath(CString("settings/tracks.csv")), csv);

    saveSettingsFile(QStringLiteral("settings/translator.bin"));
}

// The counterpart of the widget loop in LoadSettings. It fills only the store in memory;
// SaveSettings and keepSetupSettings then carry the store to the event database and the file.
void CApplication::storeSettingKeys(CLogger& log)
{
    for (const char* name : kLogSwitches)
        if (QAbstractButton* button = child<QAbstractButton>(*this, name))
            setSetting(QString::fromLatin1(name), button->isChecked() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    for (const SKey& key : kSelectionKeys)
    {
        QObject* widget = findChild<QObject*>(QString::fromLatin1(key.name));
        const QString name = QString::fromLatin1(key.name);
        switch (key.kind)
        {
        case EKind::Switch:
            if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
                setSetting(name, button->isChecked() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
            break;
        case EKind::Number:
            if (QSpinBox* spin = qobject_cast<QSpinBox*>(widget))
                setSetting(name, spin->value());
            break;
        case EKind::Index:
            if (QComboBox* combo = qobject_cast<QComboBox*>(widget))
                setSetting(name, combo->currentIndex());
            break;
        case EKind::Text:
            if (QLineEdit* edit = qobject_cast<QLineEdit*>(widget))
                setSetting(name, edit->text());
            break;
        case EKind::Secret:
            if (QLineEdit* edit = qobject_cast<QLineEdit*>(widget))
            {
                // Without a usable key the stored value stays as it was: never in clear.
                if (!setSecretSetting(name, edit->text()))
                    log.LogError(CString("The setting '%' was not saved: it could not be protected").Arg(toCString(name)));
            }
            break;
        case EKind::Choice:
            // The shown text is stored, not the position, so the order of such a list may change
            // between runs, unlike that of an Index box.
            if (QComboBox* combo = qobject_cast<QComboBox*>(widget))
                setSetting(name, combo->currentText());
            break;
        }
    }
    for (const char* name : kSavedNumbers)
        if (QSpinBox* spin = child<QSpinBox>(*this, name))
            setSetting(QString::fromLatin1(name), spin->value());

}

// Meant to run once per window: connections to a lambda are not recognised as duplicates, so a
// second call would connect each widget twice.
void CApplication::watchSetupSettings()
{
    setupKeepTimer.setSingleShot(true);
    setupKeepTimer.setInterval(kSetupKeepDelayMs);
    connect(&setupKeepTimer, &QTimer::timeout, this, &CApplication::keepSetupSettings);
    QStringList names;
    for (const char* name : kLogSwitches)
        names << QString::fromLatin1(name);
    for (const SKey& key : kSelectionKeys)
        names << QString::fromLatin1(key.name);
    for (const char* name : kSavedNumbers)
        names << QString::fromLatin1(name);
    const auto changed = [this] { setupSettingChanged(); };
    for (const QString& name : names)
    {
        QObject* widget = findChild<QObject*>(name);
        // A key whose widget lies outside the Setup page starts no timer. Its value is still
        // written with the next save, because storeSettingKeys goes through all the keys. The
        // isWidgetType test is what makes the static_cast valid.
        if (!widget || !widget->isWidgetType() || !ui->tabSetupWiget->isAncestorOf(static_cast<QWidget*>(widget)))
            continue;
        // These signals also report changes made by code, which is why setupSettingChanged has to
        // tell the load and the start apart from the operator.
        if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
            connect(button, &QAbstractButton::toggled, this, changed);
        else if (QSpinBox* spin = qobject_cast<QSpinBox*>(widget))
            connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, changed);
        else if (QComboBox* combo = qobject_cast<QComboBox*>(widget))
            connect(combo, &QComboBox::currentTextChanged, this, changed);
        else if (QLineEdit* edit = qobject_cast<QLineEdit*>(widget))
            connect(edit, &QLineEdit::textChanged, this, changed);
    }
}

// Starting a running timer begins its wait anew. With a delay of 300 ms, changes at 0, 200 and 400
// ms lead to a single write at about 700 ms.
void CApplication::setupSettingChanged()
{
    // Loading sets the widgets itself; the start's own adjustments are no change either.
    if (!loadGuard && settingsLoaded && !startingUp)
        setupKeepTimer.start();
}

// The short save: the keys go to the store, the event database and the settings file, but the
// table editors, the splitters, the selected result list and the tracks file are left to
// SaveSettings.
void CApplication::keepSetupSettings()
{
    CLogger log("keepSetupSettings");
    // A direct call may come while the timer is still waiting; stopping it avoids a second write
    // of the same values.
    setupKeepTimer.stop();
    if (!settingsLoaded || loadGuard || saveGuard)
        return;
    CGuard guard(saveGuard);
    storeSettingKeys(log);
    SaveSettingsToDatabase();
    saveSettingsFile(QStringLiteral("settings/translator.bin"));
}

// Puts the configuration into the store only. The call to setupSettingChanged at the end starts
// the timer that takes it to the event database and the file. The log gets the text with its
// passwords blanked.
void CApplication::saveDecoderConfiguration()
{
    const QString text = toQString(decoderConfiguration.toAsciiExact());
    if (!setSecretSetting(QStringLiteral("decoders"), text))
        LogGlobalError(CString("The decoder configuration was not saved: a password could not be protected"));
    else if (IsGlobalLogOn())
        LogGlobalLine(CString("Decoders: %").Arg(toCString(withoutPasswords(text))));
    setupSettingChanged();
}

// Without a connected table, or after a failed read, no rows are left and the method goes on as
// for an event that has no settings: run types come from the store or the defaults, and the two
// lists restore their own selections.
void CApplication::LoadSettingsFromDatabase()
{
    CLogger log("LoadSettingsFromDatabase");
    CRows rows(resultSettingsColumns);
    CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("resultsettings"));
    if (table && table->IsConnected())
    {
        CRow filter;
        if (!table->Select(filter, rows, CString("AND")))
        {
            showWarning(this, tr("Error"), tr("Database error; %1").arg(toQString(table->GetLastError())));
            // Rows that arrived before the error are dropped, so a half-read set is not applied.
            rows.RemoveAll();
        }
    }

    // Rows are taken in the order the database gives them, and a type not named below is passed
    // over.
    for (unsigned i = 0; i < rows.GetCount(); ++i)
    {
        CRow& row = rows.data[i];
        const CString type = row["type"].toString();
        const CString value = row["value"].toString();
        if (type == CString("competitors"))
            dbCompetitorsSelected(toQString(value));
        else if (type == CString("rental"))
            ui->listRental->SelectText(toQString(value), true);
        else if (type == CString("championships"))
            ui->listChampionships->SelectText(toQString(value), true);
        else if (type == CString("runName"))
            ui->runName->setText(toQString(value));
        else if (type == CString("runTypes"))
        {
            loadRunTypes(value);
        }
        else if (type == CString("settings"))
        {
            CByteArray bytes;
            bytes.SetBase64(value);
            const QByteArray copy = toQByteArray(bytes);
            if (!hasSettingKeys(copy) || !settingsFromByteArray(copy))
            {
                // A copy that gives no key would leave an empty store, and the next save would
                // write it over every setting of the program.
                log.LogError(CString("The settings of the event database '%' do not read; the current settings stay")
                                 .Arg(table ? table->GetConnectionString() : CString()));
            }
        }
    }

    // Run types come from the first source that yields at least one: the event's row, the store,
    // then the four defaults below. The store may by now be the event's copy, because the settings
    // row was handled in the loop above.
    if (RunTypeList().GetCount() == 0)
        loadRunTypes(toCString(settingText("runTypes")));
    if (RunTypeList().GetCount() == 0)
    {
        CArray<CRunType> defaults;
        CRunType practise = defaultRunType(tr("Free practise"), CRunType::Practise, CRunType::BestLap, CRunType::Minutes, 0);
        practise.countRemainingUp = true;
        defaults.Append(practise, 1);
        defaults.Append(defaultRunType(tr("Qualify"), CRunType::Qualify, CRunType::BestLap, CRunType::Minutes, 10), 1);
        defaults.Append(defaultRunType(tr("Heat"), CRunType::Heat, CRunType::TotalTime, CRunType::Laps, 10), 1);
        defaults.Append(defaultRunType(tr("Final"), CRunType::Final, CRunType::TotalTime, CRunType::Laps, 20), 1);
        RunTypeList().Set(defaults);
    }

    showRunTypes();
    // The list was filled with its signals blocked, so a choice that stayed on the same row
    // has not reached the race state: the run would start without its type and title. Loading
    // is no choice of the operator's: nothing goes to a master or slave for it.
    const int typeRow = ui->selectedType->currentIndex();
    const CArray<CRunType> loadedTypes = RunTypeList().Get();
    // The row is -1 when the box is empty. A race that is not stopped keeps the type it has.
    if (typeRow >= 0 && static_cast<unsigned>(typeRow) < loadedTypes.count && raceState.runState == CRaceState::Stopped)
    {
        CEnterScope lock(raceState, "loadedType");
        raceState.runType = loadedTypes.data[typeRow];
    }

    // No row has chosen anything in these lists, so they go back to the selections they remember
    // themselves.
    if (rows.GetCount() == 0)
    {
        ui->listRental->RestoreSelection();
        ui->listChampionships->RestoreSelection();
    }
}

// Without a connected event database this returns quietly; the settings are then kept only by the
// store and its file.
void CApplication::SaveSettingsToDatabase()
{
    CLogger log("SaveSettingsToDatabase");
    CDataBaseHelper* table = CDataBaseContainer::FindTable(CString("resultsettings"));
    if (!table || !table->IsConnected())
        return;

    // Cuts everything up to the last slash, one part per pass: "data/club/members" becomes
    // "club/members" and then "members". The loop ends because each pass shortens the text, and a
    // text without a slash is left whole.
    CString competitors = competitorDatabase.GetConnectionString();
    for (int slash = competitors.Find(CChar('/')); slash >= 0; slash = competitors.Find(CChar('/')))
        competitors = competitors.Mid(slash + 1);
    CString runTypes;
    saveRunTypes(runTypes);
    QByteArray store;
    const bool withStore = settingsToByteArray(store);

    const CString values[][2] = {
        {CString("competitors"), competitors},
        {CString("rental"), toCString(ui->listRental->GetSelectedText())},
        {CString("championships"), toCString(ui->listChampionships->GetSelectedText())},
        {CString("runName"), toCString(ui->runName->text())},
        {CString("runTypes"), runTypes},
        {CString("settings"), withStore ? CString(toCByteArray(store).toBase64()) : CString()},
    };

    // One transaction: the event keeps its old rows unless every new one is in.
    CDataBaseTransaction transaction(table->GetDataBase());
    if (!transaction.IsActive())
    {
        log.LogError(CString("The event settings were not saved: no transaction; %").Arg(table->GetLastError()));
        return;
    }
    // All rows are deleted and written anew, so no duplicate or outdated type can remain. The
    // first failure sets ok to false, which ends the loop and leads to the rollback.
    bool ok = table->execSql(CString("DELETE FROM resultsettings;"));
    for (unsigned i = 0; ok && i < sizeof(values) / sizeof(values[0]); ++i)
    {
        // The settings row is known by its number alone, so it has to stay the sixth and last
        // entry of the array. The break would also leave out anything placed after it, and an
        // entry inserted before it means changing the 5.
        if (i == 5 && !withStore)
            break;
        CRow row;
        row["type"] = CVariant(values[i][0]);
        row["value"] = CVariant(values[i][1]);
        ok = table->Insert(row);
    }
    if (!ok)
    {
        // The message is fetched before the rollback, which is a database call of its own and
        // could replace it.
        const CString error = table->GetLastError();
        transaction.Rollback();
        log.LogError(CString("The event settings were not saved, the old ones stay; %").Arg(error));
        return;
    }
    if (!transaction.Commit())
        log.LogError(CString("The event settings were not saved; %").Arg(table->GetLastError()));
}

// The text carries no count: records are read until one fails, which is also how the end of the
// data shows. An empty text therefore gives an empty list, and a damaged record ends the list but
// keeps those before it. The current list is replaced in either case.
void CApplication::loadRunTypes(const CString& text)
{
    CByteArray bytes;
    bytes.SetBase64(text);
    CArray<CRunType> types;
    CStream in(bytes, 0);
    for (;;)
    {
        CRunType runType;
        if (!runType.Read(in))
            break;
        types.Append(runType, 1);
    }
    RunTypeList().Set(types);
}

void CApplication::saveRunTypes(CString& text)
{
    CArray<CRunType> types = RunTypeList().Get();
    CByteArray bytes;
    CStream out(&bytes, 0);
    for (unsigned i = 0; i < types.count; ++i)
    {
        // The length before the record is kept so that a half-written one can be cut off again.
        // Left in place, it would put loadRunTypes out of step and cost the types that follow.
        const unsigned before = bytes.count;
        if (!types.data[i].Write(out))
        {
            LogGlobalError(CString("Error while saving runType; %").Arg(types.data[i].name));
            bytes.count = before;
        }
    }
    text = bytes.count ? CString(bytes.toBase64()) : CString();
}

// Gives a copy of the first type whose name matches exactly. For an unknown name it returns a
// default-built type and no error, so the caller has to allow for that.
CRunType CApplication::findRunType(const CString& name)
{
    const CArray<CRunType> types = RunTypeList().Get();
    for (unsigned i = 0; i < types.count; ++i)
    {
        if (types.data[i].name == name)
            return types.data[i];
    }
    return CRunType();
}

void CApplication::showRunTypes()
{
    // The text and the row are taken before the lists are cleared, since clearing loses both.
    const QString remembered = ui->selectedType->currentText();
    const int row = ui->typeList->currentRow();
    const CArray<CRunType> types = RunTypeList().Get();

    CComboItems items;
    CStringArray typeNames;
    {
        // Without the blockers, clearing and refilling would run
        // on_selectedType_currentIndexChanged, which changes the race's type and sends it to the
        // slave. They end with this scope, so the choice made further down does signal.
        const QSignalBlocker fixedBlocker(ui->fixedSoRunType);
        const QSignalBlocker typeBlocker(ui->selectedType);
        ui->fixedSoRunType->clear();
        ui->selectedType->clear();
        ui->typeList->clear();
        for (unsigned i = 0; i < types.count; ++i)
        {
            const CRunType& runType = types.data[i];
            const QString name = toQString(runType.name);
            QString line = name;
            // The list shows the default limit as well: a type "Qualify" with the value 10 reads
            // "Qualify, 10" and the name of its duration, while one with the value 0 shows its
            // name alone. The two choice boxes get the bare name, because the selection is found
            // again by that text.
            if (runType.defaultValue != 0)
                line = QStringLiteral("%1, %2 %3")
                           .arg(name)
                           .arg(runType.defaultValue)
                           .arg(toQString(runType.GetDurationTypeName()));
            ui->typeList->addItem(line);
            ui->selectedType->addItem(name);
            ui->fixedSoRunType->addItem(name);
            typeNames.Append(runType.name, 1);
        }
    }
    items.Add(CString("type"), typeNames);

    // Adds each label's position as its value, so the first list gives "Total|0", "Lowest out|1"
    // and "Two lowest out|2" before translation. The order is thus part of the data: a label
    // inserted in the middle renumbers those after it.
    const auto list = [](std::initializer_list<QString> labels) {
        CStringArray out;
        int value = 0;
        for (const QString& label : labels)
            out.Append(toCString(label + QLatin1Char('|') + QString::number(value++)), 1);
        return out;
    };
    items.Add(CString("scoring"), list({tr("Total"), tr("Lowest out"), tr("Two lowest out")}));
    items.Add(CString("runtype"), list({tr("Practise"), tr("Qualify"), tr("Heat"), tr("Final"), tr("SemiFinal"),
                                        tr("HeatPoints"), tr("Championship"), tr("Constructors")}));
    items.Add(CString("sorting"),
              list({tr("Best lap time"), tr("Best total time"), tr("Average lap time"), tr("Position")}));
    if (CTableEditor* summary = child<CTableEditor>(*this, "resultSummary"))
        summary->SetComboItems(items);

    // The choice is kept by its text, else by its place in the list.
    if (remembered.isEmpty())
        ui->selectedType->setCurrentIndex(0);
    else
    {
        // A type that was renamed is no longer found by its old text, and the row selected in the
        // type list is used instead: with row 1 renamed, the choice goes to entry 1. If no row was
        // selected, row is -1 and the choice becomes empty.
        const int found = ui->selectedType->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
        ui->selectedType->setCurrentIndex(found >= 0 ? found : row);
    }
    if (row >= 0)
        ui->typeList->setCurrentRow(row);
}

// Passes the chosen type on only while the race is stopped; otherwise the box changes but the race
// keeps its type. The event for the slave goes out last, when the race state, the three check
// boxes and the loaded data already follow the new type.
void CApplication::on_selectedType_currentIndexChanged(int index)
{
    if (index < 0 || raceState.runState != CRaceState::Stopped)
        return;
    const CArray<CRunType> types = RunTypeList().Get();
    if (static_cast<unsigned>(index) >= types.count)
        return;
    // The reference points into the local copy of the list, so it stays valid even if one of the
    // calls below changes the shared one.
    const CRunType& runType = types.data[index];
    holdTimerRun();
    {
        // The lock covers just the assignment. The check boxes run slots of their own, and these
        // and the later calls run after it is released.
        CEnterScope lock(raceState, "selectedType");
        raceState.runType = runType;
    }
    ui->stopCountingAfterFinnish->setChecked(runType.stopCountingAfterFinnish);
    ui->acceptPreparedOnly->setChecked(runType.acceptPreparedOnly);
    ui->countRemainingUp->setChecked(runType.countRemainingUp);
    loadSelectedSo();
    sendSlaveEvent(CSlaveEvent(raceState));
}

void CApplication::on_selectedGroup_currentIndexChanged(const QString& text)
{
    holdTimerRun();
    {
        // The group is set before loadSelectedSo runs. Unlike the type, it is taken over in any
        // run state.
        CEnterScope lock(raceState, "selectedGroup");
        raceState.group = toCString(text);
    }
    loadSelectedSo();
    // While the window starts, groups are chosen by the program, and nothing is sent for that.
    if (!startingUp)
        sendSlaveEvent(CSlaveEvent(raceState));
}

// Compares names exactly, case included, and gives the first match or -1. The index holds only
// until the table is next changed.
int CApplication::findTrackIndex(const CString& name) const
{
    for (unsigned i = 0; i < tracks.GetCount(); ++i)
    {
        if (tracks.data[i].GetColumn(CString("name")).value.toString() == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Adds the track or replaces the row of the same name, taking the numbers from the three boxes.
// The name is trimmed, so blanks around it do not make a second track, and an empty name saves
// nothing.
void CApplication::saveTrack()
{
    const QString name = ui->trackName->currentText().trimmed();
    if (name.isEmpty())
        return;
    // A copy of the header with its values cleared gives a row with the same columns as the table.
    CRow row = tracks.GetHeader();
    row.ClearValues();
    row["name"] = CVariant(toCString(name));
    row["length"] = CVariant(ui->trackLength->value());
    row["minlaptime"] = CVariant(ui->minLapTime->value());
    row["movepitafter"] = CVariant(ui->movePitAfter->value());
    const int index = findTrackIndex(toCString(name));
    if (index >= 0)
        tracks.data[index] = row;
    else
        tracks.Append(row);
    // Looked up first, so that saving a known track again does not add a second entry.
    if (ui->trackName->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        ui->trackName->addItem(name);
}

// A track with a row in the table brings its own three numbers into the boxes. A name without a
// row gets the numbers from the store and is at once saved as a track. Index -1, an emptied box,
// is ignored.
void CApplication::on_trackName_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    const int found = findTrackIndex(toCString(ui->trackName->currentText()));
    // During the start the store wins even for a known track: its numbers go into the boxes, and
    // saveTrack then writes them over the track's row.
    if (found < 0 || startingUp)
    {
        ui->trackLength->setValue(getSetting(QStringLiteral("trackLength")).toInt());
        ui->minLapTime->setValue(getSetting(QStringLiteral("minLapTime")).toInt());
        ui->movePitAfter->setValue(getSetting(QStringLiteral("movePitAfter")).toInt());
        saveTrack();
        return;
    }
    CRow& row = tracks.data[found];
    // setValue does not raise editingFinished, so saveTrack is not run between these lines, when
    // the boxes would still hold a mixture of the old track's numbers and the new one's.
    ui->trackLength->setValue(row["length"].toInt());
    ui->minLapTime->setValue(row["minlaptime"].toInt());
    ui->movePitAfter->setValue(row["movepitafter"].toInt());
}

void CApplication::on_deleteSelectedTrack_clicked()
{
    if (askQuestion(this, tr("Question"), tr("Delete selected track settings?"), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    // Kept before the entry is removed, because the box then shows another track.
    const QString name = ui->trackName->currentText();
    const int entry = ui->trackName->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0)
        ui->trackName->removeItem(entry);
    // Searched only after removeItem: removing the current entry runs
    // on_trackName_currentIndexChanged, which can itself add a row to the table.
    const int found = findTrackIndex(toCString(name));
    if (found >= 0)
    {
        // The table is rebuilt from its header and the rows that stay, in their old order.
        CRows kept(tracks.GetHeader());
        for (unsigned i = 0; i < tracks.GetCount(); ++i)
            if (static_cast<int>(i) != found)
                kept.Append(tracks.data[i]);
        tracks = kept;
    }
}

// editingFinished comes with Enter or when the box loses focus, so the digits typed on the way to
// a number are not saved as the track's value.
void CApplication::on_trackLength_editingFinished()
{
    saveTrack();
}

void CApplication::on_minLapTime_editingFinished()
{
    saveTrack();
}

void CApplication::on_movePitAfter_editingFinished()
{
    saveTrack();
}

// The flag is local to this file, so this is how code elsewhere can tell that a change in a widget
// comes from a load.
bool CApplication::isLoadingSettings()
{
    return loadGuard;
}
