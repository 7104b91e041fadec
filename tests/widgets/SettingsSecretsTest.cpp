/*
 * Drives the settings store's handling of secrets: setSecretSetting puts a value in, the store
 * holds it as text starting with lwsec1:, and getSecretSetting opens it again. The tests compare
 * that raw text with the opened one and search saved files and event copies for the clear words.
 * The decoder setting is one text with several passwords in it, so the configuration parser picks
 * the protected values out. Tests that need an unusable key plant a short key file before any
 * secret is stored, then call ForgetSecretKey.
 */
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "common/widgets/QtConvert.h"
#include "tests/base/LogCapture.h"
#include "tests/widgets/SettingsTestKit.h"

#include <QDataStream>

#include <sys/stat.h>

namespace
{
// The key file path is shared by the tests that plant a bad key there and the one that hands the
// key to the Python peer.
class SettingsSecretsTest : public CSettingsWorld
{
protected:
    std::string KeyFile() const { return config + "/lapwright/secret.key"; }
};

// Settings that are secret as a whole. The decoders setting is kept apart because only the
// passwords inside its text are protected.
const char* const kTopSecrets[] = {"authenticationServerPassword", "scoritKey", "mylapsPassword",
                                   "remoteControlKey", "registryDefaultPassword"};

QString SecretOf(const char* key)
{
    // Each key gets its own text, so values mixed up between keys would show: scoritKey gives
    // s3cr€t-of-scoritKey. The euro sign takes the value beyond ASCII.
    return QString::fromUtf8("s3cr€t-of-%1").arg(key);
}

// Two decoders in the form the decoder list writes, with passwords that must never lie in clear.
const char* const kDecoders =
    "decoder_0{type=13,location=7,timeline=0,username=\"admin\",password=\"first-pässword\",address=\"10.0.0."
    "9\","
    "port=0}decoder_1{type=24,location=7,timeline=1,username=\"\",password=\"second-password\",address=\"\"}";

// Lines is static, so no capture object is passed; the tests make their CLogCapture before the
// call whose errors they look at.
std::vector<std::string> ErrorLinesOf()
{
    std::vector<std::string> errors;
    for (const std::string& line : CLogCapture::Lines())
    {
        if (line.find("ERROR") != std::string::npos)
            errors.push_back(line);
    }
    return errors;
}

// The text as it lies in the store, not opened, which is how the tests see the lwsec1: prefix or a
// value left plain.
QString Stored(const char* key)
{
    return settingsStore().value(key).toString();
}

// The password values of the decoder sections as the configuration parser reads the text.
std::vector<std::string> ParsedPasswords(const QString& text)
{
    std::vector<std::string> passwords;
    CConfig config;
    // A text that fails to parse gives one marker entry instead of an empty list, because a loop
    // checking each password for its prefix would pass over an empty list without failing.
    if (!config.LoadAscii(toCString(text)))
        return {"does not parse"};
    // Section names are not looked at, so a password directly inside decoder or decoder_x is
    // listed like one inside decoder_0.
    for (CElementNode* section = config.GetRoot(); section; section = section->next)
    {
        // Only the section's direct children are visited; a password inside a nested block is not
        // listed.
        for (CElementNode* node = section->content; node; node = node->next)
        {
            // The value hangs below the operator node. Both pointers are tested first, since a
            // node without an operator or a value has nothing to read.
            if (node->toString(false) == CString("password") && node->op && node->op->content)
                passwords.push_back(node->op->content->toString(false).c_str());
        }
    }
    return passwords;
}
} // namespace

TEST_F(SettingsSecretsTest, NoFileOrCopyHoldsASecretInClear)
{
    for (const char* key : kTopSecrets)
        ASSERT_TRUE(setSecretSetting(key, SecretOf(key)));
    ASSERT_TRUE(setSecretSetting("decoders", kDecoders));
    setSetting("locale", "fi");
    for (const char* key : kTopSecrets)
    {
        EXPECT_TRUE(Stored(key).startsWith("lwsec1:")) << key;
        EXPECT_EQ(SecretOf(key), getSecretSetting(key));
    }
    EXPECT_EQ(QString(kDecoders), getSecretSetting("decoders"));

    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    QByteArray copy;
    ASSERT_TRUE(settingsToByteArray(copy));
    const QByteArray file = ReadBytes(UserFile("settings/translator.bin"));
    for (const QByteArray& bytes : {file, copy})
    {
        for (const char* key : kTopSecrets)
            EXPECT_FALSE(Contains(bytes, SecretOf(key))) << key;
        EXPECT_FALSE(Contains(bytes, QString::fromUtf8("first-pässword")));
        EXPECT_FALSE(Contains(bytes, "second-password"));
        // This also shows that the search finds text which is there, so the missing passwords
        // above mean something.
        EXPECT_TRUE(Contains(bytes, "admin")); // the rest of the decoder text is there
    }
    // The file keeps them protected; the event copy leaves them out.
    settingsStore().clear();
    // The store was emptied first, so what is read now can only have come from the file.
    ASSERT_TRUE(loadSettingsFile("settings/translator.bin"));
    for (const char* key : kTopSecrets)
        EXPECT_EQ(SecretOf(key), getSecretSetting(key));
    settingsStore().clear();
    ASSERT_TRUE(settingsFromByteArray(copy));
    for (const char* key : kTopSecrets)
        EXPECT_FALSE(settingsStore().contains(key)) << key;
    // The event copy does carry the decoder text, with its passwords protected, and they open
    // again here.
    EXPECT_EQ(QString(kDecoders), getSecretSetting("decoders"));
}

TEST_F(SettingsSecretsTest, PlainSecretOfAnOlderFileIsTakenAndProtectedByTheNextSave)
{
    // Plain setSetting stores the text without protecting it, which puts the store in the state an
    // older file would leave.
    setSetting("scoritKey", "older-plain-key");
    setSetting("decoders", "decoder_0{password=\"older-decoder-pw\"}");
    EXPECT_EQ(QStringLiteral("older-plain-key"), getSecretSetting("scoritKey"));
    EXPECT_EQ(QStringLiteral("decoder_0{password=\"older-decoder-pw\"}"), getSecretSetting("decoders"));

    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    const QByteArray file = ReadBytes(UserFile("settings/translator.bin"));
    EXPECT_FALSE(Contains(file, "older-plain-key"));
    EXPECT_FALSE(Contains(file, "older-decoder-pw"));
    // The save protects the value in the store too, not just in the file; before it, the store
    // held the plain text.
    EXPECT_TRUE(Stored("scoritKey").startsWith("lwsec1:"));
    EXPECT_EQ(QStringLiteral("older-plain-key"), getSecretSetting("scoritKey"));
    EXPECT_EQ(QStringLiteral("decoder_0{password=\"older-decoder-pw\"}"), getSecretSetting("decoders"));
}

TEST_F(SettingsSecretsTest, ValueThatDoesNotOpenReadsEmptyWithOneErrorLineNamingTheKey)
{
    ASSERT_TRUE(setSecretSetting("mylapsPassword", "the-real-one"));
    QString damaged = Stored("mylapsPassword");
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    // A good value, but made under the name mylapsPassword, and the name takes part in the
    // encryption, so it must not open under scoritKey. It is read before the loop, whose first
    // case overwrites mylapsPassword.
    const QString copiedFrom = Stored("mylapsPassword");
    const struct
    {
        const char* name;
        const char* key;
        QString value;
    } cases[] = {
        {"damaged", "mylapsPassword", damaged},
        {"copied under another key", "scoritKey", copiedFrom},
        {"not Base64", "remoteControlKey", QStringLiteral("lwsec1:%%%")},
        {"too short", "registryDefaultPassword", QStringLiteral("lwsec1:AAAA")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Plain setSetting plants the bad value as it is; setSecretSetting could treat it as a new
        // secret.
        setSetting(c.key, c.value);
        // Made anew for each case, so that the single error line expected below belongs to this
        // one read.
        CLogCapture log;
        EXPECT_EQ(QString(), getSecretSetting(c.key));
        const std::vector<std::string> errors = ErrorLinesOf();
        ASSERT_EQ(1u, errors.size());
        EXPECT_NE(std::string::npos, errors[0].find(c.key));
        // The log must not quote the stored value. The prefix lwsec1: is 7 characters, so this
        // takes up to 12 characters after it: %%% in the third case, AAAA in the fourth.
        EXPECT_EQ(std::string::npos, errors[0].find(c.value.mid(7, 12).toStdString()));
        EXPECT_EQ(c.value, Stored(c.key)); // nothing stored is lost
    }
}

TEST_F(SettingsSecretsTest, WithoutAUsableKeyNothingIsStored)
{
    setSetting("scoritKey", "kept-plain");
    setSetting("decoders", "decoder_0{password=\"kept-decoder\"}");
    setSetting("locale", "fi");
    ASSERT_EQ(0, mkdir((config + "/lapwright").c_str(), 0700));
    // AES keys are 16, 24 or 32 bytes long, so 31 bytes cannot serve as one.
    ASSERT_TRUE(WriteBytes(KeyFile(), QByteArray(31, 'k')));
    ASSERT_EQ(0, chmod(KeyFile().c_str(), 0600));
    // Called after the file is written, so that the next use of the key has to go to this file.
    ForgetSecretKey();

    CLogCapture log;
    // A refused store returns false and leaves what was there: an earlier value stays, and a
    // setting that did not exist is not created.
    EXPECT_FALSE(setSecretSetting("scoritKey", "new-key"));
    EXPECT_FALSE(setSecretSetting("authenticationServerPassword", "new-pw"));
    EXPECT_FALSE(setSecretSetting("decoders", "decoder_0{password=\"new-decoder\"}"));
    EXPECT_FALSE(ErrorLinesOf().empty());
    EXPECT_EQ(QStringLiteral("kept-plain"), Stored("scoritKey"));
    EXPECT_FALSE(settingsStore().contains("authenticationServerPassword"));
    EXPECT_EQ(QStringLiteral("decoder_0{password=\"kept-decoder\"}"), Stored("decoders"));

    // A save never writes them in clear: the secret is left out, the decoder password emptied.
    ASSERT_TRUE(saveSettingsFile("settings/translator.bin"));
    const QByteArray file = ReadBytes(UserFile("settings/translator.bin"));
    EXPECT_FALSE(Contains(file, "kept-plain"));
    EXPECT_FALSE(Contains(file, "kept-decoder"));
    EXPECT_TRUE(Contains(file, "locale"));
    EXPECT_EQ(QStringLiteral("kept-plain"), Stored("scoritKey")); // still in memory for this run
    QByteArray copy;
    ASSERT_TRUE(settingsToByteArray(copy));
    EXPECT_FALSE(Contains(copy, "kept-decoder"));
    EXPECT_EQ(QByteArray(31, 'k'), ReadBytes(KeyFile())); // the key file is never replaced
}

TEST_F(SettingsSecretsTest, EventCopyKeepsThisStoresSecretsAndTakesNone)
{
    // Another computer's event copy, from an older program that kept its secrets in clear.
    QByteArray theirs;
    {
        CSettingsHash other;
        other.insert("scoritKey", QStringLiteral("their-key"));
        other.insert("remoteControlKey", QStringLiteral("their-remote"));
        other.insert("runName", QStringLiteral("their run"));
        other.insert("decoders", QStringLiteral("decoder_0{password=\"their-decoder\"}"));
        QDataStream out(&theirs, QIODevice::WriteOnly);
        // The layout QDataStream writes depends on its version, so it is set before the hash goes
        // out.
        out.setVersion(QDataStream::Qt_4_6);
        out << other;
    }
    ASSERT_TRUE(setSecretSetting("scoritKey", "my-key"));
    setSetting("runName", "my run");
    setSetting("locale", "fi");

    // Loading a copy treats settings in three ways: top-level secrets stay as this store has them,
    // set or not; the decoder text is taken from the copy; all other settings are replaced, so
    // locale, which the copy lacks, disappears.
    ASSERT_TRUE(settingsFromByteArray(theirs));
    EXPECT_EQ(QStringLiteral("my-key"), getSecretSetting("scoritKey"));
    EXPECT_FALSE(settingsStore().contains("remoteControlKey"));
    EXPECT_EQ(QStringLiteral("their run"), getSetting("runName").toString());
    EXPECT_FALSE(settingsStore().contains("locale")); // the rest is replaced
    EXPECT_EQ(QStringLiteral("decoder_0{password=\"their-decoder\"}"), getSecretSetting("decoders"));

    // Our own copy round trip: the copy carries no secret key, loading it keeps ours.
    QByteArray mine;
    ASSERT_TRUE(settingsToByteArray(mine));
    ASSERT_TRUE(WriteBytes(root + "/mine.bin", mine));
    // A line for this setting would begin with its name in hex, 73636f7269744b6579, so the name
    // must not be found at position 0.
    for (const std::string& line : PeerLines(root + "/mine.bin"))
        EXPECT_NE(0u, line.find(QByteArray("scoritKey").toHex().toStdString())) << line;
    // The decoder password arrived in clear, yet the copy made from this store does not pass it on
    // that way.
    EXPECT_FALSE(Contains(mine, "their-decoder"));
    settingsStore().clear();
    // A value other than my-key, so the check after loading tells a kept secret from one brought
    // by the copy.
    ASSERT_TRUE(setSecretSetting("scoritKey", "mine-again"));
    ASSERT_TRUE(settingsFromByteArray(mine));
    EXPECT_EQ(QStringLiteral("mine-again"), getSecretSetting("scoritKey"));
    EXPECT_EQ(QStringLiteral("decoder_0{password=\"their-decoder\"}"), getSecretSetting("decoders"));
}

// Each password of a decoder section is protected where it stands; the rest of the text stays
// byte for byte, and opening gives the text back as it was.
TEST_F(SettingsSecretsTest, DecoderPasswordsAreProtectedInPlace)
{
    const struct
    {
        const char* name;
        const char* text;
        std::vector<std::string> secrets; // the passwords that must not stay in clear
        bool exact = true;                // opened byte for byte (a bare word comes back quoted)
    } cases[] = {
        {"written by the decoder list", kDecoders, {"first-pässword", "second-password"}},
        {"spaced with comments",
         "// decoders\ndecoder_0\n{\n    type = 13; /* password = \"not-this\" */\n"
         "    password = \"spaced-pw\";\n    address = \"x\";\n}\n",
         {"spaced-pw"}},
        {"single quoted", "decoder_3 { password = 'single\"pw'; }", {"single\"pw"}},
        {"escaped quote", "decoder_0 { password = \"esc\\\"aped\"; }", {"esc\"aped"}},
        {"word and number",
         "decoder_0 { password = wordpw; } decoder_1 { password = 4711; }",
         {"wordpw", "4711"},
         false},
        {"colon", "decoder_0 { password: \"colon-pw\" }", {"colon-pw"}},
        {"empty stays", "decoder_0{password=\"\",username=\"u\"}", {}},
        {"other sections and depths stay",
         "decoder { password = \"list-pw\"; } decoder_x { password = \"x-pw\"; }"
         " decoder_0 { nested { password = \"deep-pw\"; } name = \"password\"; password == \"cmp\"; }",
         {}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        ASSERT_TRUE(setSecretSetting("decoders", text));
        const QString stored = Stored("decoders");
        for (const std::string& secret : c.secrets)
            EXPECT_FALSE(Contains(stored.toUtf8(), QString::fromStdString(secret))) << secret;
        // Cases without secrets hold nothing to protect: an empty password, sections not named
        // decoder_ and a number, a deeper block, a comparison. Their text must be stored
        // unchanged.
        if (c.secrets.empty())
        {
            EXPECT_EQ(text, stored);
        }
        else
        {
            // Searching for the clear words could miss a password stored in another spelling, so
            // each parsed value must also start with the prefix.
            for (const std::string& password : ParsedPasswords(stored))
                EXPECT_EQ(0u, password.find("lwsec1:")) << password;
        }
        if (c.exact)
        {
            EXPECT_EQ(text, getSecretSetting("decoders"));
        }
        // Comparing parsed values also covers the case that is not exact: wordpw comes back in
        // quotes, but both texts parse to wordpw and 4711.
        EXPECT_EQ(ParsedPasswords(text), ParsedPasswords(getSecretSetting("decoders")));

        // Storing the text again keeps passwords already protected as they are.
        ASSERT_TRUE(setSecretSetting("decoders", stored));
        // Protecting a value that already has the prefix would wrap it twice and change the text.
        EXPECT_EQ(stored, Stored("decoders"));
    }
}

TEST_F(SettingsSecretsTest, DecoderPasswordThatDoesNotOpenReadsEmpty)
{
    ASSERT_TRUE(setSecretSetting("decoders", "decoder_0{password=\"a-pw\"}decoder_1{password=\"b-pw\"}"));
    QString stored = Stored("decoders");
    // The search starts at decoder_1, so it finds the second password's value and leaves the first
    // one whole.
    const int second = stored.indexOf("lwsec1:", stored.indexOf("decoder_1"));
    // The prefix fills offsets 0 to 6, so offset 10 is the fourth character of the encoded part.
    // Swapping in another Base64 letter keeps the length and the alphabet, and the value fails
    // only when it is opened.
    stored[second + 10] = stored[second + 10] == 'A' ? 'B' : 'A';
    setSetting("decoders", stored);
    CLogCapture log;
    // One password that fails is emptied by itself; its neighbour still opens and the rest of the
    // text is kept.
    EXPECT_EQ(QStringLiteral("decoder_0{password=\"a-pw\"}decoder_1{password=\"\"}"),
              getSecretSetting("decoders"));
    const std::vector<std::string> errors = ErrorLinesOf();
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("decoders"));
}

TEST_F(SettingsSecretsTest, EmptySecretNeedsNoKey)
{
    // The same unusable key as above, under which any secret with text in it is refused.
    ASSERT_EQ(0, mkdir((config + "/lapwright").c_str(), 0700));
    ASSERT_TRUE(WriteBytes(KeyFile(), QByteArray(31, 'k')));
    ForgetSecretKey();
    CLogCapture log;
    EXPECT_TRUE(setSecretSetting("scoritKey", QString()));
    // An empty secret is still stored as a setting, so it differs from one that was never set.
    EXPECT_TRUE(settingsStore().contains("scoritKey"));
    EXPECT_EQ(QString(), getSecretSetting("scoritKey"));
    EXPECT_TRUE(ErrorLinesOf().empty());
}

TEST_F(SettingsSecretsTest, OneListOfSecretKeys)
{
    // The order counts in this comparison: the keys of kTopSecrets first, then decoders. A new
    // secret setting has to be added here as well.
    const QStringList expected = {
        "authenticationServerPassword", "scoritKey", "mylapsPassword", "remoteControlKey",
        "registryDefaultPassword",      "decoders"};
    EXPECT_EQ(expected, secretSettingKeys());
}

// python3-cryptography's AESGCM opens what the store keeps, with the key file and the key's name
// (for decoder passwords the name "decoders"), and makes a value the store opens.
TEST_F(SettingsSecretsTest, PeerAesGcmOpensStoredValuesAndMakesOnesWeOpen)
{
    // Storing comes first because it makes the key file that the peer reads.
    ASSERT_TRUE(setSecretSetting("scoritKey", QString::fromUtf8("peer-sees-€")));
    ASSERT_TRUE(setSecretSetting("decoders", "decoder_0{password=\"decoder-peer\"}"));
    // The peer opens single values, so the protected password is taken out of the decoder text;
    // at(0) throws if the parser found none.
    const QString decoderValue = QString::fromStdString(ParsedPasswords(Stored("decoders")).at(0));
    const std::string peer = "/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/secret_peer.py' ";
    const std::string out =
        CommandOutput(peer + "open '" + KeyFile() + "' scoritKey '" + Stored("scoritKey").toStdString() +
                      "' decoders '" + decoderValue.toStdString() + "'");
    EXPECT_EQ(std::string("peer-sees-€\ndecoder-peer\n"), out);

    // The other direction: the peer encrypts with the same key file and binds the value to the
    // name remoteControlKey.
    const std::string made = CommandOutput(peer + "make '" + KeyFile() + "' remoteControlKey made-by-peer");
    setSetting("remoteControlKey", QString::fromStdString(made));
    EXPECT_EQ(QStringLiteral("made-by-peer"), getSecretSetting("remoteControlKey"));
    setSetting("mylapsPassword", QString::fromStdString(made)); // under another name it does not open
    CLogCapture log;
    EXPECT_EQ(QString(), getSecretSetting("mylapsPassword"));
}
