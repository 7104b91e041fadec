// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CRunTypeScoreEditor.h"

#include "common/base/CArray.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/race/CScoringModel.h"
#include "common/widgets/QtConvert.h"

#include "ui_CRunTypeScoreEditor.h"

#include <QValidator>

namespace
{

const unsigned long long kMaxEntry = 0xFFFFFFFFULL;
const unsigned long long kMaxPenalty = 0xFFFFULL;

// The value of a text of decimal digits only, when it is at most max; false otherwise (an empty
// text, a sign, a blank or any other character, or too large).
bool readDecimal(const CString& text, unsigned long long max, unsigned long long& value)
{
    value = 0;
    if (text.IsEmpty())
        return false;
    for (int i = 0; i < text.Length(); ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > max)
            return false;
    }
    return true;
}

// The entries up to, not including, the first 0 after the first entry.
CString listText(const CArray<unsigned int>& list)
{
    CString text;
    for (unsigned i = 0; i < list.count; ++i)
    {
        if (i > 0 && list.data[i] == 0)
            break;
        if (i > 0)
            text.Append(CString(" "));
        text.Append(CString::fromUInt(list.data[i]));
    }
    return text;
}

// One entry per part between single blanks, empty parts kept; a part that is no unsigned
// 32-bit number counts 0, so the list always has as many entries as the text has parts.
void readList(const CString& text, CArray<unsigned int>& list)
{
    CStringArray parts;
    text.Split(CString(" "), false, parts);
    list.count = 0;
    for (unsigned i = 0; i < parts.count; ++i)
    {
        unsigned long long value = 0;
        if (!readDecimal(parts.data[i], kMaxEntry, value))
            value = 0;
        list.Append(static_cast<unsigned int>(value), 1);
    }
}

// The penalties are 16-bit: the field takes only what they can hold, so OK stores what it shows.
class CPenaltyValidator : public QValidator
{
public:
    explicit CPenaltyValidator(QObject* parent) : QValidator(parent) {}

    State validate(QString& input, int&) const override
    {
        if (input.isEmpty())
            return Intermediate;
        unsigned long long value = 0;
        return readDecimal(toCString(input), kMaxPenalty, value) ? Acceptable : Invalid;
    }
};

unsigned short readPenalty(const QString& text)
{
    unsigned long long value = 0;
    return readDecimal(toCString(text), kMaxPenalty, value) ? static_cast<unsigned short>(value) : 0;
}

} // namespace

CRunTypeScoreEditor::CRunTypeScoreEditor(QWidget* parent, CScoringModel* model)
    : QDialog(parent), m_model(model), m_ui(new Ui::CRunTypeScoreEditor)
{
    m_ui->setupUi(this);
    m_ui->DNS->setValidator(new CPenaltyValidator(m_ui->DNS));
    m_ui->DSQ->setValidator(new CPenaltyValidator(m_ui->DSQ));
    if (!m_model)
        return;
    m_ui->title->setText(toQString(m_model->name));
    const struct
    {
        QLineEdit* field;
        const CArray<unsigned int>& list;
    } lists[] = {
        {m_ui->qualifyingPoints, m_model->qualifyingPoints},
        {m_ui->finalPoints, m_model->finalPoints},
        {m_ui->qualifyingPositionExtra, m_model->qualifyingPositionExtra},
        {m_ui->finalBestLapTimeExtra, m_model->finalBestLapTimeExtra},
    };
    for (const auto& entry : lists)
    {
        entry.field->setText(toQString(listText(entry.list)));
        // Long lists show their beginning.
        entry.field->setCursorPosition(0);
    }
    m_ui->DNS->setText(QString::number(m_model->dnsPenalty));
    m_ui->DSQ->setText(QString::number(m_model->dsqPenalty));
}

CRunTypeScoreEditor::~CRunTypeScoreEditor()
{
    delete m_ui;
}

void CRunTypeScoreEditor::on_OK_clicked()
{
    if (m_model)
    {
        m_model->name = toCString(m_ui->title->text());
        readList(toCString(m_ui->qualifyingPoints->text()), m_model->qualifyingPoints);
        readList(toCString(m_ui->finalPoints->text()), m_model->finalPoints);
        readList(toCString(m_ui->qualifyingPositionExtra->text()), m_model->qualifyingPositionExtra);
        readList(toCString(m_ui->finalBestLapTimeExtra->text()), m_model->finalBestLapTimeExtra);
        m_model->dnsPenalty = readPenalty(m_ui->DNS->text());
        m_model->dsqPenalty = readPenalty(m_ui->DSQ->text());
    }
    accept();
    close();
}

void CRunTypeScoreEditor::on_CANCEL_clicked()
{
    reject();
    close();
}
