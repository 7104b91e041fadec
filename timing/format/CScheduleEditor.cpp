// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/format/CScheduleEditor.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/database/CRow.h"
#include "common/race/CRunType.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "timing/window/CApplication.h"
#include "ui_CScheduleEditor.h"

#include <QApplication>
#include <QCursor>
#include <QRegularExpressionValidator>

// Shared by every instance of the dialog: Ok writes it and the next added row is proposed from it.
// It is neither read nor written in several-rows mode, where the group and type lists are shifted
// by a blank entry.
SLastScheduleEntry g_lastScheduleEntry;

namespace
{

// Used both to parse the start field and to write it back, so a time kept as text fits the field
// again.
const char* const kClock = "hh:mm";

// Chooses the entry with exactly this text; the list stays as it is when none has it.
void chooseText(QComboBox* box, const QString& text)
{
    const int found = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findText gives -1 for no match, and setCurrentIndex(-1) would clear the choice instead of
    // leaving it.
    if (found >= 0)
        box->setCurrentIndex(found);
}

// Chooses the entry at the position when there is one.
void choosePosition(QComboBox* box, int position)
{
    // A remembered position may not fit the list as it is now: 3 in a list of three entries is
    // ignored, and so is the -1 of an empty box.
    if (position >= 0 && position < box->count())
        box->setCurrentIndex(position);
}

CString cellText(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    // A missing column and an empty one give the same empty text, so a row without a pause column
    // counts as a run.
    return index < 0 ? CString() : row.GetValue(index).toString();
}

} // namespace

CScheduleEditor::CScheduleEditor(bool add, CRow* row_, CArray<CRunType>* runTypes_, CStringArray* groups_,
                                 int advanceMode_, bool severalRows_, QWidget* parent)
    : QDialog(parent), addMode(add), row(row_), runTypes(runTypes_), groups(groups_),
      mainWindow(qobject_cast<CApplication*>(parent)), severalRows(severalRows_), advanceMode(advanceMode_),
      ui(new Ui::CScheduleEditor)
{
    // Override cursors form a stack, so this needs exactly one restoreOverrideCursor, made in the
    // destructor.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    setFusionStyleSheet(this, QString());
    // setupUi also connects the on_<widget>_<signal> slots by name: renaming a widget or a slot on
    // one side only breaks the connection without a compile error.
    ui->setupUi(this);
    // Minutes and laps are whole numbers: a letter would be saved as 0.
    const QRegularExpression digits(QStringLiteral("[0-9]{0,4}"));
    // The pattern admits an empty field and at most 9999. Each validator is a child of its field
    // and is deleted with it.
    ui->duration->setValidator(new QRegularExpressionValidator(digits, ui->duration));
    ui->quantity->setValidator(new QRegularExpressionValidator(digits, ui->quantity));
    ui->start->setFocus();
    updatePauseState();
    applyLayoutSettings(this, QStringList());
    // Needs the finished form: filling the type list already fires on_type_currentIndexChanged,
    // which writes to the quantity and subgroup fields.
    initFields();
}

CScheduleEditor::~CScheduleEditor()
{
    // Frees only the structure of pointers; the widgets are children of the dialog and go with it.
    delete ui;
    QApplication::restoreOverrideCursor();
}

// Derives the enabled fields from the pause box alone. Qt emits clicked for the user's clicks but
// not for setChecked, so code that sets the box must call this itself.
void CScheduleEditor::updatePauseState()
{
    const bool pause = ui->pause->isChecked();
    ui->pauseText->setEnabled(pause);
    ui->selections->setEnabled(!pause);
    ui->quantity->setEnabled(!pause);
}

void CScheduleEditor::on_pause_clicked()
{
    updatePauseState();
}

int CScheduleEditor::runTypeIndex(int position) const
{
    // In several-rows mode entry 0 is the blank one: position 3 is run type 2 and position 0
    // becomes -1. Otherwise position and index are the same.
    const int index = severalRows ? position - 1 : position;
    if (index < 0 || !runTypes || static_cast<unsigned>(index) >= runTypes->count)
        return -1;
    return index;
}

void CScheduleEditor::fillTypes()
{
    // Adding the first entry to the emptied list makes it current, so the type slot runs for entry
    // 0 before the caller chooses another one.
    ui->type->clear();
    if (severalRows)
        ui->type->addItem(QString());
    if (runTypes)
        for (unsigned i = 0; i < runTypes->count; ++i)
            ui->type->addItem(toQString(runTypes->data[i].name));
}

void CScheduleEditor::fillGroups()
{
    ui->group->clear();
    if (severalRows)
        ui->group->addItem(QString());
    if (groups)
        for (unsigned i = 0; i < groups->count; ++i)
            ui->group->addItem(toQString(groups->data[i]));
}

// Empties the form and fills it again in one of three ways: blank for several rows, the proposal
// from g_lastScheduleEntry for a new row, or the cells of the row being edited.
void CScheduleEditor::initFields()
{
    ui->type->clear();
    ui->group->clear();
    ui->duration->clear();
    ui->quantity->clear();
    ui->start->clear();
    ui->details->clear();
    ui->heat->clear();
    ui->day->setCurrentIndex(0);
    ui->pause->setChecked(false);
    if (!severalRows)
        ui->duration->setText(QString::number(g_lastScheduleEntry.duration));
    fillTypes();
    fillGroups();
    if (severalRows)
    {
        ui->start->setEnabled(false);
        ui->pause->setEnabled(false);
        ui->pauseText->setEnabled(false);
        ui->quantity->clear();
        // Leaves before remembered positions are applied: they count without the blank entry, so
        // position 2 would choose run type 1 here.
        return;
    }
    if (addMode)
    {
        // An empty start means that nothing was accepted yet, so the first proposal is 09:00 with
        // no day, which leaves the day list at its first entry.
        if (g_lastScheduleEntry.start.IsEmpty())
        {
            g_lastScheduleEntry.start = CString("09:00");
            g_lastScheduleEntry.day = 0;
        }
        if (g_lastScheduleEntry.day != 0)
            chooseText(ui->day, QString::number(g_lastScheduleEntry.day));
        choosePosition(ui->group, g_lastScheduleEntry.groupIndex);
        // The type comes before the subgroup: choosing it rebuilds the subgroup list, and a
        // position set earlier would be lost.
        choosePosition(ui->type, g_lastScheduleEntry.typeIndex);
        choosePosition(ui->heat, g_lastScheduleEntry.heatIndex);
        ui->details->setText(toQString(g_lastScheduleEntry.details));
        ui->start->setText(toQString(g_lastScheduleEntry.start));
        ui->duration->setText(QString::number(g_lastScheduleEntry.duration));
    }
    else if (row)
    {
        chooseText(ui->day, toQString(cellText(*row, "day")));
        const int start = row->IndexOf(CString("start"));
        if (start >= 0)
            ui->start->setText(toQString(row->GetValue(start).toTime().toString(CString(kClock))));
        ui->duration->setText(toQString(cellText(*row, "duration")));
        const CString pause = cellText(*row, "pause");
        // A non-empty pause text is what marks a stored row as a pause; there is no separate flag.
        if (pause.IsNotEmpty())
        {
            ui->pause->setChecked(true);
            ui->pauseText->setEditText(toQString(pause));
        }
        else
        {
            chooseText(ui->group, toQString(cellText(*row, "racinggroup")));
            // The order matters: the type slot rebuilds the subgroup list and puts the run type's
            // default into quantity, and the row's own heat and quantity then replace them.
            chooseText(ui->type, toQString(cellText(*row, "type")));
            chooseText(ui->heat, toQString(cellText(*row, "heat")));
            ui->quantity->setText(toQString(cellText(*row, "quantity")));
            ui->details->setText(toQString(cellText(*row, "details")));
        }
    }
    // setChecked above did not run the click slot, so the enabled fields are brought in line here.
    updatePauseState();
}

void CScheduleEditor::on_type_currentIndexChanged(int position)
{
    const int index = runTypeIndex(position);
    // The blank entry and a cleared list leave quantity and subgroups as they are.
    if (index < 0)
        return;
    const CRunType& runType = runTypes->data[index];
    ui->typeDurationType->setCurrentIndex(runType.durationType);
    ui->quantity->setText(QString::number(static_cast<unsigned>(runType.defaultValue)));

    // The subgroup is chosen again by its text if the new list has it: "3" survives a change from
    // Practise to Heat, while "A" of a Final falls back to the blank entry.
    const QString former = ui->heat->currentText();
    ui->heat->clear();
    QStringList names;
    // The blank entry is first in every list, so position 0 means no subgroup; the proposal made
    // on Ok counts on that.
    names << QString();
    switch (runType.type)
    {
    case CRunType::Practise:
    case CRunType::Qualify:
        for (int i = 1; i <= 8; ++i)
            names << QString::number(i);
        break;
    case CRunType::Heat:
        for (int i = 1; i <= 9; ++i)
            names << QString::number(i);
        // Each pair of different letters once, the lower one first: "A-B" to "G-H", 28 pairs. For
        // 'H' the inner loop has nothing to do.
        for (char first = 'A'; first <= 'H'; ++first)
            for (char second = static_cast<char>(first + 1); second <= 'H'; ++second)
                names << QStringLiteral("%1-%2").arg(QChar(first)).arg(QChar(second));
        break;
    case CRunType::Final:
        for (char letter = 'A'; letter <= 'H'; ++letter)
            names << QString(QChar(letter));
        break;
    default:
        break;
    }
    ui->heat->addItems(names);
    chooseText(ui->heat, former);
}

void CScheduleEditor::on_editRunType_clicked()
{
    const int position = ui->type->currentIndex();
    const int index = runTypeIndex(position);
    if (index < 0 || !mainWindow)
        return;
    // Storing the run types restores the main window's layout; the details view keeps its own.
    const bool detailsLayout = CApplication::splitterStateSaved;
    mainWindow->editRunTypes(this, index);
    fillTypes();
    // The position still counts the blank entry, as the refilled list does. The type slot has run
    // by then, so quantity holds the run type's default.
    choosePosition(ui->type, position);
    if (detailsLayout && !CApplication::splitterStateSaved)
        mainWindow->saveSplitterAndTabs();
}

void CScheduleEditor::on_addRunType_clicked()
{
    if (!mainWindow || !runTypes)
        return;
    const unsigned before = runTypes->count;
    const bool detailsLayout = CApplication::splitterStateSaved;
    mainWindow->addNewRunType(this);
    if (detailsLayout && !CApplication::splitterStateSaved)
        mainWindow->saveSplitterAndTabs();
    // An unchanged count means that no run type was added; the present choice then stays.
    if (runTypes->count == before)
        return;
    fillTypes();
    // Relies on the new run type standing at the end of the array.
    ui->type->setCurrentIndex(ui->type->count() - 1);
}

void CScheduleEditor::on_addNewGroup_clicked()
{
    if (!mainWindow || !groups)
        return;
    QString name;
    if (!mainWindow->addGroupWithEditor(name))
        return;
    // Goes into the opener's list, so the group is still there for the next dialog given the same
    // list.
    groups->Append(toCString(name), 1);
    fillGroups();
    chooseText(ui->group, name);
}

void CScheduleEditor::on_cancel_clicked()
{
    reject();
}

void CScheduleEditor::on_accepted_clicked()
{
    CLogger log("on_accepted_clicked");
    const bool pause = ui->pause->isChecked();
    // Checked before anything is written, so a refused Ok changes neither the row nor the next
    // proposal.
    if (!severalRows && !pause && ui->group->currentText().isEmpty())
    {
        showWarning(this, QString(), tr("Group can't be empty"));
        return;
    }
    CString format(kClock);
    CDateTime start;
    start.Parse(toCString(ui->start->text()), format);
    // An empty field gives 0 minutes.
    const int duration = ui->duration->text().trimmed().toInt();

    if (!severalRows)
    {
        SLastScheduleEntry& last = g_lastScheduleEntry;
        last.day = ui->day->currentText().toInt();
        last.groupIndex = ui->group->currentIndex();
        last.typeIndex = ui->type->currentIndex();
        last.heatIndex = ui->heat->currentIndex();
        last.duration = duration;
        // The next row is proposed to start when this one ends: 09:00 with 15 minutes gives 09:15.
        last.start = start.AddSeconds(duration * 60).toString(CString(kClock));
        last.details = toCString(ui->details->text());
        if (!pause)
        {
            const int groupCount = groups ? static_cast<int>(groups->count) : 0;
            const int typeCount = runTypes ? static_cast<int>(runTypes->count) : 0;
            // With a subgroup chosen the next one is proposed; a position past the list's end is
            // later ignored by choosePosition. Without one the groups advance first and then the
            // type: with three groups and two types, group 2 of type 0 leads to group 0 of type 1,
            // and group 2 of type 1 back to the start of both lists.
            if (last.heatIndex >= 1)
                ++last.heatIndex;
            else if (last.groupIndex + 1 < groupCount)
                ++last.groupIndex;
            else
            {
                last.groupIndex = 0;
                if (last.typeIndex + 1 < typeCount)
                    ++last.typeIndex;
                else
                {
                    last.typeIndex = 0;
                    last.heatIndex = 0;
                }
            }
        }
    }

    // Without a row to fill, Ok only updates the proposal.
    if (!row)
    {
        accept();
        return;
    }
    CRow& out = *row;
    out["day"] = CVariant(toCString(ui->day->currentText()));
    out["start"] = CVariant(start);
    out["duration"] = CVariant(duration);
    if (pause)
    {
        const QString name = ui->pauseText->currentText();
        // A pause without a name still needs some text, because initFields recognises a pause by
        // this cell not being empty.
        out["pause"] = CVariant(name.isEmpty() ? CString("N/A") : toCString(name));
        // A row that was a run before must not keep its group, type or quantity as a pause.
        out["racinggroup"] = CVariant(CString());
        out["heat"] = CVariant(CString());
        out["type"] = CVariant(CString());
        out["quantity"] = CVariant(CString());
    }
    else
    {
        // Emptied so that a former pause is read as a run when it is opened again.
        out["pause"].Clear();
        out["racinggroup"] = CVariant(toCString(ui->group->currentText()));
        out["heat"] = CVariant(toCString(ui->heat->currentText()));
        out["type"] = CVariant(toCString(ui->type->currentText()));
        out["quantity"] = CVariant(toCString(ui->quantity->text()));
        out["details"] = CVariant(toCString(ui->details->text()));
    }
    accept();
}
