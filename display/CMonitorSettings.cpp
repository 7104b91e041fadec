// The main window's options in the settings store and "settings/monitor.bin": every key is the
// object name of its control. Check boxes are kept as "TRUE" and "FALSE"; combos by index, but
// the port, board-type and pin combos by text; the remote control key protected.
#include "display/CMonitor.h"

#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "display/CWebConfig.h"
#include "ui_CMonitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace
{
// Chooses both the widget class that findChild looks for and the form in which the value is
// stored, so saveSettings and loadSettings must handle each kind alike.
enum class EKind
{
    // The position in the combo, so inserting or reordering items changes what an already saved
    // number selects; adding at the end keeps old files valid.
    Index,
    // The item's text, so its position in the list does not matter; loading goes through
    // selectComboData instead of an index.
    ComboText,
    Text,
    Check,
    Value,
};

// One row of the table that drives saving and loading. The name is at once the settings key and
// the object name, so renaming a control in the form means changing its row too; a row whose
// control is not found is skipped.
struct SKey
{
    const char* name;
    EKind kind;
};

// In the order they are saved and loaded.
const SKey kKeys[] = {
    {"panel1", EKind::Index},
    {"panel2", EKind::Index},
    {"panel3", EKind::Index},
    {"panel4", EKind::Index},
    {"panel5", EKind::Index},
    {"flaggingPoint", EKind::Index},
    {"address", EKind::Text},
    {"RMonitorStream", EKind::Check},
    {"displayClientStatus", EKind::Check},
    {"stylesheet", EKind::Index},
    {"X", EKind::Text},
    {"Y", EKind::Text},
    {"width", EKind::Text},
    {"height", EKind::Text},
    {"cmdRaceStart", EKind::Text},
    {"cmdRaceStop", EKind::Text},
    {"fixedText", EKind::Text},
    {"fullscreen", EKind::Check},
    {"hidecursor", EKind::Check},
    {"ontop", EKind::Check},
    {"frameless", EKind::Check},
    {"hideResultHeader", EKind::Check},
    {"hideNumber", EKind::Check},
    {"hideResultTitle", EKind::Check},
    {"autoStart", EKind::Check},
    {"secondaryDisplay", EKind::Check},
    {"ledMatrix", EKind::Check},
    {"generateLogFile", EKind::Check},
    {"fixedLocation", EKind::Check},
    {"disableAutoCheckered", EKind::Check},
    {"autohidePanels", EKind::Check},
    {"startWithGreenLights", EKind::Check},
    {"autoManualLaunch", EKind::Check},
    {"externalCounterDisplayUsed", EKind::Check},
    {"externalCounterDisplayPort", EKind::ComboText},
    {"serialMode", EKind::Index},
    {"panelWidth", EKind::Value},
    {"panelHeight", EKind::Value},
    {"boardType", EKind::ComboText},
    {"slowDownGPIO", EKind::Value},
    {"rowAddressType", EKind::Index},
    {"multiplexing", EKind::Index},
    {"rearrangePanels", EKind::Text},
    {"chainLength", EKind::Value},
    {"horizontalPanels", EKind::Value},
    {"parallelChains", EKind::Value},
    {"grapFromScreen", EKind::Check},
    {"brightness", EKind::Value},
    {"GPIO_1", EKind::ComboText},
    {"GPIO_2", EKind::ComboText},
    {"GPIO_3", EKind::ComboText},
    {"GPIO_4", EKind::ComboText},
    {"GPIO_5", EKind::ComboText},
    {"marginSize", EKind::Value},
    {"GPIO_Operation_1", EKind::Index},
    {"GPIO_Operation_2", EKind::Index},
    {"GPIO_Operation_3", EKind::Index},
    {"GPIO_Operation_4", EKind::Index},
    {"GPIO_Operation_5", EKind::Index},
};

// Kept out of kKeys because that table goes through the plain setSetting; a row there would store
// this text unprotected.
const char* const kSecretKey = "remoteControlKey";
} // namespace

// Gathers the controls into the store first and writes the file afterwards, then hands the key to
// the configuration server.
void CMonitor::saveSettings(const QString& path)
{
    for (const SKey& key : kKeys)
    {
        const QString name = QString::fromLatin1(key.name);
        switch (key.kind)
        {
        case EKind::Index:
            // With nothing selected, currentIndex() is -1; it is stored as it is, and
            // setCurrentIndex(-1) on loading clears the selection again.
            if (QComboBox* combo = findChild<QComboBox*>(name))
                setSetting(name, combo->currentIndex());
            break;
        case EKind::ComboText:
            if (QComboBox* combo = findChild<QComboBox*>(name))
                setSetting(name, combo->currentText());
            break;
        case EKind::Text:
            if (QLineEdit* edit = findChild<QLineEdit*>(name))
                setSetting(name, edit->text());
            break;
        case EKind::Check:
            if (QCheckBox* box = findChild<QCheckBox*>(name))
                setSetting(name, box->isChecked() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
            break;
        case EKind::Value:
            if (QSpinBox* spin = findChild<QSpinBox*>(name))
                setSetting(name, spin->value());
            break;
        }
    }
    // Kept protected; a key that cannot be protected is not written (an error line says so).
    setSecretSetting(QString::fromLatin1(kSecretKey), ui->remoteControlKey->text());
    // Has to follow the setSetting calls above, as the file is meant to hold the values just
    // gathered.
    saveSettingsFile(path);
    // The configuration server checks requests against the key as saved.
    CWebConfig::SetControlKey(toCString(ui->remoteControlKey->text()));
}

// When the file cannot be loaded this returns false before touching a control, so the window and
// the server's control key stay as they were.
bool CMonitor::loadSettings(const QString& path)
{
    if (!loadSettingsFile(path))
        return false;
    // setChecked emits toggled only when the state changes, so a box that is off and is loaded as
    // off would not trigger the slot. The direct call runs it for the off state in any case, and
    // must precede the loop that may switch the box on.
    on_fixedLocation_toggled(false);
    // Setting a control can emit its change signal at once, so a slot connected to it sees the
    // rows above already loaded and the rows below still with their old values. Keep this in mind
    // when moving rows.
    for (const SKey& key : kKeys)
    {
        const QString name = QString::fromLatin1(key.name);
        // An invalid value does not stop the loading: toInt() gives 0 and toString() an empty
        // text, so an index becomes 0, a line edit is emptied and a check box goes off.
        const QVariant value = getSetting(name);
        switch (key.kind)
        {
        case EKind::Index:
            if (QComboBox* combo = findChild<QComboBox*>(name))
                combo->setCurrentIndex(value.toInt());
            break;
        case EKind::ComboText:
            if (QComboBox* combo = findChild<QComboBox*>(name))
                selectComboData(combo, value.toString());
            break;
        case EKind::Text:
            if (QLineEdit* edit = findChild<QLineEdit*>(name))
                edit->setText(value.toString());
            break;
        case EKind::Check:
            // The comparison is exact and case-sensitive: "true" or "1" in the store leaves the
            // box off.
            if (QCheckBox* box = findChild<QCheckBox*>(name))
                box->setChecked(value.toString() == QLatin1String("TRUE"));
            break;
        case EKind::Value:
            // The spin box clamps to its own range: with a minimum of 1, a stored 0 ends up as 1.
            if (QSpinBox* spin = findChild<QSpinBox*>(name))
                spin->setValue(value.toInt());
            break;
        }
    }
    ui->remoteControlKey->setText(getSecretSetting(QString::fromLatin1(kSecretKey)));
    // Taken from the control, so the server checks against exactly what the field shows; without
    // this call it would go on using the key from before the load.
    CWebConfig::SetControlKey(toCString(ui->remoteControlKey->text()));
    // Comes after the loop, which may just have put an empty text here; a saved text that is not
    // empty is kept.
    if (ui->rearrangePanels->text().isEmpty())
        ui->rearrangePanels->setText(QStringLiteral("012345678"));
    return true;
}
