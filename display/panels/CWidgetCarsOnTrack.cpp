/*
 * Shows a text in one bold, centred label that a 1 s timer refreshes. The timer and a resize both
 * read the text through textCopy, but a resize refits the font every time and a refresh only when
 * the length has changed.
 */
#include "display/panels/CWidgetCarsOnTrack.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/widgets/CAutoFit.h"
#include "common/widgets/QtConvert.h"

#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QLabel>

CWidgetCarsOnTrack::CWidgetCarsOnTrack(CAppFolders* folders, CString* carsOnTrackText,
                                       CCriticalSection* textLock, QWidget* parent)
    : CBaseWidget(folders, parent), text(carsOnTrackText), textLock(textLock), fittedLength(0), updateTimer(),
      fits(0)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CWidgetCarsOnTrack"));
    resize(400, 300);
    setWindowTitle(QCoreApplication::translate("CWidgetCarsOnTrack", "Form"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    QFont font;
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // A fitted font must not make the panel, and with it the window, grow or stay large.
    label->setMinimumSize(1, 1);
    label->setText(QCoreApplication::translate("CWidgetCarsOnTrack", "0"));
    gridLayout->addWidget(label, 0, 0);

    applyColorTheme(folders, this);
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetCarsOnTrack::updateDisplay);
    updateTimer.start(1000);
}

CWidgetCarsOnTrack::~CWidgetCarsOnTrack() {}

QString CWidgetCarsOnTrack::textCopy() const
{
    if (!text)
        return QString();
    if (!textLock)
        return toQString(*text);
    // Only the copy is made under the lock; the conversion to QString waits until it is released.
    CString copy;
    {
        CEnterScope hold(*textLock, "CWidgetCarsOnTrack");
        copy = *text;
    }
    return toQString(copy);
}

void CWidgetCarsOnTrack::updateDisplay()
{
    const QString current = textCopy();
    label->setText(current);
    // Going from 9 to 10 cars refits the font, from 10 to 11 does not. fittedLength starts at 0,
    // so the first text that is not empty is fitted.
    if (current.length() != fittedLength)
    {
        fitFor(current);
        fittedLength = current.length();
    }
}

void CWidgetCarsOnTrack::resizeEvent(QResizeEvent*)
{
    fitFor(textCopy());
}

void CWidgetCarsOnTrack::fitFor(const QString& current)
{
    // The label holds the eights only while the fitter works on it, so 11 and 88 get the same
    // size. The real text goes back afterwards.
    label->setText(QString(current.length(), QLatin1Char('8')));
    CAutoFit fitter(0.98, 0.98);
    fitter.fitFont(label, false);
    ++fits;
    label->setText(current);
}
