/*
 * Fills the whole panel with one centred label that carries the given name; the label and the
 * layout are children, so Qt deletes them with it.
 */
#include "display/panels/CPanelStandIn.h"

#include <QGridLayout>
#include <QLabel>

CPanelStandIn::CPanelStandIn(const QString& name, CAppFolders* folders, QWidget* parent)
    : CBaseWidget(folders, parent)
{
    setObjectName(name);
    QGridLayout* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = new QLabel(name, this);
    label->setObjectName(QStringLiteral("standInName"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    applyColorTheme(folders, this);
}
