/*
 * Builds a small dialog with one prefilled text field and copies the field's text into url when OK
 * is pressed.
 */
#include "timing/participants/CQueryUrl.h"

#include <QDialogButtonBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>

CQueryUrl::CQueryUrl(QWidget* parent, const QString& address) : QDialog(parent)
{
    setObjectName(QStringLiteral("CQueryUrl"));
    resize(345, 96);
    setWindowTitle(QCoreApplication::translate("CQueryUrl", "Enter URL"));
    QGridLayout* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    QGroupBox* group = new QGroupBox(QCoreApplication::translate("CQueryUrl", "URL"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    QHBoxLayout* row = new QHBoxLayout(group);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    m_edit = new QLineEdit(group);
    m_edit->setObjectName(QStringLiteral("URL"));
    m_edit->setText(address);
    row->addWidget(m_edit);
    grid->addWidget(group, 0, 0, 1, 1);
    QDialogButtonBox* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setOrientation(Qt::Horizontal);
    buttons->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    grid->addWidget(buttons, 1, 0, 1, 1);
    // This connection is made before the one by name below, so accept runs before url is filled. A
    // caller that reads url after exec gets the text; a slot on the dialog's own accepted signal
    // would still find it empty.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connects on_buttonBox_accepted through the object name "buttonBox", so it must follow the
    // naming, and a renamed box would leave url empty.
    QMetaObject::connectSlotsByName(this);
}

void CQueryUrl::on_buttonBox_accepted()
{
    url = m_edit->text();
}
