// The handlers bound by name to the Timer, Results, Setup and About pages. None of their
// behaviour is built yet: each is counted and logged once, and does nothing else.

#include "timing/CApplication.h"

#include "timing/CNotAvailable.h"

#define NOT_AVAILABLE() CNotAvailable::Call(__func__)

void CApplication::on_combineSelectedResults_clicked()
{
    NOT_AVAILABLE();
}
