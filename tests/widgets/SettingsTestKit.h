/*
 * Gives each test its own folder tree under /tmp and turns settings into lines of hex key, kind
 * and value, so that two readings of the same data compare as plain vectors. LinesOf makes the
 * lines from a hash through PeerForm; PeerLines runs the python script on a file and splits its
 * output. The environment, the app folders, the store and the secret key belong to the whole
 * process, so CSettingsWorld resets them around every test and tests must not overlap within one
 * process.
 */
#pragma once
// The settings tests' world: a fresh home, configuration and start folder per test, the store
// emptied, the secret key forgotten; and the store, files and the python3 peer's reading of a
// file as comparable lines.

#include "common/crypto/SecretText.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/widgets/QtApp.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline QByteArray ReadBytes(const std::string& path)
{
    // A file that cannot be opened gives the same empty result as an empty one; Exists tells them
    // apart.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline bool WriteBytes(const std::string& path, const QByteArray& bytes)
{
    // Opening truncates an existing file but creates no missing folder, in which case the result
    // is false.
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// One value as the peer prints it: kind and value, texts as UTF-8 hex, doubles as their bits.
inline std::string PeerForm(const QVariant& value)
{
    // The dash keeps a third field in the line when the value is empty.
    auto hex = [](const QByteArray& bytes)
    { return bytes.isEmpty() ? std::string("-") : bytes.toHex().toStdString(); };
    switch (value.type())
    {
    case QVariant::Invalid:
        return "none -";
    case QVariant::Bool:
        return std::string("bool ") + (value.toBool() ? "1" : "0");
    case QVariant::Int:
    // Widths are not told apart, but unsigned values need their own branch: 2^63 would turn
    // negative through toLongLong.
    case QVariant::LongLong:
        return "int " + std::to_string(value.toLongLong());
    case QVariant::UInt:
    case QVariant::ULongLong:
        return "int " + std::to_string(value.toULongLong());
    case QVariant::Double:
    {
        unsigned char bits[8];
        // Comparing the bits avoids decimal rounding: 0.1 becomes 3fb999999999999a.
        qToBigEndian(value.toDouble(), bits);
        return "float " + QByteArray(reinterpret_cast<const char*>(bits), 8).toHex().toStdString();
    }
    case QVariant::String:
        return "str " + hex(value.toString().toUtf8());
    case QVariant::ByteArray:
        return "bytes " + hex(value.toByteArray());
    case QVariant::List:
    case QVariant::StringList:
    {
        std::string items;
        for (const QVariant& item : value.toList())
            items += (items.empty() ? "" : ",") + item.toString().toUtf8().toHex().toStdString();
        return "list " + (items.empty() ? std::string("-") : items);
    }
    default:
        return std::string("other ") + value.typeName();
    }
}

inline std::vector<std::string> LinesOf(const CSettingsHash& settings)
{
    std::vector<std::string> lines;
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        lines.push_back(it.key().toUtf8().toHex().toStdString() + " " + PeerForm(it.value()));
    // Hash order is unspecified, so sorting makes lines comparable. fontSize 12 reads
    // "666f6e7453697a65 int 12".
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline std::string PeerScript()
{
    return std::string(LW_TEST_DATA_DIR) + "/settings_peer.py";
}

// The peer's reading of a file: its entry lines, then "status <Qt status> <at end>".
inline std::vector<std::string> PeerLines(const std::string& path)
{
    const std::string out = CommandOutput("/usr/bin/python3 '" + PeerScript() + "' read '" + path + "'");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size())
    {
        const size_t end = out.find('\n', start);
        // "a\nb\n" and "a\nb" both give two lines.
        lines.push_back(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

inline bool PeerWrites(const std::string& path)
{
    // A missing interpreter or a failing script also ends in a nonzero status, hence false.
    return system(("/usr/bin/python3 '" + PeerScript() + "' write '" + path + "'").c_str()) == 0;
}

inline bool Contains(const QByteArray& haystack, const QString& text)
{
    // QDataStream stores QString as big-endian UTF-16 by default, so "A" is sought as 00 41
    // besides its UTF-8 form.
    QByteArray utf16;
    for (QChar c : text)
    {
        utf16.append(static_cast<char>(c.unicode() >> 8));
        utf16.append(static_cast<char>(c.unicode() & 0xff));
    }
    return haystack.contains(text.toUtf8()) || haystack.contains(utf16);
}

class CSettingsWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/lw_settings_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        home = root + "/home";
        config = root + "/config";
        start = root + "/start";
        for (const std::string& folder : {home, config, start})
            ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        // Set before SetAppFolders, so folder lookups start from the test's home and not the real
        // one.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        SetAppFolders(CString(start.c_str()), CString("lapwright/"));
        ForgetSecretKey();
        settingsStore().clear();
    }

    void TearDown() override
    {
        settingsStore().clear();
        ForgetSecretKey();
        RemoveTree(root);
    }

    // Builds the path only; the folder appears with the first save or load, or the test makes it.
    std::string UserFile(const std::string& name) const { return home + "/lapwright/" + name; }

    std::string root, home, config, start;
};
