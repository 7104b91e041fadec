#pragma once
// The printer page's editor of what frames every printed page: the sponsor pictures and the
// designed page header or footer layout. While no layout file exists it shows the sponsor buttons
// and a button that creates one; once one exists, a preview with buttons to modify or clear it.
// The print helper reads the pictures and layouts again for every print. GUI thread only.

#include <QString>
#include <QWidget>

class CCardEditor;
class CRaceState;
class QLabel;
class Ui_CHeaderFooterEditor;

class CHeaderFooterEditor : public QWidget
{
    Q_OBJECT

public:
    explicit CHeaderFooterEditor(QWidget* parent = nullptr);
    ~CHeaderFooterEditor() override;

    // Mode 1 is the header editor (sponsors 1 to 5, "settings/header.lay"), any other the footer
    // editor (sponsors 6 to 15, "settings/footer.lay"). Neither pointer is owned; both go to
    // every print helper the editor builds.
    void init(int mode, QWidget* owner, CRaceState* raceState);
    // Each button shows the stored picture of the sponsor it edits, or the placeholder.
    void showSponsors();
    // Asks for a picture and stores it, fitted into 300 x 300, as the button's sponsor.
    void editSponsor(int button);
    // A designer holding the layout, filled with the print fields; null as createLayoutEditor
    // gives it. The caller owns it.
    CCardEditor* makeLayoutEditor(const QString& layoutPath, bool keepWhenMissing);
    // Chooses the face by whether the layout file exists and renders the layout into preview.
    void showPreview(const QString& layoutPath, QLabel* preview);

    int editorMode() const { return mode; }
    const QString& layoutFile() const { return layoutPath; }
    CRaceState* race() const { return raceState; }
    QWidget* ownerWidget() const { return owner; }
    // The sponsor number (1 to 15) that a button (1 to 10) stands for.
    int sponsorOf(int button) const { return mode == 1 ? button : button + 5; }

private slots:
    void on_sponsorButton_1_clicked();
    void on_sponsorButton_2_clicked();
    void on_sponsorButton_3_clicked();
    void on_sponsorButton_4_clicked();
    void on_sponsorButton_5_clicked();
    void on_sponsorButton_6_clicked();
    void on_sponsorButton_7_clicked();
    void on_sponsorButton_8_clicked();
    void on_sponsorButton_9_clicked();
    void on_sponsorButton_10_clicked();
    void on_createUserDefined_clicked();
    void on_clearLayout_clicked();
    void on_modifyLayout_clicked();

private:
    // Create and modify alike: the designer in a maximised modal window, saved when changed.
    void editLayout();

    int mode = 0;
    QString layoutPath;
    QWidget* owner = nullptr;         // not owned
    CRaceState* raceState = nullptr;  // not owned
    Ui_CHeaderFooterEditor* ui;
};
