#include "common/widgets/QMyTimeEdit.h"

#include "common/base/CDateTime.h"
#include "common/widgets/QtConvert.h"

QMyTimeEdit::QMyTimeEdit(QWidget* parent) : QLineEdit(parent), hourDigits(0)
{
    SetHourDigits(3);
}

void QMyTimeEdit::SetHourDigits(int digits)
{
    if (digits == hourDigits)
        return;
    hourDigits = digits;
    setInputMask(QString(digits, QLatin1Char('0')) + QStringLiteral(":00:00:000"));
}

void QMyTimeEdit::SetTime(unsigned long long ms)
{
    CDateTime duration;
    duration.SetMsTime(ms);
    const QString text = toQString(duration.toString(CString("hhh:mm:ss:zzz")));
    // A mask of three hour digits would cut 1000 hours and more.
    const int digits = text.indexOf(QLatin1Char(':'));
    SetHourDigits(digits > 3 ? digits : 3);
    setText(text);
}

void QMyTimeEdit::Clear()
{
    setText(QString(hourDigits, QLatin1Char('0')) + QStringLiteral(":00:00:000"));
}
