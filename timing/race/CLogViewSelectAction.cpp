// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/race/CLogViewSelectAction.h"

#include "common/base/CLogger.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/WaitCursor.h"
#include "timing/dialogs/CPostAddEvent.h"
#include "timing/participants/CSelectCompetitor.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"
#include "ui_CLogViewSelectAction.h"

#include <QComboBox>

namespace
{

// Exactly "TRUE" switches a table off; "true" or anything else leaves it on.
bool switchedOff(const char* key)
{
    return getSetting(QString::fromLatin1(key)).toString() == QStringLiteral("TRUE");
}

CString Text(const CRow& row, const char* name)
{
    const int at = row.IndexOf(CString(name));
    return at < 0 ? CString() : row.GetValue(at).toString();
}

bool Has(const CRow& row, const char* name)
{
    return row.IndexOf(CString(name)) >= 0;
}

// Only a column the row has: a table without it keeps nothing of it.
void SetCell(CRow& row, const char* name, const CVariant& value)
{
    const int at = row.IndexOf(CString(name));
    if (at >= 0)
        row.GetValue(at) = value;
}

void SetEditable(CRow& row, const char* name, bool editable)
{
    const int at = row.IndexOf(CString(name));
    if (at >= 0)
        row.GetColumn(at).SetEditable(editable);
}

bool HasRows(CTableEditor* editor)
{
    return editor && editor->HasRows();
}

// Code 122 is the gap: it lies above the range 113 to 121 and has no case, so it gives false,
// while 121, 123 and 124 give true. showActions and on_editEvent_clicked both ask here, so the
// button and its slot agree.
bool IsEditableEventType(int type)
{
    switch (type)
    {
    case 101:
    case 102:
    case 103:
    case 110:
    case 123:
    case 124:
    case 205:
        return true;
    default:
        return type >= 113 && type <= 121;
    }
}

// The slots put this into the index before findCompetitorRow; if it is still there afterwards,
// they take it that the passing has no current participant row.
const unsigned kNoRow = ~0u;

} // namespace

CLogViewSelectAction::CLogViewSelectAction(QWidget* parent, CRaceState* raceState, CEvent* event,
                                           CApplication* mainWindow, CAppFolders* folders,
                                           CTableEditor* logEditor, CTableEditor* competitors,
                                           CTableEditor* transponders, CTableEditor* fixed,
                                           CTableEditor* fixedCounters, bool timeStampEditable)
    : QDialog(parent), raceState(raceState), event(event), mainWindow(mainWindow), folders(folders),
      logEditor(logEditor), competitors(competitors), transponders(transponders), fixed(fixed),
      fixedCounters(fixedCounters), timeStampEditable(timeStampEditable), ui(new Ui::CLogViewSelectAction)
{
    // The form must exist before showActions touches its widgets. setupUi also connects the
    // on_..._clicked slots by the widgets' object names, so renaming a button or a slot alone cuts
    // the link. event is read during construction already and must not be null.
    ui->setupUi(this);
    setWindowFlags(Qt::Window);
    setModal(true);
    showActions();
}

CLogViewSelectAction::~CLogViewSelectAction()
{
    delete ui;
}

void CLogViewSelectAction::showActions()
{
    // These flags look at the settings and the data source, not at the event's type or at whether
    // a table editor is there. With the competitor table switched off, code 5 still allows a new
    // competitor, because newCompetitorTable sends that one to the fixed table.
    const unsigned ds = event->competitor.datasource;
    const bool empty = event->competitor.IsEmpty();
    allowCompetitor = !switchedOff("disableCompetitorDb") || ds == 5;
    allowTransponder = !switchedOff("disableTransponderDb") && ds == 0;
    allowFixed = !switchedOff("disableFixedDb") && (empty || ds == 0);
    allowSearch = !switchedOff("disableCompetitorDb") && ds == 0;

    ui->addNewCompetitor->setVisible(allowCompetitor);
    ui->addNewTransponder->setVisible(allowTransponder);
    ui->addNewFixedCounter->setVisible(allowFixed);
    ui->searchTransponderFromServer->setVisible(allowSearch);
    ui->editTimeStamp->setVisible(timeStampEditable);

    // The edit box stays as long as the time stamp can still be edited.
    const auto hideEdit = [this]
    {
        ui->editEvent->setVisible(false);
        if (!timeStampEditable)
            ui->groupBoxEdit->setVisible(false);
    };
    const int type = event->type;
    if (type == CEvent::Passing)
    {
        // Without a known participant there is no row to edit: editTable has no table for code 0.
        if (empty || ds == 0)
            hideEdit();
        switch (ds)
        {
        case 0:
            // The same condition as in assignTable, so that for code 0 the box is shown just when
            // the slot will find a table.
            ui->groupBoxAssign->setVisible(allowCompetitor && HasRows(competitors));
            break;
        case 1:
        case 2:
            if (!HasRows(competitors))
                ui->groupBoxAssign->setVisible(false);
            break;
        case 3:
        case 5:
            hideEdit();
            if (!HasRows(fixed))
                ui->groupBoxAssign->setVisible(false);
            break;
        case 4:
            if (!HasRows(fixed))
                ui->groupBoxAssign->setVisible(false);
            break;
        default:
            ui->groupBoxAssign->setVisible(false);
            break;
        }
        // allowSearch need not be tested here, since it can hold only when allowCompetitor does.
        ui->groupBoxAdd->setVisible(allowCompetitor || allowTransponder || allowFixed);
    }
    else if (IsEditableEventType(type))
    {
        ui->editEvent->setVisible(true);
        ui->groupBoxAdd->setVisible(false);
        ui->groupBoxAssign->setVisible(false);
        ui->searchTransponderFromServer->setVisible(false);
    }
    else
    {
        ui->editEvent->setVisible(false);
        ui->groupBoxAdd->setVisible(false);
        ui->groupBoxAssign->setVisible(false);
        ui->searchTransponderFromServer->setVisible(false);
    }
}

CString CLogViewSelectAction::transponderText() const
{
    return CString::fromUInt64(event->passing.transponder);
}

// Null for code 0 and unknown codes, which makes on_editEvent_clicked return without closing the
// dialog.
CTableEditor* CLogViewSelectAction::editTable(unsigned datasource) const
{
    switch (datasource)
    {
    case 1:
        return competitors;
    case 2:
        return transponders;
    case 3:
    case 4:
    case 5:
        return fixed;
    default:
        return nullptr;
    }
}

// Differs from editTable where a row has to be made rather than changed: code 0 gets a table
// although the passing has no participant yet, and code 2 goes to the competitors, not to the
// transponders.
CTableEditor* CLogViewSelectAction::newCompetitorTable(unsigned datasource) const
{
    switch (datasource)
    {
    case 0:
    case 1:
    case 2:
    case 6:
    case 7:
        return competitors;
    case 3:
    case 4:
    case 5:
        return fixed;
    default:
        return nullptr;
    }
}

// For codes 1 to 5 the table is given even when it has no rows, and the pointer may itself be
// null; on_assignTo_clicked turns a null away.
CTableEditor* CLogViewSelectAction::assignTable(unsigned datasource) const
{
    switch (datasource)
    {
    case 0:
        return allowCompetitor && HasRows(competitors) ? competitors : nullptr;
    case 1:
    case 2:
        return competitors;
    case 3:
    case 4:
    case 5:
        return fixed;
    default:
        return nullptr;
    }
}

// The index found by findCompetitorRow belongs to this table and no other. For code 3 that is
// fixedCounters, while new and assigned participants go to fixed, so the callers compare this
// result with their target before they trust the index or a uid.
CTableEditor* CLogViewSelectAction::lookupTable(unsigned datasource) const
{
    switch (datasource)
    {
    case 1:
    case 6:
        return competitors;
    case 2:
        return transponders;
    case 3:
        return fixedCounters;
    case 4:
        return fixed;
    default:
        return nullptr;
    }
}

CRow CLogViewSelectAction::rowTemplate(int row, CTableEditor* editor, bool fromEvent)
{
    if (!editor)
        return CRow();
    CRow p = row >= 0 ? editor->GetRow(row) : editor->GetColumns();
    // Tables other than the rental participants' are returned as they are, without anything of the
    // event, even with fromEvent; their callers fill in the transponder themselves.
    if (editor != fixed)
        return p;
    // Everything is locked first and single columns are opened again below, so a column added to
    // the table later stays locked until it is named here.
    for (unsigned c = 0; c < p.GetCount(); ++c)
        p.GetColumn(static_cast<int>(c)).SetEditable(false);
    const CDriver& record = event->competitor;
    if (fromEvent)
    {
        SetCell(p, "fixed_uid", CVariant(record.uid.toUInt()));
        SetCell(p, "transponder_1", CVariant(record.transponder_1));
        SetCell(p, "transponder_2", CVariant(record.transponder_2));
        SetCell(p, "number", CVariant(record.number));
        SetCell(p, "class", CVariant(record.classname));
        SetCell(p, "racinggroup", CVariant(raceState->group));
    }
    for (const char* name : {"firstname", "surname", "nationality"})
        SetEditable(p, name, true);
    const int nationality = p.IndexOf(CString("nationality"));
    if (nationality >= 0)
        p.GetValue(nationality)
            .SetValue(CVariant(toCString(mainWindow->form().defaultNationality->currentText())));
    const CStringArray classes = mainWindow->classNames();
    const CStringArray groups = mainWindow->groupNames();
    if (classes.count > 0)
    {
        SetEditable(p, "class", true);
        // A class taken from the event or the stored row is kept; the first listed class only
        // fills a gap.
        if (Text(p, "class").IsEmpty())
            SetCell(p, "class", CVariant(classes[0]));
    }
    if (groups.count > 0)
    {
        SetEditable(p, "racinggroup", true);
        SetCell(p, "racinggroup", CVariant(groups[0]));
    }
    return p;
}

// p only seeds the form. What goes into the table is the row the form hands back, so later changes
// to p have no effect.
bool CLogViewSelectAction::insertWithForm(CTableEditor* editor, const CRow& p)
{
    CRow result;
    if (!editor->ShowRowEditor(p, result))
        return false;
    // A refused insert (a trigger, a constraint) leaves the dialog open for another choice.
    return editor->Insert(result);
}

void CLogViewSelectAction::on_cancel_clicked()
{
    reject();
}

void CLogViewSelectAction::on_editTimeStamp_clicked()
{
    // Nothing is edited here; the flag has to be set before accept, because the opener looks at it
    // once exec has returned.
    timeStampEdit = true;
    accept();
}

void CLogViewSelectAction::on_addNewTransponder_clicked()
{
    // The button can be visible without this editor, as showActions tests just the setting and the
    // data source.
    if (!transponders)
        return;
    CRow p = rowTemplate(-1, transponders, true);
    p["transponder_1"] = CVariant(transponderText());
    if (!insertWithForm(transponders, p))
        return;
    participantsChanged = true;
    accept();
}

void CLogViewSelectAction::on_addNewFixedCounter_clicked()
{
    if (!fixedCounters)
        return;
    CRow p = rowTemplate(-1, fixedCounters, true);
    p["transponder_1"] = CVariant(transponderText());
    // Filled before the form runs, so a cancelled form leaves competitor set. participantsChanged,
    // not competitor, tells whether a row was inserted.
    competitor = event->competitor;
    if (!insertWithForm(fixedCounters, p))
        return;
    participantsChanged = true;
    accept();
}

void CLogViewSelectAction::on_addNewCompetitor_clicked()
{
    CLogger log("on_addNewCompetitor_clicked");
    const unsigned ds = event->competitor.datasource;
    unsigned index = kNoRow;
    // Looked up before the insert, so r is the participant the passing had and not the one about
    // to be added.
    CRow r = mainWindow->findCompetitorRow(event->competitor, index);
    CTableEditor* target = newCompetitorTable(ds);
    if (!target)
        return;
    CRow p = rowTemplate(-1, target, true);
    // A rental participant's template already has the event's codes. With codes 111 and 222 and a
    // passing of 222, transponder_1 stays 111; a competitor's template is empty there and gets
    // 222.
    if (Text(p, "transponder_1").IsEmpty())
        SetCell(p, "transponder_1", CVariant(transponderText()));
    // The short number is derived from transponder_1, so this has to follow the step that fills
    // it.
    if (target == competitors)
        SetCell(p, "shortnumber", CVariant(mainWindow->getShortNumber(CVariant(Text(p, "transponder_1")))));
    // rowTemplate may have put the first listed group here; the new participant has to join the
    // group of this run.
    SetCell(p, "racinggroup", CVariant(raceState->group));
    if (!insertWithForm(target, p))
        return;
    // The transponder now belongs to the new participant: the old row gives it up. Only a row
    // of the new participant's own table: for a rental car's passing the current row is the
    // car's (fixedCounters), and its index means nothing in the rental participants; the car
    // keeps its transponders and the new participant drives it through its car link.
    CDriver previous;
    // Passes for codes 1, 4 and 6 at most: 0, 5 and 7 have no lookup table, and 2 and 3 look in
    // another table than the target. fromRow comes last because it fills previous, which is wanted
    // only when the row may be changed.
    if (ds != 2 && r.GetCount() > 0 && index != kNoRow && lookupTable(ds) == target &&
        previous.fromRow(r, false))
    {
        // previous was read before the cells are emptied, so the opener still learns which codes
        // the old participant had.
        competitor = previous;
        SetCell(r, "transponder_1", CVariant(CString()));
        SetCell(r, "transponder_2", CVariant(CString()));
        SetCell(r, "fixed_uid", CVariant(CString()));
        target->Update(static_cast<int>(index), r, true);
    }
    participantsChanged = true;
    accept();
}

void CLogViewSelectAction::on_searchTransponderFromServer_clicked()
{
    CLogger log("on_searchTransponderFromServer_clicked");
    if (!competitors)
        return;
    CRow p = rowTemplate(-1, competitors, true);
    // A reference into the opener's event, not a copy: the code set next stays there even when the
    // form is cancelled.
    CDriver& record = event->competitor;
    // LoadFromServer takes no argument, so the code to look for must be in the record before the
    // call.
    record.transponder_1 = transponderText();
    bool found = false;
    {
        setWaitCursor();
        CWaitCursor wait;
        found = record.LoadFromServer();
        if (found)
        {
            const CRow answer = record.toRow();
            // Matched by column name: columns of p that the answer lacks keep their template
            // value, and extra columns of the answer are dropped.
            for (unsigned c = 0; c < p.GetCount(); ++c)
            {
                CColumn& column = p.GetColumn(static_cast<int>(c));
                const int at = answer.IndexOf(column.GetName());
                if (at >= 0)
                    column.GetValue().SetValue(answer.GetValue(at));
            }
        }
    }
    // After a failed search the form still opens, with the passing's code filled in, so that the
    // operator can type the rest.
    if (!found && Text(p, "transponder_1").IsEmpty())
        SetCell(p, "transponder_1", CVariant(transponderText()));
    SetCell(p, "racinggroup", CVariant(raceState->group));
    if (!insertWithForm(competitors, p))
        return;
    participantsChanged = true;
    accept();
}

void CLogViewSelectAction::on_editEvent_clicked()
{
    // For a passing this edits the participant behind it, in the participant's own table; for the
    // other types it edits the event in the log.
    if (event->type == CEvent::Passing)
    {
        CTableEditor* target = editTable(event->competitor.datasource);
        if (!target)
            return;
        int found = -1;
        const CRows& rows = target->GetRowsRef();
        // The rows are searched by uid and the first match ends the loop. A participant whose row
        // is gone leaves found at -1, and the dialog stays open.
        for (unsigned i = 0; i < rows.count && found < 0; ++i)
            if (Text(rows.data[i], "uid") == event->competitor.uid)
                found = static_cast<int>(i);
        if (found < 0)
            return;
        CRow values = rowTemplate(found, target, false);
        if (target->EditRow(static_cast<unsigned>(found), values))
        {
            // The opener gets the participant as the event recorded it, not the values just typed.
            competitor = event->competitor;
            participantsChanged = true;
        }
        // Closes after a cancelled row form too; participantsChanged tells the two apart.
        accept();
        return;
    }
    if (!IsEditableEventType(event->type) || !logEditor)
        return;
    // The steps below change the selected row, not the row of event, so the opener must have the
    // event's own row selected.
    const int selected = logEditor->GetSelectedRow();
    if (selected < 0)
        return;
    CPostAddEvent editor(this, mainWindow, raceState, *event, competitors, transponders, fixed);
    if (!editor.IsOpen())
        return;
    editor.show();
    if (execDialog(&editor) != QDialog::Accepted)
        return;
    // One resulting event replaces the row in place, starting from a copy of the old row so that
    // cells toRow does not set keep their content. Three events remove the old row and insert
    // three new ones. With none the log stays as it is, yet eventEdited is still set.
    const unsigned made = editor.addedEvents.GetCount();
    if (made == 1)
    {
        CRow old = logEditor->GetRow(selected);
        CRow values(old);
        if (editor.addedEvents[0].toRow(values))
            logEditor->Update(selected, old, values, false);
    }
    else if (made > 1)
    {
        logEditor->RemoveRow(selected);
        for (unsigned i = 0; i < made; ++i)
        {
            CRow values;
            if (editor.addedEvents[i].toRow(values))
                logEditor->Insert(values);
        }
    }
    eventEdited = true;
    accept();
}

void CLogViewSelectAction::on_assignTo_clicked()
{
    CLogger log("on_assignTo_clicked");
    const unsigned ds = event->competitor.datasource;
    CTableEditor* target = assignTable(ds);
    if (!target)
        return;
    CSelectCompetitor picker(this);
    if (!picker.SetData(target))
        return;
    if (execDialog(&picker) != QDialog::Accepted || picker.selection.count == 0)
        return;
    // Just the first of the chosen rows counts.
    const int k = static_cast<int>(picker.selection[0]);
    unsigned index = kNoRow;
    // r stays untouched as the source, p is the chosen row that takes over its codes, and q is the
    // copy of r that gets emptied and written back.
    const CRow r = mainWindow->findCompetitorRow(event->competitor, index);
    CRow q(r);
    CRow p = target->GetRow(k);
    // The same participant only when the current row is one of the target's own rows: uids of
    // two tables may be equal by chance.
    if (index != kNoRow && lookupTable(ds) == target && Has(p, "uid") && Text(p, "uid") == Text(r, "uid"))
        return;
    const CDriver& record = event->competitor;
    // No table row to take the codes from, so they come from the event. For an unknown passing of
    // 1234567 the chosen row gets transponder_1 = 1234567, and its old second code is cleared so
    // that it does not remain beside the new one.
    if (index == kNoRow)
    {
        if (record.IsEmpty())
        {
            p["transponder_1"] = CVariant(event->passing.transponder);
            p["transponder_2"].Clear();
        }
        else
        {
            p["transponder_1"] = CVariant(record.transponder_1);
            p["transponder_2"] = CVariant(record.transponder_2);
        }
        if (target == fixed)
        {
            SetCell(p, "number", CVariant(record.number));
            SetCell(p, "fixed_uid", CVariant(record.uid));
        }
    }
    else
    {
        p["transponder_1"] = CVariant(Text(r, "transponder_1"));
        p["transponder_2"] = CVariant(Text(r, "transponder_2"));
        // In the rental table the car moves along with its codes, hence its number and link as
        // well.
        if (target == fixed)
        {
            SetCell(p, "number", CVariant(Text(r, "number")));
            // A rental car's own row names the car by its uid.
            SetCell(p, "fixed_uid", CVariant(Has(r, "fixed_uid") ? Text(r, "fixed_uid") : Text(r, "uid")));
        }
    }
    if (target == competitors)
        SetCell(p, "shortnumber", CVariant(mainWindow->getShortNumber(CVariant(Text(p, "transponder_1")))));
    // The assignment is written before the row is opened for editing, and the answer of EditRow is
    // not used, so the assignment stands whatever the operator does there.
    target->Update(k, p, true);
    target->EditRow(static_cast<unsigned>(k));

    event->competitor.transponder_1 = CString();
    event->competitor.transponder_2 = CString();
    SetCell(q, "transponder_1", CVariant(CString()));
    SetCell(q, "transponder_2", CVariant(CString()));
    SetCell(q, "shortnumber", CVariant(CString()));
    // What p took over for the car must leave q too, or two participants would be linked to the
    // same car.
    if (target == fixed)
    {
        const int number = q.IndexOf(CString("number"));
        if (number >= 0)
            q.GetValue(number).Clear();
        const int car = q.IndexOf(CString("fixed_uid"));
        if (car >= 0)
            q.GetValue(car).Clear();
    }
    // The old participant gives the transponder up; a row of the transponders table keeps it.
    if (index != kNoRow && ds != 2)
        mainWindow->updateCompetitorRow(q, q, true);
    // Runs after both rows have changed, since it works on the transponders as they are now
    // assigned.
    mainWindow->updateTransponderShortNumbers();
    participantsChanged = true;
    competitorAssigned = true;
    accept();
}
