#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"

#include <gtest/gtest.h>

TEST(SettingsTest, AbsentKeyIsInsertedInvalid)
{
    settingsStore().clear();
    EXPECT_FALSE(getSetting("neverWritten").isValid());
    ASSERT_TRUE(settingsStore().contains("neverWritten"));
    EXPECT_FALSE(settingsStore().value("neverWritten").isValid());
    CByteArray bytes("left", 4);
    getSettingBytes(QStringLiteral("absentBytes"), bytes);
    EXPECT_EQ(0u, bytes.count);
    EXPECT_TRUE(settingsStore().contains("absentBytes"));
    EXPECT_EQ(0u, getSettingBytes(CString("absentToo")).count);
    EXPECT_TRUE(settingsStore().contains("absentToo"));
}

TEST(SettingsTest, KeysAreExactAndValuesReplaced)
{
    settingsStore().clear();
    setSetting("fontSize", 12);
    setSetting("FontSize", "other");
    setSetting("fontSize", 14);
    EXPECT_EQ(14, getSetting("fontSize").toInt());
    EXPECT_EQ(QStringLiteral("other"), getSetting("FontSize").toString());
    EXPECT_EQ(2, settingsStore().size());

    const unsigned char raw[] = {0, 1, 0xff, 0x80};
    setSettingBytes("splitter", CByteArray(raw, 4));
    EXPECT_EQ(QByteArray("\x00\x01\xff\x80", 4), getSetting("splitter").toByteArray());
    EXPECT_TRUE(getSettingBytes(CString("splitter")) == CByteArray(raw, 4));
}
