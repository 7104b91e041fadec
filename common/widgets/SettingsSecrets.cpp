// Secrets in the settings store: kept only in protected form, opened for the caller that needs
// the plain text, left out of the copies that travel with event databases.
#include "common/widgets/Settings.h"

#include "common/base/CLogger.h"
#include "common/crypto/SecretText.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/SettingsStore.h"

#include <vector>

namespace
{
const char* const kDecodersKey = "decoders";

// A protected value of a decoder password carries the name of the key that holds the text,
// not the section's: the decoder list renumbers its sections when one is deleted.
QString decoderSecretName()
{
    return QString::fromLatin1(kDecodersKey);
}

// The text of a value in the store; an invalid value or one without a text form is empty.
QString valueText(const QVariant& value)
{
    if (!value.isValid())
        return QString();
    if (value.type() == QVariant::ByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// The value to keep for a text, in the kind the old value had.
QVariant textValue(const QVariant& old, const QString& text)
{
    if (old.type() == QVariant::ByteArray)
        return QVariant(text.toUtf8());
    return QVariant(text);
}

bool protectText(const QString& name, const QString& plain, QString& out)
{
    CString protectedText;
    if (!ProtectSecret(toCString(name), toCString(plain), protectedText))
    {
        out.clear();
        return false;
    }
    out = toQString(protectedText);
    return true;
}

bool isProtected(const QString& text)
{
    return IsProtectedSecret(toCString(text));
}

// The plain text of a stored secret: protected opens (empty when it does not), plain as it is.
QString openText(const QString& name, const QString& text)
{
    if (!isProtected(text))
        return text;
    CString plain;
    if (!OpenSecret(toCString(name), toCString(text), plain))
        return QString();
    return toQString(plain);
}

// The decoder settings text in the grammar of the configuration parser: blanks, "//" and "/*"
// comments, "..." strings (where only \" is an escape), '...' strings, names and single
// characters. Only the value of a "password" statement directly inside a top-level section
// decoder_<n> is a secret.
enum class ValueKind
{
    DoubleQuoted,
    SingleQuoted,
    Word,
};

struct SPasswordValue
{
    int start;  // of the token, quotes included
    int length; // of the token
    ValueKind kind;
    QString value; // as the parser reads it
};

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('~');
}
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('~');
}

bool isDecoderSection(const QString& name)
{
    static const QString prefix = QStringLiteral("decoder_");
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return false;
    for (int i = prefix.size(); i < name.size(); ++i)
    {
        if (name[i] < QLatin1Char('0') || name[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A name or number as the parser reads it ("0x1F" is 31, "007" is 7).
QString wordValue(const QString& word)
{
    CConfig config;
    if (!config.LoadAscii(toCString(QStringLiteral("password=") + word + QLatin1Char(';'))))
        return word;
    const CElementNode* root = config.GetRoot();
    if (!root || !root->op || !root->op->content)
        return word;
    return toQString(root->op->content->toString(false));
}

std::vector<SPasswordValue> findPasswords(const QString& text)
{
    std::vector<SPasswordValue> found;
    enum Statement
    {
        Idle,
        SawPassword,
        SawOperator,
    };
    Statement statement = Idle;
    int depth = 0;
    bool inDecoder = false;
    QString topName; // the name just read at the top level, which a "{" makes a section
    const int n = text.size();
    int i = 0;
    while (i < n)
    {
        const QChar c = text[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
        {
            ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('/'))
        {
            i += 2;
            while (i < n && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*'))
        {
            const int end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        const int start = i;
        const Statement before = statement;
        const bool inBlock = inDecoder && depth == 1;
        statement = Idle;
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
        {
            QString value;
            bool closed = false;
            ++i;
            while (i < n)
            {
                const QChar s = text[i];
                if (s == c)
                {
                    ++i;
                    closed = true;
                    break;
                }
                if (c == QLatin1Char('"') && s == QLatin1Char('\\') && i + 1 < n &&
                    text[i + 1] == QLatin1Char('"'))
                {
                    value += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                value += s;
                ++i;
            }
            topName.clear();
            // An unterminated string is left as it is.
            if (inBlock && before == SawOperator && closed)
                found.push_back({start, i - start,
                                 c == QLatin1Char('"') ? ValueKind::DoubleQuoted : ValueKind::SingleQuoted,
                                 value});
            continue;
        }
        if (isNameChar(c))
        {
            while (i < n && isNameChar(text[i]))
                ++i;
            const QString word = text.mid(start, i - start);
            if (inBlock && before == SawOperator)
                found.push_back({start, i - start, ValueKind::Word, wordValue(word)});
            else if (inBlock && isNameStart(c) && word == QLatin1String("password"))
                statement = SawPassword;
            topName = depth == 0 ? word : QString();
            continue;
        }
        ++i;
        // "password =" or "password :", not "==".
        if (before == SawPassword && (c == QLatin1Char('=') || c == QLatin1Char(':')) &&
            !(i < n && text[i] == QLatin1Char('=')))
            statement = SawOperator;
        if (c == QLatin1Char('{'))
        {
            if (depth == 0)
                inDecoder = isDecoderSection(topName);
            ++depth;
        }
        else if (c == QLatin1Char('}') && depth > 0)
        {
            if (--depth == 0)
                inDecoder = false;
        }
        topName.clear();
    }
    return found;
}

// The token the parser reads back as the value, in the preferred kind where the value allows
// it: a "..." string cannot end in a backslash, a '...' string cannot hold a quote.
QString quoted(const QString& value, ValueKind preferred)
{
    const bool doubleFits = !value.endsWith(QLatin1Char('\\'));
    const bool singleFits = !value.contains(QLatin1Char('\''));
    if ((preferred == ValueKind::SingleQuoted && singleFits) || (!doubleFits && singleFits))
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

bool protectDecoderPasswords(const QString& text, QString& out)
{
    out.clear();
    QString result;
    int done = 0;
    for (const SPasswordValue& password : findPasswords(text))
    {
        if (password.value.isEmpty() || isProtected(password.value))
            continue;
        QString protectedText;
        if (!protectText(decoderSecretName(), password.value, protectedText))
            return false;
        result += text.midRef(done, password.start - done);
        result += quoted(protectedText, password.kind == ValueKind::SingleQuoted ? ValueKind::SingleQuoted
                                                                                 : ValueKind::DoubleQuoted);
        done = password.start + password.length;
    }
    if (done == 0)
    {
        out = text;
        return true;
    }
    result += text.midRef(done);
    out = result;
    return true;
}

QString openDecoderPasswords(const QString& text)
{
    QString result;
    int done = 0;
    for (const SPasswordValue& password : findPasswords(text))
    {
        if (!isProtected(password.value))
            continue;
        result += text.midRef(done, password.start - done);
        result += quoted(openText(decoderSecretName(), password.value), password.kind);
        done = password.start + password.length;
    }
    if (done == 0)
        return text;
    result += text.midRef(done);
    return result;
}

const QStringList& secretSettingKeys()
{
    static const QStringList keys = {
        QStringLiteral("authenticationServerPassword"),
        QStringLiteral("scoritKey"),
        QStringLiteral("mylapsPassword"),
        QStringLiteral("remoteControlKey"),
        QStringLiteral("registryDefaultPassword"),
        QString::fromLatin1(kDecodersKey),
    };
    return keys;
}

bool isSecretSettingKey(const QString& key)
{
    return key != QLatin1String(kDecodersKey) && secretSettingKeys().contains(key);
}

// Only the few secret keys are looked at, through constFind, so a hash shared with the store is
// copied only when a value changes.
bool protectPlainSecrets(CSettingsHash& settings, SecretPass pass)
{
    bool all = true;
    for (const QString& key : secretSettingKeys())
    {
        const CSettingsHash::const_iterator found = settings.constFind(key);
        if (found == settings.constEnd())
            continue;
        const QVariant old = found.value();
        const QString text = valueText(old);
        if (key == QLatin1String(kDecodersKey))
        {
            QString result;
            if (pass == SecretPass::ProtectOrKeep)
            {
                if (!protectDecoderPasswords(text, result))
                {
                    all = false;
                    result = text;
                }
            }
            else
            {
                // Kept without the passwords still plain: the rest of the decoder list is worth
                // more than losing it all.
                result = text;
                const std::vector<SPasswordValue> passwords = findPasswords(text);
                for (auto p = passwords.rbegin(); p != passwords.rend(); ++p)
                {
                    if (!p->value.isEmpty() && !isProtected(p->value))
                        result.replace(p->start, p->length, quoted(QString(), p->kind));
                }
                if (result != text)
                {
                    all = false;
                    LogGlobalError(CString("A decoder password in '%' is left out: it could not be protected")
                                       .Arg(CString(kDecodersKey)));
                }
            }
            if (result != text)
                settings.insert(key, textValue(old, result));
            continue;
        }
        if (text.isEmpty() || isProtected(text))
            continue;
        if (pass == SecretPass::DropPlain)
        {
            all = false;
            LogGlobalError(
                CString("The setting '%' is left out: it could not be protected").Arg(toCString(key)));
            settings.remove(key);
            continue;
        }
        QString protectedText;
        if (protectText(key, text, protectedText))
            settings.insert(key, QVariant(protectedText));
        else
            all = false;
    }
    return all;
}

QString getSecretSetting(const QString& key)
{
    const QString text = valueText(getSetting(key));
    if (key == QLatin1String(kDecodersKey))
        return openDecoderPasswords(text);
    return openText(key, text);
}

bool setSecretSetting(const QString& key, const QString& value)
{
    CSettingsHash& store = settingsStore();
    if (key == QLatin1String(kDecodersKey))
    {
        QString protectedText;
        if (!protectDecoderPasswords(value, protectedText))
            return false;
        store.insert(key, textValue(store.value(key), protectedText));
        return true;
    }
    // An empty text holds no secret and needs no key.
    if (value.isEmpty())
    {
        store.insert(key, QVariant(QString()));
        return true;
    }
    QString protectedText;
    if (!protectText(key, value, protectedText))
        return false;
    store.insert(key, QVariant(protectedText));
    return true;
}
