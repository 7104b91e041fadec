/*
 * Builds a single centred label and refreshes it by polling: a two-second timer calls updateView,
 * which copies the title out of the race state under its lock and hands it to the label. The
 * placeholder text stands until a tick finds a run that is not stopped. Fitting the font hangs on
 * resizeEvent alone, so a new title appears in the size found at the last resize.
 */
#include "display/panels/CWidgetTitle.h"

#include "common/base/CCriticalSection.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAutoFit.h"
#include "common/widgets/QtConvert.h"

#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>

CWidgetTitle::CWidgetTitle(CRaceState* raceState, CAppFolders* folders, QWidget* parent)
    : CBaseWidget(folders, parent), updateTimer(), raceState(raceState)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CWidgetTitle"));
    resize(626, 70);
    setWindowTitle(QCoreApplication::translate("CWidgetTitle", "Form"));
    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    title = new QLabel(this);
    title->setObjectName(QStringLiteral("title"));
    QFont font;
    font.setBold(true);
    font.setItalic(true);
    font.setWeight(75);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    // A fitted font must not make the panel, and with it the window, grow or stay large.
    title->setMinimumSize(1, 1);
    title->setText(QCoreApplication::translate("CWidgetTitle", "Waiting data from server ..."));
    horizontalLayout->addWidget(title);

    applyColorTheme(folders, this);
    connect(&updateTimer, &QTimer::timeout, this, &CWidgetTitle::updateView);
    updateTimer.start(2000);
}

CWidgetTitle::~CWidgetTitle() {}

void CWidgetTitle::updateView()
{
    CString text;
    {
        // The block ends the lock before the label is touched, so the race state is held just long
        // enough to copy the text; the early return releases it too.
        CEnterScope hold(*raceState, "CWidgetTitle");
        // Between runs the last title stays.
        if (raceState->runState == CRaceState::Stopped)
            return;
        text = raceState->GetRaceTitle(false, true, true);
    }
    title->setText(toQString(text));
}

void CWidgetTitle::resizeEvent(QResizeEvent*)
{
    CAutoFit fitter(0.9, 0.98);
    fitter.fitFont(title, false);
}
