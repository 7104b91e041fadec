#pragma once
// Asks for the name of a qualifying group. On OK the caller's text becomes the chosen item's
// text ("Qualify group" included); Cancel leaves it alone. Borrows the text, which outlives the
// dialog; owns its form. GUI thread only.

#include <QDialog>
#include <QString>

namespace Ui
{
class CSelectQualifyGroup;
}

class CSelectQualifyGroup : public QDialog
{
    Q_OBJECT
public:
    CSelectQualifyGroup(QWidget* parent, QString* name);
    ~CSelectQualifyGroup() override;

    CSelectQualifyGroup(const CSelectQualifyGroup&) = delete;
    CSelectQualifyGroup& operator=(const CSelectQualifyGroup&) = delete;

private slots:
    void on_buttonBox_accepted();

private:
    QString* name; // not owned
    Ui::CSelectQualifyGroup* ui;
};
