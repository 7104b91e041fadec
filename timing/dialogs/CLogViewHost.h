#pragma once
// What a passing log view reaches of the window that holds it: the competitor data of an
// event's transponder, the object that follows the view's scroll requests, the link to the
// other instances, and the main window itself for the row actions dialog. The timing
// program's main window implements it; tests give a small one. Not owned by the view; GUI
// thread only.

class CApplication;
class CEvent;
class CSlaveEvent;
class QObject;

class CLogViewHost
{
public:
    virtual ~CLogViewHost() {}
    // Attaches the competitor data that the participant tables hold for the event's transponder.
    virtual void fillEventInfo(CEvent& event) = 0;
    // Refreshes the short transponder numbers after the participant tables changed.
    virtual void updateTransponderShortNumbers() = 0;
    // The object whose slot setScrollToBottom(bool) receives the view's signal of that name;
    // null when there is none.
    virtual QObject* scrollReceiver() = 0;
    // Hands an event or a command to the master or the slaves.
    virtual void sendSlaveEvent(const CSlaveEvent& event) = 0;
    // The timing program's main window; null for a host that is none (the row actions dialog
    // is then not offered).
    virtual CApplication* application() { return nullptr; }
};
