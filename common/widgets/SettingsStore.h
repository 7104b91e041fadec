#pragma once
// The map behind the settings store and what its two source files share: the plain store and
// its files in Settings.cpp, the secrets in SettingsSecrets.cpp. Tests use it to see a value
// exactly as it is kept. GUI thread only.

#include <QHash>
#include <QString>
#include <QVariant>

typedef QHash<QString, QVariant> CSettingsHash;

CSettingsHash& settingsStore();

// A key of secretSettingKeys() other than "decoders", whose secrets lie inside its text.
bool isSecretSettingKey(const QString& key);

enum class SecretPass
{
    // Every secret still plain (from an older file) gets its protected form; one that cannot be
    // protected (no usable key) stays as it is, with an error line.
    ProtectOrKeep,
    // Every secret still plain is left out (a decoder password emptied), with an error line: the
    // hash then holds no secret in clear.
    DropPlain,
};
// The secret keys and the passwords of the "decoders" text. False when one was left plain or
// dropped.
bool protectPlainSecrets(CSettingsHash& settings, SecretPass pass);

// The "decoders" text with each password of the decoder sections protected, or opened, in
// place; the rest of the text byte for byte. Protecting is false, with out empty and an error
// line, when a password cannot be protected. Opening gives a password that does not open as an
// empty text (one error line for it).
bool protectDecoderPasswords(const QString& text, QString& out);
QString openDecoderPasswords(const QString& text);
