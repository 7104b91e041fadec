#pragma once
// The dialog in which the operator adds or changes one decoder. Which groups it shows, and the
// values it proposes, come from the decoder-type file (one section per decoder type, addressing
// the widgets by object name), not from code. Edits one CDecoderSettings record and the opener's
// update-loop-data flag, both only when OK is pressed; writes no file. Owns its form; GUI thread
// only.

#include <QDialog>
#include <QStringList>

class CConfig;
class CDecoderSettings;

namespace Ui
{
class CDecoderSettingsEditor;
}

class CDecoderSettingsEditor : public QDialog
{
    Q_OBJECT
public:
    // The system locations of the serial ports present, in the order listed.
    typedef QStringList (*SerialPortLister)();

    // decoderTypes: the parsed decoder-type file, only read; settings and updateLoopData: the
    // opener's, not owned, written on OK.
    CDecoderSettingsEditor(CConfig& decoderTypes, CDecoderSettings& settings, bool& updateLoopData,
                           QWidget* parent);
    ~CDecoderSettingsEditor() override;

    void setDecoderSettingsToScreen();
    void getDecoderSettingsFromScreen();

    // Null puts the system's list back.
    static void setSerialPortLister(SerialPortLister lister);
    // Every serial port the system has a device for (/dev/ttyS0, /dev/ttyUSB0, ...).
    static QStringList systemSerialPorts();

private slots:
    void on_decoderType_currentIndexChanged(const QString& text);
    void on_decoderLocation_currentIndexChanged(int index);
    void on_OK_clicked();
    void on_Cancel_clicked();

private:
    // The section's flag applied to the widget of its name.
    void applyFlag(const QString& name, bool show, const QString& number);
    // Shown by the chosen type's section, whether or not the dialog is on screen.
    bool shown(const QWidget* group) const;
    // False when the port field is in use and holds no port from 1 to 65535.
    bool portIsValid() const;

    CConfig& decoderTypes;       // not owned
    CDecoderSettings& settings;  // not owned
    bool& updateLoopData;        // not owned
    Ui::CDecoderSettingsEditor* ui;
};
