/*
 * Fills a form from a decoder record, lets the chosen type decide which widgets are in view, and
 * writes the form back on OK. Visibility is the state the methods share: applyFlag sets it from
 * the type's section, and shown later decides which fields are checked and stored. The type
 * therefore has to be applied before the stored values are placed, and OK checks the port before
 * it touches the record.
 */
#include "timing/dialogs/CDecoderSettingsEditor.h"

#include "common/base/CLogger.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/Settings.h"
#include "common/widgets/QtConvert.h"

#include "ui_CDecoderSettingsEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace
{
// The location entries in order, as DecoderLocation codes.
const int kLocations[] = {LocationTimingLine, LocationPitIn,  LocationPitOut,
                          LocationRegistration, LocationRedLine, LocationYellowLine};
const int kLocationCount = sizeof(kLocations) / sizeof(kLocations[0]);
// Position of LocationRegistration in the list above and of its entry in the location box; all
// three have to change together.
const int kRegistrationIndex = 3;

// Shared by all editors and read while one is constructed, so a replacement counts for those
// opened after it is set. Null stands for systemSerialPorts.
CDecoderSettingsEditor::SerialPortLister serialPortLister = nullptr;

// An integer field's text; a text that is not a number gives 0.
int number(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

void selectText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// An index outside the list is dropped, as passing it to setCurrentIndex would clear the
// selection.
void selectIndex(QComboBox* box, int index)
{
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

// The data connector's defaults are the deployment's registry settings; nothing is built in.
const char kRegistryUrlKey[] = "registryDefaultUrl";
const char kRegistryAccountKey[] = "registryDefaultAccount";
const char kRegistryPasswordKey[] = "registryDefaultPassword";
} // namespace

CDecoderSettingsEditor::CDecoderSettingsEditor(CConfig& decoderTypes_, CDecoderSettings& settings_,
                                               bool& updateLoopData_, QWidget* parent)
    : QDialog(parent), decoderTypes(decoderTypes_), settings(settings_), updateLoopData(updateLoopData_),
      ui(new Ui::CDecoderSettingsEditor)
{
    CLogger log("CDecoderSettingsEditor");
    ui->setupUi(this);

    // Appending the first type ("Decoder ...") selects it, which hides every group.
    const CElement key(CString("decoderType"), CTokens::LABEL);
    // A type's position in the file becomes its code: the box index is stored as settings.type and
    // compared with the Decoder constants, so the file has to keep their order.
    const CString valuePath("={");
    // The first addItem runs on_decoderType_currentIndexChanged in the middle of this loop; that
    // slot searches its own copy, which keeps FindNext's place here.
    for (CElementNode* value = decoderTypes.Find(key, valuePath); value;
         value = decoderTypes.FindNext(key, valuePath))
        ui->decoderType->addItem(toQString(value->toString(false)));

    ui->decoderSerialPort->addItems(serialPortLister ? serialPortLister() : systemSerialPorts());

    // Typing takes digits only; the range is checked on OK, where a pasted or stored text lands too.
    ui->decoderPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), ui->decoderPort));

    setDecoderSettingsToScreen();
    ui->updateLoopData->setChecked(updateLoopData);
}

CDecoderSettingsEditor::~CDecoderSettingsEditor()
{
    delete ui;
}

void CDecoderSettingsEditor::setSerialPortLister(SerialPortLister lister)
{
    serialPortLister = lister;
}

QStringList CDecoderSettingsEditor::systemSerialPorts()
{
    // A tty with a device behind it is a port; a UART slot the kernel reserves without hardware
    // says type 0 (unknown).
    QStringList ports;
    const QDir ttys(QStringLiteral("/sys/class/tty"));
    // Sorted as text, so ttyS10 comes before ttyS2.
    for (const QString& name : ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name))
    {
        const QString folder = ttys.filePath(name);
        // Virtual consoles such as tty1 have no device entry and drop out here.
        if (!QFileInfo::exists(folder + QStringLiteral("/device")))
            continue;
        QFile type(folder + QStringLiteral("/type"));
        // Only a type that can be read and is 0 drops the port; a USB adapter without a type file
        // stays in the list.
        if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
            continue;
        ports << QStringLiteral("/dev/") + name;
    }
    return ports;
}

bool CDecoderSettingsEditor::shown(const QWidget* group) const
{
    // isVisible would be false for everything while the constructor fills the form, as the dialog
    // is not up yet. isHidden tells the widget's own flag only, so a field inside a hidden group
    // can still count as shown.
    return !group->isHidden();
}

void CDecoderSettingsEditor::applyFlag(const QString& name, bool show, const QString& numberText)
{
    QWidget* widget = findChild<QWidget*>(name);
    if (!widget)
        return;
    widget->setVisible(show);
    // A proposed number replaces what the field holds, so stored values have to be put in after
    // the type is applied. Widgets other than line edits and combo boxes take only the visibility.
    if (!show || numberText.isEmpty())
        return;
    if (QLineEdit* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(numberText);
    else if (QComboBox* box = qobject_cast<QComboBox*>(widget))
        selectText(box, numberText);
}

void CDecoderSettingsEditor::on_decoderType_currentIndexChanged(const QString& text)
{
    CLogger log("on_decoderType_currentIndexChanged");
    // Searching a copy leaves the opener's cursor where it was.
    CConfig types(decoderTypes);
    CElementNode* statement = types.Find(CElement(toCString(text), CTokens::STRING), CString("PP,"));
    if (!statement)
    {
        resize(0, 0);
        return;
    }
    for (; statement; statement = statement->next)
    {
        const CElement value = statement->GetElement(CString("={"));
        // A bare key, or one set to false, hides; true or a number shows, a number is also the
        // widget's text or entry.
        const bool show = !value.IsEmpty() && value.toString(false) != "false";
        const QString numberText =
            value.GetType() == CTokens::INTEGER ? toQString(value.toString(false)) : QString();
        applyFlag(toQString(statement->toString(false)), show, numberText);
    }
    // Showing and hiding widgets leaves the layout's update pending; it has to be processed before
    // resize(0, 0) can shrink the window to the new minimum size.
    QCoreApplication::processEvents();
    resize(0, 0);

    if (ui->decoderType->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) == DecoderDataConnector)
    {
        if (ui->URL->text().isEmpty())
            ui->URL->setText(getSetting(QString::fromLatin1(kRegistryUrlKey)).toString().trimmed());
        // The password follows the user name: a name already present is not paired with the
        // default password.
        if (ui->decoderUsername->text().isEmpty())
        {
            ui->decoderUsername->setText(getSetting(QString::fromLatin1(kRegistryAccountKey)).toString().trimmed());
            ui->decoderPassword->setText(getSecretSetting(QString::fromLatin1(kRegistryPasswordKey)));
        }
    }
}

void CDecoderSettingsEditor::on_decoderLocation_currentIndexChanged(int index)
{
    // Index 0 shows both timeline and offset, 1 only the offset, and 3, the registration, neither.
    const bool timeline = index == 0;
    ui->decoderTimeline->setVisible(timeline);
    ui->decoderTimelineLabel->setVisible(timeline);
    const bool offset = index != kRegistrationIndex;
    ui->decoderOffset->setVisible(offset);
    ui->decoderOffsetLabel->setVisible(offset);
    ui->decoderOffsetLabel2->setVisible(offset);
}

// The type goes first, because applying it shows the groups and writes the type's proposals, which
// the stored values then replace. Setting the index the box already has sends no signal, so in
// that case the slot is called directly.
void CDecoderSettingsEditor::setDecoderSettingsToScreen()
{
    // No field values in the log: the record holds a password.
    CLogger log("setDecoderSettingsToScreen");
    // An unknown type code stays on "Decoder ...", for which nothing is stored.
    if (settings.type >= 0 && settings.type < ui->decoderType->count() &&
        settings.type != ui->decoderType->currentIndex())
        ui->decoderType->setCurrentIndex(settings.type);
    else
        on_decoderType_currentIndexChanged(ui->decoderType->currentText());

    for (int i = 0; i < kLocationCount; ++i)
        if (kLocations[i] == settings.location)
            ui->decoderLocation->setCurrentIndex(i);
    selectIndex(ui->decoderTimeline, settings.timeline);

    // Unlike the address and the port, these are written even when empty, so a record's blanks
    // replace registry defaults proposed a moment earlier.
    ui->decoderUsername->setText(toQString(settings.username));
    ui->decoderPassword->setText(toQString(settings.password));

    // A stored port that is not present (an unplugged adapter) stays offered and selected, so
    // that OK does not move the decoder to another device.
    const QString address = toQString(settings.address);
    const int port = ui->decoderSerialPort->findText(address, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (port >= 0)
        ui->decoderSerialPort->setCurrentIndex(port);
    else if (!address.isEmpty() && shown(ui->decoderSerial))
    {
        ui->decoderSerialPort->addItem(address);
        ui->decoderSerialPort->setCurrentIndex(ui->decoderSerialPort->count() - 1);
    }
    // One record field feeds the serial, network and URL widgets; reading back picks by which
    // group is shown. An empty address keeps what the type proposed.
    if (!address.isEmpty())
    {
        ui->decoderAddress->setText(address);
        ui->URL->setText(address);
    }
    // Port 0 counts as not stored and leaves the type's proposal standing.
    if (settings.port != 0)
        ui->decoderPort->setText(QString::number(settings.port));
    ui->decoderLoopId->setEditText(QString::number(settings.loopId));
    ui->decoderOffset->setValue(static_cast<int>(settings.msOffset));

    selectText(ui->decoderSimuLaptime, QString::number(settings.simuMinLaptime));
    selectText(ui->decoderSimuTimelines, QString::number(settings.simuTimelines));
    if (settings.simuTransponders == 0)
        ui->decoderSimuTransponders->setCurrentIndex(0); // "Automatic"
    else
        selectText(ui->decoderSimuTransponders, QString::number(settings.simuTransponders));

    ui->decoderRfidAnt1->setChecked(settings.ant1);
    ui->decoderRfidAnt2->setChecked(settings.ant2);
    ui->decoderRfidAnt3->setChecked(settings.ant3);
    ui->decoderRfidAnt4->setChecked(settings.ant4);
    ui->decoderRfidBeep->setChecked(settings.beep);
    selectText(ui->decoderRfidPower, QString::number(settings.power));
    selectIndex(ui->decoderRfidRegion, settings.region);
    selectText(ui->decoderRfidTrigger, QString::number(settings.triggerTime));

    ui->syncCompetitorsWithDecoder->setChecked(settings.syncCompetitorData);
}

// Credentials, simulator, RFID and sync values are taken only while their group is shown;
// otherwise the record keeps what it held. Type, location, timeline, loop id and offset are
// written in every case.
void CDecoderSettingsEditor::getDecoderSettingsFromScreen()
{
    // No field values in the log: the record holds a password.
    CLogger log("getDecoderSettingsFromScreen");
    settings.type = ui->decoderType->currentIndex();
    const int location = ui->decoderLocation->currentIndex();
    if (settings.type == DecoderX2Server)
        settings.location = 0;
    else
        settings.location = location >= 0 && location < kLocationCount ? kLocations[location] : 0;
    settings.timeline = ui->decoderTimeline->currentIndex();

    if (shown(ui->decoderCredentials))
    {
        settings.username = toCString(ui->decoderUsername->text());
        settings.password = toCString(ui->decoderPassword->text());
    }
    // A serial decoder leaves settings.port as it was; without the serial group, address and port
    // are stored together.
    if (shown(ui->decoderSerial))
        settings.address = toCString(ui->decoderSerialPort->currentText());
    else
    {
        settings.address = toCString(ui->decoderAddress->text());
        settings.port = number(ui->decoderPort->text());
    }
    // Has to follow the block above, which has already stored another field's text as the address;
    // the URL replaces it.
    if (shown(ui->serverAddress))
        settings.address = toCString(ui->URL->text());

    settings.loopId = number(ui->decoderLoopId->currentText());
    settings.msOffset = ui->decoderOffset->value();

    if (shown(ui->decoderSimulator))
    {
        settings.simuMinLaptime = number(ui->decoderSimuLaptime->currentText());
        settings.simuTimelines = number(ui->decoderSimuTimelines->currentText());
        // The entry "Automatic" is no number, so it is stored as 0, which
        // setDecoderSettingsToScreen turns back into entry 0.
        settings.simuTransponders = static_cast<unsigned int>(number(ui->decoderSimuTransponders->currentText()));
    }
    if (shown(ui->decoderRfid))
    {
        settings.ant1 = ui->decoderRfidAnt1->isChecked();
        settings.ant2 = ui->decoderRfidAnt2->isChecked();
        settings.ant3 = ui->decoderRfidAnt3->isChecked();
        settings.ant4 = ui->decoderRfidAnt4->isChecked();
        settings.beep = ui->decoderRfidBeep->isChecked();
        settings.power = number(ui->decoderRfidPower->currentText());
        settings.region = ui->decoderRfidRegion->currentIndex();
        settings.triggerTime = number(ui->decoderRfidTrigger->currentText());
    }
    if (shown(ui->decoderSyncData))
        settings.syncCompetitorData = ui->syncCompetitorsWithDecoder->isChecked();
}

bool CDecoderSettingsEditor::portIsValid() const
{
    // Only a port the operator can see is his to mend; a hidden one keeps what the type gives.
    if (!shown(ui->decoderNetwork) || shown(ui->decoderSerial) || ui->decoderPort->isHidden())
        return true;
    bool ok = false;
    // The validator lets 70000 through, being five digits, and an empty field as well; the first
    // fails the range and the second the conversion.
    const int port = ui->decoderPort->text().trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

void CDecoderSettingsEditor::on_OK_clicked()
{
    // Checked before anything is written, so a refused port leaves the record and the flag
    // untouched and the dialog open.
    if (!portIsValid())
    {
        showWarning(this, windowTitle(), tr("Port: give a number from 1 to 65535."));
        ui->decoderPort->setFocus();
        ui->decoderPort->selectAll();
        return;
    }
    getDecoderSettingsFromScreen();
    updateLoopData = ui->updateLoopData->isChecked();
    // accept comes before close: it hides the dialog with the result Accepted, and closing a
    // hidden dialog no longer goes through reject.
    accept();
    close();
}

void CDecoderSettingsEditor::on_Cancel_clicked()
{
    // Closing a visible dialog rejects it, so the caller sees a cancel and the record stays as it
    // was.
    close();
}
