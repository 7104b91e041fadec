// The base library's case folding has no toolkit below it: every code point folds as the
// toolkit's Unicode tables fold it, so a search typed in the window and the stored text meet.

#include "common/base/CChar.h"
#include "common/base/CString.h"
#include "common/widgets/QtConvert.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

TEST(CaseFold, EveryCodePointFoldsAsTheToolkitFoldsIt)
{
    unsigned int differing = 0;
    for (unsigned int c = 0; c <= 0x10FFFF; ++c)
    {
        const unsigned int expected = QChar::toCaseFolded(c);
        const unsigned int folded = CChar(c).Folded().Value();
        if (folded != expected && ++differing <= 10)
            ADD_FAILURE() << std::hex << "U+" << c << " folds to U+" << folded << ", not U+" << expected;
    }
    EXPECT_EQ(0u, differing);
}

TEST(CaseFold, ASearchTypedInTheWindowMeetsTheStoredName)
{
    const char* names[] = {"Łukasz Żółć", "Jürgen Müßiggang", "Иванов Пётр", "Παπαδόπουλος Νίκος"};
    for (const char* name : names)
    {
        const QString shown = QString::fromUtf8(name);
        for (const QString& typed : {shown, shown.toLower(), shown.left(4).toUpper()})
        {
            SCOPED_TRACE(typed.toStdString());
            EXPECT_TRUE(CString(name).ContainsFolded(toCString(typed)));
            // The same answer as the toolkit's own case-insensitive search.
            EXPECT_TRUE(shown.contains(typed, Qt::CaseInsensitive));
        }
    }
}
