#pragma once
// The display's connection panel: four centred lines (the program's version, this computer's
// address, the timing program's host and whether the data client is connected), each drawn as a
// picture scaled to its label. Refilled at every resize; the labels ignore their pictures' sizes,
// so that a panel that grew can shrink again. The client handle is the main window's and
// outlives the panel. GUI thread only.

#include "display/panels/CBaseWidget.h"

#include <QString>

class CMonitorClientHandle;
class QLabel;
class QResizeEvent;
class Ui_CWidgetClientInfo;

class CWidgetClientInfo : public CBaseWidget
{
    Q_OBJECT

public:
    // client: not owned, may be null (then never connected and no host).
    CWidgetClientInfo(CAppFolders* folders, CMonitorClientHandle* client, QWidget* parent);
    ~CWidgetClientInfo() override;

    // Where the computer's addresses come from ("a, b", empty for none); null restores
    // getMyIPAddress. For tests.
    typedef QString (*AddressSource)();
    static void setAddressSource(AddressSource source);

public slots:
    // The text as a bold picture at the label's height, scaled to the label's size; the text is
    // also the label's accessible name, so that a screen reader reads the line.
    void setText(QLabel* label, QString str);
    // Fills and fits the four lines; the event is not read.
    void resizeEvent(QResizeEvent* event) override;

private:
    Ui_CWidgetClientInfo* ui;
    CMonitorClientHandle* client; // not owned
};
