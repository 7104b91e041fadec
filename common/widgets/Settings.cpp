#include "common/widgets/Settings.h"

#include "common/widgets/QtConvert.h"
#include "common/widgets/SettingsStore.h"

#include <QHash>

QHash<QString, QVariant>& settingsStore()
{
    static QHash<QString, QVariant> store;
    return store;
}

QVariant getSetting(const QString& key)
{
    QHash<QString, QVariant>& store = settingsStore();
    QHash<QString, QVariant>::iterator it = store.find(key);
    if (it == store.end())
        it = store.insert(key, QVariant());
    return it.value();
}

void setSetting(const QString& key, const QVariant& value)
{
    settingsStore().insert(key, value);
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
