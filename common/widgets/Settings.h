#pragma once
// The process-wide settings store: text keys (exact) to Qt values, saved and loaded whole in
// Qt's data-stream form of a QHash<QString, QVariant> at version 12. Secrets are kept in it
// only in protected form. Belongs to the GUI thread.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

// A copy of the value; an absent key is inserted with an invalid value, which is returned.
QVariant getSetting(const QString& key);
void setSetting(const QString& key, const QVariant& value);
// Whether the key is in the store; unlike getSetting, an absent key stays absent.
bool hasSetting(const QString& key);
void setSettingBytes(const QString& key, const CByteArray& bytes);
void getSettingBytes(const QString& key, CByteArray& out);
CByteArray getSettingBytes(const CString& key);

// The store in the settings file format, without the secret keys (event databases carry it).
bool settingsToByteArray(QByteArray& bytes);
// Replaces the store when the bytes parse, keeping this computer's secrets.
bool settingsFromByteArray(const QByteArray& bytes);
bool loadSettingsFile(const QString& path);
bool saveSettingsFile(const QString& path);
// 1 done, -1 failed to open, 0 cancelled.
int loadSettingsFileDialog();
int saveSettingsFileDialog();

// The keys whose values are secrets; "decoders" holds secrets inside its text.
const QStringList& secretSettingKeys();
// The plain text of a secret: a protected value opened, a plain one (an older file) as it is, a
// value that does not open empty (one error line naming the key).
QString getSecretSetting(const QString& key);
// Stores the protected form; false, with an error line and nothing stored, without a usable key.
bool setSecretSetting(const QString& key, const QString& value);
