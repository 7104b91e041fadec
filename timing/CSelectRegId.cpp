/*
 * Stores the caller's pointer without writing through it; exec answers as if cancelled.
 */
#include "timing/CSelectRegId.h"

#include "timing/CNotAvailable.h"

CSelectRegId::CSelectRegId(QWidget* parent, unsigned* result) : QDialog(parent), m_result(result) {}

int CSelectRegId::exec()
{
    CNotAvailable::Call("CSelectRegId");
    return Rejected;
}
