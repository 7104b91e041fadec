// The base headers before Qt's, whose "slots" macro would break them.
#include "tests/base/LogCapture.h"

#include "common/widgets/Dialogs.h"
#include "tests/widgets/SettingsTestKit.h"

#include <QBitArray>
#include <QColor>
#include <QDataStream>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFont>
#include <QLine>
#include <QLocale>
#include <QPolygon>
#include <QRect>
#include <QUrl>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <random>

namespace
{
// Adds nothing to the base: SetUp and TearDown come from CSettingsWorld, and this name is the
// suite under which gtest groups the tests below.
class SettingsTest : public CSettingsWorld
{
};

// Every kind a window stores, and texts beyond Latin-1.
void StoreEveryKind()
{
    setSetting("enableSimpleMode", true);
    setSetting("hideFlags", false);
    setSetting("fontSize", 12);
    setSetting("negative", -40000);
    // 2^40 does not fit in 32 bits, so this entry exercises the 64-bit integer kind beside the
    // plain int of fontSize.
    setSetting("big", qlonglong(1) << 40);
    setSetting("ratio", 0.1);
    setSetting("locale", QStringLiteral("fi"));
    setSetting("trackName", QString::fromUtf8("Ämmälä – 速い 🏁"));
    setSetting("emptyText", QString(""));
    // The length is given because the bytes hold zeros: without it QByteArray would stop at the
    // first one and store nothing.
    setSetting("splitter", QByteArray("\x00\x01\xff\x80\x00", 5));
    setSetting("recent", QStringList{"a", "b"});
    // Reading an absent key inserts it with an invalid value, so this call adds the twelfth entry.
    // ByteArrayFormIsQtsOwnStreamOfTheHash counts on that total.
    getSetting("neverWritten");
}

std::vector<std::string> WithStatus(std::vector<std::string> lines)
{
    // LinesOf knows only entries, while the peer ends with its stream state. 0 is QDataStream::Ok
    // and 1 means that nothing followed the last entry.
    lines.push_back("status 0 1");
    return lines;
}

size_t ErrorLines()
{
    // Counts lines, not occurrences: the comparison adds 0 or 1 for each captured line, however
    // often the word stands in it.
    size_t n = 0;
    for (const std::string& line : CLogCapture::Lines())
        n += line.find("ERROR") != std::string::npos;
    return n;
}
} // namespace

TEST_F(SettingsTest, AbsentKeyIsInsertedInvalidAndSavedWithTheRest)
{
    EXPECT_FALSE(getSetting("neverWritten").isValid());
    ASSERT_TRUE(settingsStore().contains("neverWritten"));
    // Filled beforehand, so that the zero count below shows the call emptied the buffer and did
    // not merely leave it alone.
    CByteArray bytes("left", 4);
    getSettingBytes(QStringLiteral("absentBytes"), bytes);
    EXPECT_EQ(0u, bytes.count);
    EXPECT_EQ(0u, getSettingBytes(CString("absentToo")).count);
    EXPECT_EQ(3, settingsStore().size());

    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    // PeerLines keeps the order of the peer's output, so the lines stand here in order of their
    // hex keys: "absentB" (42) comes before "absentT" (54).
    const std::vector<std::string> expected = {QByteArray("absentBytes").toHex().toStdString() + " none -",
                                               QByteArray("absentToo").toHex().toStdString() + " none -",
                                               QByteArray("neverWritten").toHex().toStdString() + " none -",
                                               "status 0 1"};
    EXPECT_EQ(expected, PeerLines(UserFile("settings/translator.bin")));
}

TEST_F(SettingsTest, KeysAreExactAndValuesReplaced)
{
    setSetting("fontSize", 12);
    // Differs from the first key only in case and must make a second entry, while the next call
    // overwrites 12 with 14. That leaves two entries, not three.
    setSetting("FontSize", "other");
    setSetting("fontSize", 14);
    EXPECT_EQ(14, getSetting("fontSize").toInt());
    EXPECT_EQ(QStringLiteral("other"), getSetting("FontSize").toString());
    EXPECT_EQ(2, settingsStore().size());

    // A leading zero and two bytes above 0x7f would be lost or changed if the value passed through
    // a C string or a text conversion on its way.
    const unsigned char raw[] = {0, 1, 0xff, 0x80};
    setSettingBytes("splitter", CByteArray(raw, 4));
    EXPECT_EQ(QByteArray("\x00\x01\xff\x80", 4), getSetting("splitter").toByteArray());
    EXPECT_TRUE(getSettingBytes(CString("splitter")) == CByteArray(raw, 4));
}

TEST_F(SettingsTest, PeerReadsEveryKindWeSave)
{
    StoreEveryKind();
    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    // Two independent readings meet here: the store in memory turned into lines, and the saved
    // file as python reads it.
    EXPECT_EQ(WithStatus(LinesOf(settingsStore())), PeerLines(UserFile("settings/translator.bin")));

    // The event copy is the same form.
    QByteArray copy;
    ASSERT_TRUE(settingsToByteArray(copy));
    ASSERT_TRUE(WriteBytes(root + "/copy.bin", copy));
    EXPECT_EQ(WithStatus(LinesOf(settingsStore())), PeerLines(root + "/copy.bin"));
}

TEST_F(SettingsTest, LoadsWhatThePeerWrites)
{
    // No save has run yet in this test, so the user folder does not exist. mkdir makes one level
    // at a time, hence two calls before the peer can write.
    ASSERT_EQ(0, mkdir((home + "/lapwright").c_str(), 0700));
    ASSERT_EQ(0, mkdir((home + "/lapwright/settings").c_str(), 0700));
    const std::string path = UserFile("settings/monitor.bin");
    ASSERT_TRUE(PeerWrites(path));
    // Must be gone after the load, which shows that a load replaces the store and does not merge
    // into it.
    setSetting("stale", 1);
    ASSERT_TRUE(loadSettingsFile("settings/monitor.bin"));
    EXPECT_FALSE(settingsStore().contains("stale"));
    EXPECT_EQ(12, settingsStore().size());
    EXPECT_EQ(QString::fromUtf8("Ämmälä – 速い 🏁"), settingsStore().value("trackName").toString());
    EXPECT_EQ(qlonglong(1) << 40, settingsStore().value("big").toLongLong());
    EXPECT_EQ(QByteArray("\x00\x01\xff\x80\x00", 5), settingsStore().value("splitter").toByteArray());
    // Both checks are needed: value() returns an invalid QVariant for a missing key too, so only
    // contains() proves that the entry itself came through.
    EXPECT_TRUE(settingsStore().contains("neverWritten"));
    EXPECT_FALSE(settingsStore().value("neverWritten").isValid());
    EXPECT_EQ(WithStatus(LinesOf(settingsStore())), PeerLines(path));

    QByteArray bytes = ReadBytes(path);
    // Emptied so that the comparison below can pass only on what settingsFromByteArray put there,
    // not on what the file load left.
    settingsStore().clear();
    ASSERT_TRUE(settingsFromByteArray(bytes));
    EXPECT_EQ(WithStatus(LinesOf(settingsStore())), PeerLines(path));
}

TEST_F(SettingsTest, ByteArrayFormIsQtsOwnStreamOfTheHash)
{
    StoreEveryKind();
    QByteArray ours;
    ASSERT_TRUE(settingsToByteArray(ours));
    QByteArray qts;
    {
        QDataStream out(&qts, QIODevice::WriteOnly);
        // The byte form of many Qt types depends on the stream version, and a new stream takes the
        // newest one its Qt knows. Pinning it keeps the expected bytes the same under a later Qt.
        out.setVersion(QDataStream::Qt_4_6);
        out << settingsStore();
    }
    // Raw bytes can be compared because both sides walk the same unchanged hash in one process.
    // Hashes built separately may iterate in another order, so the reload below is compared
    // through the sorted LinesOf.
    EXPECT_EQ(qts, ours);
    EXPECT_EQ(QByteArray("\x00\x00\x00\x0c", 4), ours.left(4)); // the entry count, big-endian

    // A copy of its own, which the clear() on the next line does not touch.
    const CSettingsHash before = settingsStore();
    settingsStore().clear();
    ASSERT_TRUE(settingsFromByteArray(ours));
    EXPECT_EQ(LinesOf(before), LinesOf(settingsStore()));
}

TEST_F(SettingsTest, StartFolderCopyServesUntilTheUserCopyExists)
{
    // The marker tells later which of the two files was loaded: "start" for the copy in the start
    // folder, "user" for the one saved afterwards.
    setSetting("origin", "start");
    ASSERT_EQ(0, mkdir((start + "/settings").c_str(), 0700));
    QByteArray bytes;
    ASSERT_TRUE(settingsToByteArray(bytes));
    ASSERT_TRUE(WriteBytes(start + "/settings/translator.bin", bytes));
    // From here "origin" can only come from a file.
    settingsStore().clear();

    ASSERT_TRUE(loadSettingsFile("settings/translator.bin"));
    EXPECT_EQ(QStringLiteral("start"), getSetting("origin").toString());
    EXPECT_TRUE(Exists(home + "/lapwright/settings")); // the user folder is made on the way

    setSetting("origin", "user");
    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    EXPECT_TRUE(Exists(UserFile("settings/translator.bin")));
    EXPECT_EQ(bytes, ReadBytes(start + "/settings/translator.bin")); // never written
    // Both files exist now, and the user's must win. The store already holds "user", but a load of
    // the start copy would turn it back to "start".
    ASSERT_TRUE(loadSettingsFile("settings/translator.bin"));
    EXPECT_EQ(QStringLiteral("user"), getSetting("origin").toString());
}

TEST_F(SettingsTest, MissingFileLoadsFalseWithAnEmptyStore)
{
    setSetting("stale", 1);
    EXPECT_FALSE(loadSettingsFile("settings/none.bin"));
    // The result is false, yet the old entries are gone: a failed load does not keep the previous
    // store.
    EXPECT_TRUE(settingsStore().isEmpty());
    EXPECT_FALSE(loadSettingsFile(""));
}

TEST_F(SettingsTest, SaveThatCannotWriteIsFalseAndLeavesTheOldFile)
{
    // A regular file where the path needs a folder makes the save fail for every user, root
    // included, which removing write permission would not do.
    ASSERT_TRUE(WriteBytes(root + "/plainfile", "x"));
    CLogCapture log;
    setSetting("a", 1);
    EXPECT_FALSE(saveSettingsFile(QString::fromStdString(root + "/plainfile/sub/settings.bin")));
    // At least one line, not exactly one: the number of messages for a failed save is left open.
    EXPECT_GE(ErrorLines(), 1u);
    EXPECT_EQ(QByteArray("x"), ReadBytes(root + "/plainfile"));
}

TEST_F(SettingsTest, ZeroBytesLoadAsAnEmptyStoreAndAreNotKept)
{
    // Saving first creates the settings folder, since WriteBytes opens the file but makes no
    // folders.
    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    ASSERT_TRUE(WriteBytes(UserFile("settings/translator.bin"), QByteArray()));
    CLogCapture log;
    setSetting("stale", 1);
    EXPECT_TRUE(loadSettingsFile("settings/translator.bin"));
    EXPECT_TRUE(settingsStore().isEmpty());
    // A zero-length file counts as empty, not as damaged, so there is no copy beside it and no
    // error line, unlike the cases of the next test.
    EXPECT_FALSE(Exists(UserFile("settings/translator.bin.damaged")));
    EXPECT_EQ(0u, ErrorLines());
}

// A file that does not parse leaves the store empty and true, and is kept beside, byte for
// byte, so that the next save does not replace the only copy.
TEST_F(SettingsTest, DamagedFilesAreKeptAndLoadEmpty)
{
    StoreEveryKind();
    QByteArray good;
    ASSERT_TRUE(settingsToByteArray(good));
    // A fixed seed gives the same noise on every run, because the standard defines the mt19937
    // sequence exactly.
    std::mt19937 random(41);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // One entry claiming a list of 2^31 values.
    const QByteArray hugeList("\x00\x00\x00\x01\x00\x00\x00\x02\x00\x61\x00\x00\x00\x09\x00\x7f\xff\xff\xff",
                              19);
    // The cuts follow Qt's layout of a hash. 4 bytes keep the count of 12 and no entry; 9 bytes
    // keep the count, the 4-byte length of the first key and half of its first UTF-16 unit; size -
    // 1 drops just the final byte.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"foreign", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16)},
        {"text", QByteArray("locale=fi\nfontSize=12\n")},
        {"cut after the count", good.left(4)},
        {"cut in a key", good.left(9)},
        {"cut in the last value", good.left(good.size() - 1)},
        {"trailing bytes", good + QByteArray("\x00", 1)},
        {"random", noise},
        {"huge count", QByteArray("\xff\xff\xff\xff\x00\x00\x00\x00", 8)},
        {"huge list", hugeList},
        {"odd key length", QByteArray("\x00\x00\x00\x01\x00\x00\x00\x03\x00\x61\x00", 11)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = UserFile("settings/translator.bin");
        // Each round starts from a regular saved file, which is then overwritten in place. The
        // first round also gets its folder this way.
        ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        // Captured anew for each case, so the single error expected below belongs to this load
        // alone.
        CLogCapture log;
        settingsStore().insert("stale", 1);
        EXPECT_TRUE(loadSettingsFile("settings/translator.bin"));
        EXPECT_TRUE(settingsStore().isEmpty());
        // The name is the same in every round, so from the second case on the kept copy must
        // replace the one left by the case before.
        EXPECT_EQ(c.bytes, ReadBytes(path + ".damaged"));
        EXPECT_EQ(1u, ErrorLines());

        // The next save writes a new file and the damaged one stays.
        setSetting("after", 1);
        ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
        EXPECT_EQ(c.bytes, ReadBytes(path + ".damaged"));
        ASSERT_TRUE(loadSettingsFile("settings/translator.bin"));
        EXPECT_EQ(1, getSetting("after").toInt());
        // The next round then saves an empty store and not this round's entry.
        settingsStore().clear();
    }
}

TEST_F(SettingsTest, DamagedStartFolderCopyIsLeftWhereItIs)
{
    ASSERT_EQ(0, mkdir((start + "/settings").c_str(), 0700));
    ASSERT_TRUE(WriteBytes(start + "/settings/translator.bin", "not settings"));
    CLogCapture log;
    EXPECT_TRUE(loadSettingsFile("settings/translator.bin"));
    EXPECT_TRUE(settingsStore().isEmpty());
    EXPECT_EQ(QByteArray("not settings"), ReadBytes(start + "/settings/translator.bin"));
    // Only a damaged file in the user folder is set aside; the start folder gets neither a rename
    // nor a copy, though the error is still logged once.
    EXPECT_FALSE(Exists(start + "/settings/translator.bin.damaged"));
    EXPECT_EQ(1u, ErrorLines());
}

TEST_F(SettingsTest, HugeRandomFileIsSetAsideWithoutReadingIt)
{
    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    const std::string path = UserFile("settings/translator.bin");
    {
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        std::mt19937_64 random(7);
        // 65536 words of 8 bytes are 512 KiB, and 200 such blocks make 104857600 bytes, the 100 <<
        // 20 checked at the end.
        std::vector<unsigned long long> block(1 << 16);
        for (int i = 0; i < 200; ++i) // 100 MiB
        {
            for (unsigned long long& word : block)
                word = random();
            ASSERT_EQ(block.size(), fwrite(block.data(), sizeof(block[0]), block.size(), file));
        }
        // Closing flushes what stdio still buffers; the file must be complete before the load is
        // timed.
        fclose(file);
    }
    CLogCapture log;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(loadSettingsFile("settings/translator.bin"));
    // Milliseconds. The limit on time stands in for a check that the content is not read through.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(settingsStore().isEmpty());
    struct stat kept;
    // Only the size is compared, which spares the test reading 100 MiB back.
    ASSERT_EQ(0, stat((path + ".damaged").c_str(), &kept));
    EXPECT_EQ(100 << 20, kept.st_size);
    EXPECT_EQ(1u, ErrorLines());
}

TEST_F(SettingsTest, RepeatedKeyOfAForeignWriterKeepsTheLast)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        // Written by hand as count, key, value, key, value, because streaming a hash filled with
        // insert() could not give the same key twice.
        out << quint32(2) << QStringLiteral("locale") << QVariant(QStringLiteral("en"))
            << QStringLiteral("locale") << QVariant(QStringLiteral("fi"));
    }
    ASSERT_TRUE(settingsFromByteArray(bytes));
    EXPECT_EQ(1, settingsStore().size());
    EXPECT_EQ(QStringLiteral("fi"), getSetting("locale").toString());
}

TEST_F(SettingsTest, CopyThatDoesNotParseLeavesTheStore)
{
    setSetting("kept", 5);
    CLogCapture log;
    // The result tells whether the store holds entries afterwards, not whether the bytes parsed:
    // true here because "kept" survives, false below for bytes that fail on an empty store and for
    // a valid copy with no entries.
    EXPECT_TRUE(settingsFromByteArray(QByteArray("\x00\x00\x00\x02garbage", 11)));
    EXPECT_EQ(5, getSetting("kept").toInt());
    EXPECT_EQ(1u, ErrorLines());
    settingsStore().clear();
    EXPECT_FALSE(settingsFromByteArray(QByteArray("\x00", 1)));
    EXPECT_TRUE(settingsStore().isEmpty());
    // An empty copy parses and empties the store.
    setSetting("gone", 1);
    // Four zero bytes are a complete hash with a count of 0, so this parses and "gone" is dropped,
    // whereas the single byte above is too short even for the count.
    EXPECT_FALSE(settingsFromByteArray(QByteArray(4, '\0')));
    EXPECT_TRUE(settingsStore().isEmpty());
}

TEST_F(SettingsTest, RandomCopiesNeverCrashOrAllocateWildly)
{
    std::mt19937 random(4101);
    QByteArray good;
    StoreEveryKind();
    ASSERT_TRUE(settingsToByteArray(good));
    for (int round = 0; round < 2000; ++round)
    {
        QByteArray bytes = good;
        // One to four overwrites per round, since random() % 4 gives 0 to 3. The length stays that
        // of the good copy.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] =
                static_cast<char>(random());
        // The result is ignored because either outcome is allowed: a changed byte inside a text,
        // for example, can still parse.
        settingsFromByteArray(bytes);
    }
}

// A child saving in a loop and killed at any moment leaves the old or the new file whole.
TEST_F(SettingsTest, KilledSaverNeverLeavesAPartFile)
{
    const std::string path = UserFile("settings/translator.bin");
    for (int round = 0; round < 6; ++round)
    {
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        // The child gets its own copy of the store but shares the folders on disk, so its saves
        // land in the file the parent loads later.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            for (int i = 0;; ++i)
            {
                setSetting("counter", i);
                // Length and content both follow from the counter: for 3 the payload is 262147
                // bytes of value 3. A file mixed from two saves would break one of the checks
                // below.
                setSetting("payload", QByteArray(256 * 1024 + i, static_cast<char>(i)));
                // The byte goes out only after a save has returned true, so the parent counts
                // finished saves.
                if (saveSettingsFile("settings/translator.bin"))
                    (void)!write(ready[1], "x", 1);
            }
        }
        // With the parent's write end closed, read() returns 0 if the child dies early; left open,
        // it would block forever.
        close(ready[1]);
        char got;
        // Waits for 2 saves in the first round and 7 in the last, so a whole file of this round
        // exists before the kill, which then falls at varying points of a later save.
        for (int saves = 0; saves < 2 + round; ++saves)
            ASSERT_EQ(1, read(ready[0], &got, 1));
        ASSERT_EQ(0, kill(child, SIGKILL));
        int status = 0;
        // Only once the child is reaped is it certain that nothing writes to the file any more.
        ASSERT_EQ(child, waitpid(child, &status, 0));
        close(ready[0]);

        ASSERT_TRUE(loadSettingsFile("settings/translator.bin"));
        const int counter = getSetting("counter").toInt();
        const QByteArray payload = getSetting("payload").toByteArray();
        ASSERT_EQ(256 * 1024 + counter, payload.size()) << "round " << round;
        EXPECT_EQ(payload.count(static_cast<char>(counter)), payload.size());
        EXPECT_FALSE(Exists(path + ".damaged"));
    }
}

namespace
{
// Stands in for the user: each file request is noted in asked, with its kind first, and gets the
// prepared answer at once, so no window opens.
class CFileAnswers : public CDialogHandler
{
public:
    void warning(QWidget*, const QString&, const QString&) override {}
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                         int options) override
    {
        asked = QString("open|%1|%2|%3|%4").arg(caption, folder, filter).arg(options);
        return answer;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                         int options) override
    {
        asked = QString("save|%1|%2|%3|%4").arg(caption, folder, filter).arg(options);
        return answer;
    }
    int exec(QDialog*) override { return 0; }

    QString answer;
    // Holds just the latest request, as each call overwrites it.
    QString asked;
};

struct SDialogCase
{
    const char* name;
    bool save;
    std::string answer; // below the test's root; empty: cancelled
    // 1 for done, 0 for cancelled, -1 for a file that could not be written or read.
    int result;
    std::string written; // below the root, for a save
};
} // namespace

TEST_F(SettingsTest, DialogsAskInTheSettingsFolderAndReportTheOutcome)
{
    ASSERT_TRUE(WriteBytes(root + "/plainfile", "x"));
    // The order matters: "open" reads the /mine.dat that the first case wrote.
    const SDialogCase cases[] = {
        {"save without a dot gets .dat", true, "/mine", 1, "/mine.dat"},
        {"save with a dot is kept", true, "/mine.bin", 1, "/mine.bin"},
        {"save cancelled", true, "", 0, ""},
        {"save unwritable", true, "/plainfile/sub/mine", -1, ""},
        {"open", false, "/mine.dat", 1, ""},
        {"open cancelled", false, "", 0, ""},
        {"open missing", false, "/missing.dat", -1, ""},
    };
    CFileAnswers answers;
    // The handler is a local object, so it has to be unset before the test returns. The loop uses
    // only EXPECT checks for that reason to hold: an ASSERT would return early and skip the reset.
    setDialogHandler(&answers);
    const QString folder = QString::fromStdString(home + "/lapwright/settings/");
    for (const SDialogCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        settingsStore().clear();
        // Saved with the file, so a later load shows which case wrote it.
        setSetting("marker", c.name);
        answers.answer = c.answer.empty() ? QString() : QString::fromStdString(root + c.answer);
        const int result = c.save ? saveSettingsFileDialog() : loadSettingsFileDialog();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(QString("%1|%2|%3|*.dat|%4")
                      .arg(c.save ? "save" : "open", c.save ? "Save file" : "Open file", folder)
                      .arg(int(QFileDialog::DontUseNativeDialog)),
                  answers.asked);
        if (!c.written.empty())
        {
            EXPECT_FALSE(ReadBytes(root + c.written).isEmpty());
        }
        if (!c.save && c.result == 1)
        {
            // The store held the marker "open" just before, so the first case's name can only have
            // come from the file.
            EXPECT_EQ(QStringLiteral("save without a dot gets .dat"), getSetting("marker").toString());
        }
    }
    setDialogHandler(nullptr);
}

// The walk before Qt's reader knows the byte forms of every kind it lets through: each one,
// written by Qt, loads back equal; a kind it does not know (a font) makes the bytes no settings.
TEST_F(SettingsTest, EveryKindTheCheckKnowsLoadsBackEqual)
{
    // 11 bits fill one byte and three bits of a second, so the length is not a whole number of
    // bytes; bit 10 is the very last one.
    QBitArray bits(11);
    bits.setBit(3);
    bits.setBit(10);
    const QVariantMap map{{"a", 1}, {"b", QVariantList{QStringLiteral("x"), QVariant()}}};
    const QVariantHash hash{{"c", QVariantMap{{"d", 2.5}}}};
    // Unsigned values beyond the signed range, containers nested in containers, an invalid value
    // within a list, and null texts and bytes are here for their special forms.
    const QList<QVariant> values = {
        QVariant(uint(4000000000u)),
        QVariant(qulonglong(1) << 63),
        QVariant(QChar(0x20ac)),
        QVariant(map),
        QVariant(hash),
        QVariant(QVariantList{QVariantList{QVariantList{1}}}),
        QVariant(bits),
        QVariant(QDate(2026, 12, 18)),
        QVariant(QTime(13, 14, 15, 16)),
        QVariant(QDateTime(QDate(2026, 12, 18), QTime(1, 2, 3))),
        QVariant(QUrl("https://example.org/a?b=c")),
        QVariant(QLocale(QLocale::Finnish, QLocale::Finland)),
        QVariant(QRect(1, 2, 3, 4)),
        QVariant(QRectF(1.5, 2.5, 3.5, 4.5)),
        QVariant(QSize(5, 6)),
        QVariant(QSizeF(5.5, 6.5)),
        QVariant(QLine(1, 2, 3, 4)),
        QVariant(QLineF(1.5, 2.5, 3.5, 4.5)),
        QVariant(QPoint(7, 8)),
        QVariant(QPointF(7.5, 8.5)),
        QVariant(QColor(10, 20, 30, 40)),
        QVariant(QPolygon(QVector<QPoint>{QPoint(1, 2), QPoint(3, 4)})),
        QVariant(QByteArray()),
        QVariant(QString()),
    };
    CSettingsHash written;
    for (int i = 0; i < values.size(); ++i)
        written.insert(QStringLiteral("kind%1").arg(i), values[i]);
    QByteArray bytes;
    {
        // Qt writes these bytes, not settingsToByteArray, so the reading side is tested by itself.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << written;
    }
    ASSERT_TRUE(settingsFromByteArray(bytes));
    ASSERT_EQ(written.size(), settingsStore().size());
    for (auto it = written.constBegin(); it != written.constEnd(); ++it)
        EXPECT_EQ(it.value(), settingsStore().value(it.key()))
            << it.key().toStdString() << " " << it.value().typeName();

    CSettingsHash font{{"font", QVariant(QFont("Sans", 12))}};
    QByteArray fontBytes;
    {
        QDataStream out(&fontBytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << font;
    }
    CLogCapture log;
    // Emptied first, because the result is false only when the store has no entries after the
    // refused bytes.
    settingsStore().clear();
    EXPECT_FALSE(settingsFromByteArray(fontBytes));
    EXPECT_EQ(1u, ErrorLines());
}
