/*
 * Round trips between Qt's text and byte types and the program's own must lose nothing.
 */
#include "common/widgets/QtConvert.h"

#include <gtest/gtest.h>

TEST(QtConvertTest, TextsAndBytesRoundTrip)
{
    const QString texts[] = {QString(), QStringLiteral("plain"), QString::fromUtf8("Räikkönen – 速い 🏁")};
    for (const QString& text : texts)
    {
        EXPECT_EQ(text, toQString(toCString(text)));
        EXPECT_EQ(text.toUtf8(), toQByteArray(toCString(text).toByteArray(0)));
    }
    // The length is given because the zero byte would otherwise end the literal.
    const QByteArray bytes("\x00\xff\x80 a", 5);
    EXPECT_EQ(bytes, toQByteArray(toCByteArray(bytes)));
    EXPECT_EQ(5u, toCByteArray(bytes).count);
}
