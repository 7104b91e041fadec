#pragma once
// The text field of a duration in the row form: hours of any count, minutes, seconds and
// milliseconds behind an input mask, "hhh:mm:ss:zzz". The hour part widens for 1000 hours or
// more. GUI thread only.

#include <QLineEdit>

class QMyTimeEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit QMyTimeEdit(QWidget* parent = nullptr);

    // The duration in milliseconds.
    void SetTime(unsigned long long ms);

public slots:
    // Zero in every part, the hour part keeping its width.
    void Clear();

private:
    void SetHourDigits(int digits);

    int hourDigits;
};
