#pragma once
// The judgement form as it must print: its sections with their check items, in order, and the
// form's HTML read back by Python's html.parser (data/judgement_form.py) into comparable lines.
#include "tests/timing/PrintTestKit.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace judgement
{

const char* const kTitle = "Kilpailunjohtajan päätöslomake";
const char* const kNoRowMessage = "Valitse vähintään yksi rivi";

struct SSection
{
    const char* heading;
    // Lines of check items: one or two each.
    std::vector<std::vector<const char*>> lines;
    // The markup after the section's table; null for a section without a table.
    const char* after;
};

inline const std::vector<SSection>& Sections()
{
    static const std::vector<SSection> sections = {
        {"Kilpailunjohtajan päätöksen peruste",
         {{"MO tai M -lipun noudattamatta jättäminen", "Alipaino, ___________ g"},
          {"Ohitus keltaisen lipun vaikutusalueella", "Vaarallinen auto"},
          {"Vasten ajosuuntaa ajo", "Turvamääräysten rikkominen"},
          {"Törmäys liputettuun esteeseen", "Yliääninen auto"},
          {"Virheellinen ajo, selvitä muu syy kohdassa", "Auto luokituksen/sääntöjen vastainen"},
          {"Virheellinen lähtö", "Epäurheilijamainen käyttäytyminen"},
          {"Puutteelliset asiapaperit"},
          {"Muu syy:"}},
         "<br>"},
        {"Kilpailijan mielipide", {{"Myönnän esitetyn rikkeen", "Kiellän esitetyn rikkeen"}}, ""},
        {"Kilpailijan allekirjoitus:",
         {{"Olen lukenut tämän asiakirjan ja kuullut kilpailunjohtajan päätöksen."},
          {"Allekirjoituksillani myönnän tuntevani muutoksenhaun (esim vastalause) mahdollisuudet"}},
         "<br><br>"},
        {"Kilpailunjohtajan päätös",
         {{"Ei osallistumisoikeutta kilpailuun"},
          {"Hylkääminen kilpailun osasta"},
          {"Hylkääminen kilpailusta"},
          {"Aikasakko ____ sekuntia"},
          {"Varoitus"},
          {"Huomautus"},
          {"Muu, perustelut:"}},
         "<br>"},
        {"Seuraamusesitys tuomaristolle/AKK:lle",
         {{"Ei esitystä"},
          {"Huomautus"},
          {"Varoitus"},
          {"Sakko"},
          {"Lisenssin evääminen _____________ kk"},
          {"Muu, perustelut:"}},
         "<br>"},
        {"Kilpailunjohtajan allekirjoitus ja nimen selvennös:", {}, nullptr},
    };
    return sections;
}

// The lines judgement_form.py gives for the form of one competitor.
inline QStringList ExpectedLines(const QString& number, const QString& name, const QString& className)
{
    QStringList lines = {"form|center|80%", "text|*Kilpailijan tiedot*", "text|",
                         "text|Kilpailija: #" + number + ", " + name, "text|Luokka: " + className};
    for (const SSection& section : Sections())
    {
        lines << "section|<br>*" + QString::fromUtf8(section.heading) + "*<br>";
        if (!section.after)
            continue;
        lines << "table|center|80%";
        for (const std::vector<const char*>& items : section.lines)
        {
            const QString width = items.size() == 2 ? "50%" : "100%";
            QStringList cells;
            for (const char* item : items)
                cells << width + ":(___) " + QString::fromUtf8(item);
            lines << "row|" + cells.join('|');
        }
        lines << "after|" + QString::fromUtf8(section.after);
    }
    return lines;
}

// The form's HTML as judgement_form.py reads it; the script's complaint when it fails.
inline QStringList ParsedLines(const QString& html)
{
    QTemporaryDir folder;
    const QString path = folder.path() + "/form.html";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {"cannot write " + path};
    file.write(html.toUtf8());
    file.close();
    int code = -1;
    const std::string out = printkit::RunTool(
        "/usr/bin/python3", {QString(LW_TEST_DATA_DIR) + "/judgement_form.py", path}, &code);
    if (code != 0)
        return {QString("judgement_form.py failed with %1").arg(code)};
    QStringList lines = QString::fromUtf8(out.c_str()).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// Lines as one text, for readable comparisons.
inline std::string Text(const QStringList& lines)
{
    return lines.join('\n').toStdString() + "\n";
}

} // namespace judgement
