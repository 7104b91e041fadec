// The table editor's view settings: binding, the header state in the settings store, font
// size and row height, the column setup mode and deleting the selection.
#include "common/widgets/CTableEditor.h"

#include "common/base/CLogger.h"
#include "common/database/CDataBaseHelper.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/PublishedMainWindow.h"
#include "common/widgets/QOverwrittenTableView.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/WaitCursor.h"
#include "ui_CTableEditor.h"

#include <QDataStream>
#include <QEvent>
#include <QFontMetrics>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>

namespace
{
// Row heights are measured on a text with a descender and an accent.
int TextHeight(const QFont& font)
{
    return QFontMetrics(font).boundingRect(QString::fromUtf8("g\xC3\x84")).height();
}

// What a stored header state holds; read whole before anything is applied.
struct SHeaderState
{
    QByteArray header;
    qint32 fontSize = 0;
    QList<int> choices;
};

// False for a state that ends early or whose choice count runs past its end.
bool ReadHeaderState(const QByteArray& bytes, SHeaderState& state)
{
    QDataStream in(bytes);
    in >> state.header;
    in >> state.fontSize;
    quint32 n = 0;
    in >> n;
    if (in.status() != QDataStream::Ok)
        return false;
    const qint64 left = bytes.size() - in.device()->pos();
    if (qint64(n) > left / 4)
        return false;
    for (quint32 i = 0; i < n; ++i)
    {
        qint32 choice = 0;
        in >> choice;
        state.choices.append(choice);
    }
    return in.status() == QDataStream::Ok;
}
} // namespace

void CTableEditor::Bind(CDataBaseHelper* table, bool select)
{
    if (!table)
        return;
    const CString connection = table->GetConnectionString();
    if (boundConnection.IsNotEmpty() && boundConnection == connection)
    {
        CLogger log("Bind");
        log.Log(CString("Do not re-bind: %: %.%")
                    .Arg(connection)
                    .Arg(table->GetDatabaseName())
                    .Arg(table->GetTableName()));
        return;
    }
    LogGlobalLine(CString("CTableEditor::Bind: %: %.%")
                      .Arg(connection)
                      .Arg(table->GetDatabaseName())
                      .Arg(table->GetTableName()));
    boundConnection = connection;
    const bool published = publishedMainWindow() != nullptr;
    if (published && settingsLoaded)
        SaveSettings();
    model.Bind(table, select);
    if (published)
        LoadSettings(false);
    else
        on_resetToDefaults_clicked();
    // No relaxed synchronous or journal mode here: the event log must survive a crash, and
    // bulk inserts already run in one transaction.
}

QByteArray CTableEditor::GetHeaderState() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << header->saveState();
    out << qint32(fontPixelSize);
    const QList<int> choices = header->GetColumnChoices(model.IsFixedColumns());
    out << quint32(choices.size());
    for (int choice : choices)
        out << qint32(choice);
    return bytes;
}

void CTableEditor::SaveSettings()
{
    if (GetGlobalLogger())
        LogGlobalLine(CString("CTableEditor::SaveSettings(%)").Arg(toCString(objectName())));
    setSetting(objectName(), QVariant(GetHeaderState()));
    // Kept beside the header state, whose form other programs read as it is.
    const QString key = OwnWidthsKey();
    const QList<int> own = header->GetOwnWidths();
    if (!own.isEmpty() || hasSetting(key))
    {
        QStringList sections;
        for (int section : own)
            sections << QString::number(section);
        setSetting(key, sections.join(QLatin1Char(',')));
    }
}

QString CTableEditor::OwnWidthsKey() const
{
    return objectName() + QStringLiteral("/ownWidths");
}

void CTableEditor::LoadOwnWidths()
{
    QList<int> sections;
    const QString key = OwnWidthsKey();
    if (hasSetting(key))
        for (const QString& part : getSetting(key).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        {
            bool number = false;
            const int section = part.toInt(&number);
            if (number)
                sections << section;
        }
    header->SetOwnWidths(sections);
}

void CTableEditor::FitColumnsToContents(bool growOnly)
{
    const QOverwrittenTableView* view = View();
    const int n = header->count();
    for (int section = 0; section < n; ++section)
    {
        if (header->isSectionHidden(section) || header->IsOwnWidth(section))
            continue;
        const int wanted = qMax(view->CellsWidth(section), header->sectionSizeHint(section));
        const int now = header->sectionSize(section);
        if (wanted > now || (!growOnly && wanted != now))
            header->resizeSection(section, wanted);
    }
    columnsFitted = true;
    GiveRestToNameColumn();
}

void CTableEditor::FitColumnsToRows(int first, int end)
{
    const QOverwrittenTableView* view = View();
    const int n = header->count();
    for (int section = 0; section < n; ++section)
    {
        if (header->isSectionHidden(section) || header->IsOwnWidth(section))
            continue;
        const int wanted = qMax(view->CellsWidth(section, first, end), header->sectionSizeHint(section));
        if (wanted > header->sectionSize(section))
            header->resizeSection(section, wanted);
    }
    columnsFitted = true;
    GiveRestToNameColumn();
}

int CTableEditor::NameSection() const
{
    for (int visual = 0; visual < header->count(); ++visual)
    {
        const int section = header->logicalIndex(visual);
        if (header->isSectionHidden(section))
            continue;
        const int data = header->GetDataColumn(section);
        const CString name = header->GetColumn(data >= 0 ? data : section).GetName();
        if (name == "name" || name == "name_fs" || name == "name_sf")
            return section;
    }
    return -1;
}

void CTableEditor::GiveRestToNameColumn()
{
    const int name = NameSection();
    if (name < 0 || header->IsOwnWidth(name))
        return;
    int last = -1;
    for (int visual = header->count(); visual-- > 0 && last < 0;)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            last = header->logicalIndex(visual);
    if (last == name)
        return;
    const QOverwrittenTableView* view = View();
    // The last section is stretched over whatever is left: it counts with what it needs.
    int others = header->IsOwnWidth(last) ? header->sectionSize(last)
                                          : qMax(view->CellsWidth(last), header->sectionSizeHint(last));
    for (int section = 0; section < header->count(); ++section)
        if (section != name && section != last && !header->isSectionHidden(section))
            others += header->sectionSize(section);
    const int needed = qMax(view->CellsWidth(name), header->sectionSizeHint(name));
    const int room = view->viewport()->width();
    const int width = qMax(needed, room - others);
    if (width != header->sectionSize(name))
        header->resizeSection(name, width);
    // The stretched section keeps a length of its own: what it overshoots comes off the name.
    const int over = header->length() - room;
    if (over > 0 && header->sectionSize(name) > needed)
        header->resizeSection(name, qMax(needed, header->sectionSize(name) - over));
}

bool CTableEditor::eventFilter(QObject* watched, QEvent* event)
{
    // After the header has followed the new size: it stretches its last section meanwhile.
    if (columnsFitted && event->type() == QEvent::Resize && watched == View()->viewport())
        QMetaObject::invokeMethod(
            this,
            [this]
            {
                if (columnsFitted)
                    GiveRestToNameColumn();
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void CTableEditor::LoadSettings(bool force)
{
    CLogger log("LoadSettings");
    log.Log(CString("CTableEditor::LoadSettings(%)").Arg(toCString(objectName())));
    setWaitCursor();
    CWaitCursor wait;
    const QByteArray state = getSetting(objectName()).toByteArray();
    if (state.isEmpty())
    {
        on_resetToDefaults_clicked();
        return;
    }
    if (SetSettings(state, force))
    {
        EnableSorting(sortingEnabled);
        settingsLoaded = true;
        LoadOwnWidths();
    }
    else
        on_resetToDefaults_clicked();
}

bool CTableEditor::SetSettings(const QByteArray& bytes, bool force)
{
    CLogger log("SetSettings");
    const CString name = toCString(objectName());
    if (bytes.isEmpty())
    {
        log.LogError(CString("Settings empty: Table=%").Arg(name));
        on_resetToDefaults_clicked();
        return true;
    }
    // A short or damaged state is one that does not fit: nothing of it is applied.
    SHeaderState state;
    const bool readable = ReadHeaderState(bytes, state);
    if (!readable || (!force && state.choices.size() != header->GetColumnCount()))
    {
        log.LogError(CString("Settings changed: Table=%").Arg(name));
        return false;
    }
    if (!state.header.isEmpty())
    {
        // Checked on a scratch header first, so a rejected state leaves the view as it was.
        QHeaderView probe(Qt::Horizontal);
        probe.setModel(&model);
        const bool fits = probe.restoreState(state.header);
        probe.setModel(nullptr);
        if (!fits)
        {
            log.LogError(CString("Settings changed: Table=%").Arg(name));
            return false;
        }
    }

    header->SetColumnChoices(state.choices);
    SetFontSize(state.fontSize, state.header.isEmpty());
    if (!state.header.isEmpty())
        header->restoreState(state.header);
    if (header->count() == 0 || header->hiddenSectionCount() >= header->count())
    {
        // Qt's reset keeps the sections as they are: show them again as well.
        header->reset();
        for (int i = 0; i < header->count(); ++i)
            header->showSection(i);
    }
    header->ApplyColumnChoices();
    EnableSorting(sortingEnabled);
    return true;
}

void CTableEditor::SetFontSize(int pixelSize, bool resizeColumns)
{
    fontPixelSize = qBound(5, pixelSize, 100);
    QTableView* view = ui->tableView;
    QFont font = view->font();
    font.setPixelSize(fontPixelSize);
    if (header)
        header->SetComboFont(font);
    view->setFont(font);
    QHeaderView* vertical = view->verticalHeader();
    vertical->setFont(font);
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setFont(font);
    ui->title->setFont(font);

    const int height = TextHeight(font);
    QFont rowFont = font;
    rowFont.setPixelSize(int(fontPixelSize * 0.8));
    vertical->setFont(rowFont);
    vertical->setSectionResizeMode(QHeaderView::Fixed);
    vertical->setDefaultSectionSize(int(height * rowHeightFactor));
    RepaintView(resizeColumns);
}

void CTableEditor::SetRowHeightPercent(int percent)
{
    rowHeightFactor = float(percent) / 100.0f;
    QHeaderView* vertical = ui->tableView->verticalHeader();
    vertical->setSectionResizeMode(QHeaderView::Fixed);
    vertical->setDefaultSectionSize(int(TextHeight(ui->tableView->font()) * rowHeightFactor));
}

void CTableEditor::RepaintView(bool resizeColumns)
{
    QTableView* view = ui->tableView;
    view->hide();
    if (resizeColumns)
        view->resizeColumnsToContents();
    view->show();
}

void CTableEditor::on_fontLarger_clicked()
{
    SetFontSize(fontPixelSize + 2, false);
}

void CTableEditor::on_fontSmaller_clicked()
{
    SetFontSize(fontPixelSize - 2, false);
}

// Column setup mode.

void CTableEditor::on_setup_clicked()
{
    ui->tableView->clearSelection();
    const bool wasSet = header->IsSetupMode();
    header->ToggleSetupMode();
    if (wasSet)
        return;
    if (HasRows())
        ui->tableView->resizeColumnsToContents();
    ui->addColumn->show();
    ui->done->show();
    ui->resetToDefaults->show();
    ui->fontSize->show();
    ui->setup->hide();
    RepaintView(false);
    header->SetComboFont(ui->tableView->font());
}

void CTableEditor::on_done_clicked()
{
    const bool wasSet = header->IsSetupMode();
    header->ToggleSetupMode();
    if (!wasSet)
        return;
    ui->addColumn->hide();
    ui->done->hide();
    ui->fontSize->hide();
    ui->resetToDefaults->hide();
    ui->setup->show();
    RepaintView(false);
    emit HeaderSettingsChanged();
}

void CTableEditor::on_addColumn_clicked()
{
    addColumnAfter(0);
}

void CTableEditor::addColumnAfter(int column)
{
    const int n = header->count();
    int section = qMax(column, 0);
    while (section < n && !header->isSectionHidden(section))
        ++section;
    if (section >= n)
        return;
    header->ResetDataColumn(section);
    header->showSection(section);
    RepaintView(true);
}

void CTableEditor::columnIndexChanged(int index)
{
    columnIndexChanged(qobject_cast<QComboBox*>(sender()), index);
}

void CTableEditor::columnIndexChanged(QComboBox* combo, int index)
{
    if (!combo || !qobject_cast<QMyComboBox*>(combo) || header->IndexOfCombo(combo) < 0)
        return;
    int section = static_cast<QMyComboBox*>(combo)->GetSection();
    QTableView* view = ui->tableView;
    if (index == combo->count() - 1)
    {
        // Never the last shown section (positions past the end count as shown).
        bool otherShown = false;
        for (int i = 0; i < 256 && !otherShown; ++i)
            otherShown = i != section && (i >= header->count() || !header->isSectionHidden(i));
        if (otherShown)
        {
            combo->hide();
            header->hideSection(section);
        }
        if (section == 0)
        {
            view->viewport()->update();
            view->clearSelection();
            return;
        }
        --section;
    }
    view->viewport()->update();
    view->clearSelection();
    if (header->IsSetupMode() && section > 0 && HasRows())
        view->scrollTo(model.index(0, section - 1), QAbstractItemView::PositionAtTop);
}

void CTableEditor::on_resetToDefaults_clicked()
{
    QTableView* view = ui->tableView;
    header->reset();
    header->ClearOwnWidths();
    columnsFitted = false;
    view->hide();
    const int n = header->count();
    for (int i = 0; i < n; ++i)
    {
        if (header->GetColumn(i).IsHidden())
        {
            header->HideCombo(i);
            header->hideSection(i);
        }
        else
        {
            header->ResetDataColumn(i);
            header->showSection(i);
        }
    }
    view->resizeColumnsToContents();
    view->show();
}

// Deleting the selection.

void CTableEditor::on_DeleteSelectedLines_clicked()
{
    CLogger log("on_DeleteSelectedLines_clicked");
    if (!editable)
        return;
    const CArray<unsigned int> selected = GetSelectedRowIndexes();
    const unsigned n = selected.count;
    if (n == 0)
        return;
    const QMessageBox::StandardButton answer =
        askQuestion(this, ui->title->text(), tr("Delete selected; %1 row(s)?").arg(n),
                    QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    bool consecutive = true;
    for (unsigned i = 1; i < n && consecutive; ++i)
        consecutive = selected[i] == selected[0] + i;
    if (consecutive)
    {
        log.Log(CString("Remove % row(s), starting from row %").Arg(n).Arg(selected[0]));
        model.removeRows(int(selected[0]), int(n));
    }
    else
    {
        for (unsigned i = n; i-- > 0;)
        {
            log.Log(CString("Remove model row %").Arg(selected[i]));
            model.removeRows(int(selected[i]), 1);
        }
    }
    emit RowsDeleted();
}
