#pragma once
// What a passing log view reaches of the window that holds it: the competitor data of an
// event's transponder, and the object that follows the view's scroll requests. The timing
// program's main window implements it; tests give a small one. Not owned by the view; GUI
// thread only.

class CEvent;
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
};
