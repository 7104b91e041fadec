#include "common/widgets/Settings.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/SettingsStore.h"

#include <QDataStream>
#include <QFile>
#include <QFileDialog>
#include <QtEndian>

#include <iterator>

namespace
{
// Far above any settings file the programs write (thousands of keys, dozens of header states),
// low enough that a stray file is never read into memory whole.
const qint64 kMaxSettingsFileSize = 32 * 1024 * 1024;
// Values nested deeper than this (lists in lists) are no settings.
const int kMaxNesting = 32;

// Walks the data-stream form of a QHash<QString, QVariant> at version 12 without building
// anything, so that Qt's reader is only given bytes whose every count fits in what is left:
// Qt reserves room for a list by the count it reads. Knows the value kinds a settings file
// holds; any other kind makes the bytes no settings.
class CSettingsCheck
{
public:
    CSettingsCheck(const QByteArray& bytes)
        : m_pos(reinterpret_cast<const unsigned char*>(bytes.constData())), m_end(m_pos + bytes.size()),
          m_depth(0)
    {
    }

    // True when the bytes are exactly one such hash.
    bool Check(QString& problem)
    {
        if (!Map())
        {
            problem = m_problem.isEmpty() ? QStringLiteral("the data ends too early") : m_problem;
            return false;
        }
        if (m_pos != m_end)
        {
            problem = QStringLiteral("bytes follow the settings");
            return false;
        }
        return true;
    }

private:
    quint64 Left() const { return static_cast<quint64>(m_end - m_pos); }

    bool Skip(quint64 n)
    {
        if (Left() < n)
            return false;
        m_pos += n;
        return true;
    }

    bool Word(quint32& value)
    {
        if (Left() < 4)
            return false;
        value = qFromBigEndian<quint32>(m_pos);
        m_pos += 4;
        return true;
    }

    // A count of items that take at least itemSize bytes each.
    bool Count(quint32& n, quint64 itemSize)
    {
        if (!Word(n))
            return false;
        if (n > Left() / itemSize)
        {
            m_problem = QStringLiteral("a count of %1 exceeds the data").arg(n);
            return false;
        }
        return true;
    }

    bool String()
    {
        quint32 length;
        if (!Word(length))
            return false;
        if (length == 0xffffffffu)
            return true; // a null text
        if (length & 1)
        {
            m_problem = QStringLiteral("a text of an odd byte length");
            return false;
        }
        return Skip(length);
    }

    bool Bytes()
    {
        quint32 length;
        if (!Word(length))
            return false;
        return length == 0xffffffffu || Skip(length);
    }

    bool Nested(bool (CSettingsCheck::*walk)())
    {
        if (++m_depth > kMaxNesting)
        {
            m_problem = QStringLiteral("values nested too deep");
            return false;
        }
        const bool ok = (this->*walk)();
        --m_depth;
        return ok;
    }

    // Entries of a key and a value: 4 bytes of key and 6 of the smallest value at least.
    bool Map()
    {
        quint32 n;
        if (!Count(n, 10))
            return false;
        for (quint32 i = 0; i < n; ++i)
        {
            if (!String() || !Variant())
                return false;
        }
        return true;
    }

    bool List()
    {
        quint32 n;
        if (!Count(n, 6))
            return false;
        for (quint32 i = 0; i < n; ++i)
        {
            if (!Variant())
                return false;
        }
        return true;
    }

    bool StringList()
    {
        quint32 n;
        if (!Count(n, 4))
            return false;
        for (quint32 i = 0; i < n; ++i)
        {
            if (!String())
                return false;
        }
        return true;
    }

    // The type number as version 12 writes it (Qt 4's numbering), the null flag, the value.
    bool Variant()
    {
        quint32 type;
        if (!Word(type) || !Skip(1))
            return false;
        switch (type)
        {
        case 0: // invalid: followed by an empty text
            return String();
        case 1: // bool
            return Skip(1);
        case 2:  // int
        case 3:  // uint
        case 14: // date
        case 15: // time
            return Skip(4);
        case 4:  // qlonglong
        case 5:  // qulonglong
        case 6:  // double
        case 21: // size
        case 25: // point
            return Skip(8);
        case 7: // char
            return Skip(2);
        case 8:  // map
        case 28: // hash
            return Nested(&CSettingsCheck::Map);
        case 9: // list
            return Nested(&CSettingsCheck::List);
        case 10: // string
        case 18: // locale
            return String();
        case 11: // string list
            return StringList();
        case 12: // byte array
        case 17: // url
            return Bytes();
        case 13: // bit array
        {
            quint32 bits;
            return Word(bits) && Skip((static_cast<quint64>(bits) + 7) / 8);
        }
        case 16: // date and time: date, time, local or UTC byte
            return Skip(9);
        case 19: // rect
        case 22: // size f
        case 23: // line
        case 26: // point f
            return Skip(16);
        case 20: // rect f
        case 24: // line f
            return Skip(32);
        case 67: // colour: model, alpha, red, green, blue, pad
            return Skip(11);
        case 71: // polygon
        {
            quint32 n;
            return Count(n, 8) && Skip(static_cast<quint64>(n) * 8);
        }
        default:
            m_problem = QStringLiteral("a value of type %1").arg(type);
            return false;
        }
    }

    const unsigned char* m_pos;
    const unsigned char* m_end;
    int m_depth;
    QString m_problem;
};

// Qt's reader keeps every entry of a key that a foreign file repeats; the store keeps the last.
void dropRepeatedKeys(CSettingsHash& settings)
{
    // The entries of one key lie next to each other, the last inserted first.
    bool repeated = false;
    for (CSettingsHash::const_iterator it = settings.constBegin(); it != settings.constEnd() && !repeated;)
    {
        const CSettingsHash::const_iterator next = std::next(it);
        repeated = next != settings.constEnd() && next.key() == it.key();
        it = next;
    }
    if (!repeated)
        return;
    CSettingsHash unique;
    for (CSettingsHash::const_iterator it = settings.constBegin(); it != settings.constEnd(); ++it)
    {
        if (!unique.contains(it.key()))
            unique.insert(it.key(), it.value());
    }
    settings.swap(unique);
}

bool parseSettings(const QByteArray& bytes, CSettingsHash& out, QString& problem)
{
    out.clear();
    CSettingsCheck check(bytes);
    if (!check.Check(problem))
        return false;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    in >> out;
    if (in.status() != QDataStream::Ok || !in.atEnd())
    {
        out.clear();
        problem = QStringLiteral("Qt's reader refused it");
        return false;
    }
    dropRepeatedKeys(out);
    return true;
}

QByteArray writeSettings(const CSettingsHash& settings)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << settings;
    return bytes;
}

// A damaged copy in the user folder is moved aside before the next save replaces it; one in
// the start folder is never written, so it stays where it is.
void keepDamaged(const QString& path, bool userCopy, const QString& problem)
{
    const CString name = toCString(path);
    if (!userCopy)
    {
        LogGlobalError(CString("The settings file '%' does not parse (%); it is left as it is")
                           .Arg(name)
                           .Arg(toCString(problem)));
        return;
    }
    const CString kept = name + CString(".damaged");
    if (!RenameFile(name, kept))
    {
        LogGlobalError(CString("The settings file '%' does not parse (%) and could not be kept as '%'")
                           .Arg(name)
                           .Arg(toCString(problem))
                           .Arg(kept));
        return;
    }
    LogGlobalError(CString("The settings file '%' does not parse (%); kept as '%'")
                       .Arg(name)
                       .Arg(toCString(problem))
                       .Arg(kept));
}
} // namespace

CSettingsHash& settingsStore()
{
    static CSettingsHash store;
    return store;
}

QVariant getSetting(const QString& key)
{
    CSettingsHash& store = settingsStore();
    CSettingsHash::iterator it = store.find(key);
    if (it == store.end())
        it = store.insert(key, QVariant());
    return it.value();
}

void setSetting(const QString& key, const QVariant& value)
{
    settingsStore().insert(key, value);
}

bool hasSetting(const QString& key)
{
    return settingsStore().contains(key);
}

void setSettingBytes(const QString& key, const CByteArray& bytes)
{
    setSetting(key, toQByteArray(bytes));
}

void getSettingBytes(const QString& key, CByteArray& out)
{
    out = toCByteArray(getSetting(key).toByteArray());
}

CByteArray getSettingBytes(const CString& key)
{
    CByteArray out;
    getSettingBytes(toQString(key), out);
    return out;
}

bool settingsToByteArray(QByteArray& bytes)
{
    CSettingsHash& store = settingsStore();
    protectPlainSecrets(store, SecretPass::ProtectOrKeep);
    CSettingsHash copy = store;
    for (const QString& key : secretSettingKeys())
    {
        if (isSecretSettingKey(key) && copy.contains(key))
            copy.remove(key);
    }
    protectPlainSecrets(copy, SecretPass::DropPlain);
    bytes = writeSettings(copy);
    return !bytes.isEmpty();
}

bool settingsFromByteArray(const QByteArray& bytes)
{
    CSettingsHash& store = settingsStore();
    CSettingsHash parsed;
    QString problem;
    if (!parseSettings(bytes, parsed, problem))
    {
        LogGlobalError(CString("The settings copy does not parse (%); the settings stay as they were")
                           .Arg(toCString(problem)));
        return !store.isEmpty();
    }
    // This computer's secrets stay; a copy from elsewhere brings none.
    for (const QString& key : secretSettingKeys())
    {
        if (!isSecretSettingKey(key))
            continue;
        parsed.remove(key);
        const CSettingsHash::const_iterator mine = store.constFind(key);
        if (mine != store.constEnd())
            parsed.insert(key, mine.value());
    }
    store.swap(parsed);
    return !store.isEmpty();
}

bool loadSettingsFile(const QString& path)
{
    CSettingsHash& store = settingsStore();
    store.clear();
    QString full = userFolderPath(path);
    bool userCopy = true;
    if (!fileExists(full))
    {
        full = CAppFolders::startFolder() + QLatin1Char('/') + path;
        userCopy = false;
    }
    QFile file(full);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file is an empty store and nothing worth keeping.
    const qint64 size = file.size();
    if (size == 0)
        return true;
    QString problem;
    CSettingsHash parsed;
    if (size > kMaxSettingsFileSize)
        problem = QStringLiteral("%1 bytes is too large").arg(size);
    else
    {
        const QByteArray bytes = file.readAll();
        if (bytes.size() != size)
            problem = QStringLiteral("it could not be read");
        else
            parseSettings(bytes, parsed, problem);
    }
    file.close();
    if (!problem.isEmpty())
    {
        keepDamaged(full, userCopy, problem);
        return true;
    }
    store.swap(parsed);
    return true;
}

bool saveSettingsFile(const QString& path)
{
    CSettingsHash& store = settingsStore();
    protectPlainSecrets(store, SecretPass::ProtectOrKeep);
    CSettingsHash copy = store;
    protectPlainSecrets(copy, SecretPass::DropPlain);
    const QString full = userFolderPath(path);
    if (!SaveFile(toCString(full), toCByteArray(writeSettings(copy))))
    {
        LogGlobalError(CString("Failed to save the settings to '%'").Arg(toCString(full)));
        return false;
    }
    return true;
}

int loadSettingsFileDialog()
{
    const QString name =
        getOpenFileName(nullptr, QStringLiteral("Open file"), userFolderPath(QStringLiteral("settings/")),
                        QStringLiteral("*.dat"), QFileDialog::DontUseNativeDialog);
    if (name.isEmpty())
        return 0;
    return loadSettingsFile(name) ? 1 : -1;
}

int saveSettingsFileDialog()
{
    QString name =
        getSaveFileName(nullptr, QStringLiteral("Save file"), userFolderPath(QStringLiteral("settings/")),
                        QStringLiteral("*.dat"), QFileDialog::DontUseNativeDialog);
    if (name.isEmpty())
        return 0;
    if (!name.contains(QLatin1Char('.')))
        name += QLatin1String(".dat");
    return saveSettingsFile(name) ? 1 : -1;
}
