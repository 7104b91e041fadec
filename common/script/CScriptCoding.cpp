// The encoding, hash, cipher and random built-ins: Base64 and base64url both
// ways, HTML entities both ways, message digests, encryption and decryption,
// and random bytes. Built into lw_script.
#include "common/script/CScript.h"

#include "common/base/CLogger.h"
#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CCipher.h"
#include "common/crypto/CRandom.h"
#include "common/crypto/CipherFactory.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/SecureMemory.h"

#include <memory>

// Pages draw salts and tokens of a few bytes; a megabyte is far beyond any of them
// and keeps one call from filling the page's memory.
const unsigned CScript::kMaxRandomLength = 1024u * 1024u;

// Evaluates the whole parameter list into one value. The chain is followed, so the results are
// joined: base64encode(ab,cd) encodes abcd. An empty list succeeds and leaves value empty.
bool CScript::EvaluateArguments(CElementNode* node, SFunction* call, int depth, CByteArray& value)
{
    // The stream writes into value itself, so bytes left from an earlier use have to go first.
    value.count = 0;
    CStream out(&value, 0);
    out.SetThreadOwned(true);
    return Echo(node ? node->params : nullptr, true, true, call, depth + 1, out);
}

bool CScript::Base64Builtin(CElementNode* node, SFunction* call, int depth, CStream& out, bool url,
                            bool decode)
{
    // Serves the four Base64 built-ins; url picks the alphabet and decode the direction. The name
    // is chosen up front because the usage line and the error text both need it.
    const char* name =
        url ? (decode ? "base64urlDecode" : "base64urlEncode") : (decode ? "base64decode" : "base64encode");
    // A null frame asks for the usage line instead of a result. The other built-ins here keep the
    // same convention, so this test has to come before any argument is evaluated.
    if (!call)
    {
        out.WriteLine(decode ? CString("$data = %(base64string)").Arg(CString(name))
                             : CString("$base64string = %(data)").Arg(CString(name)));
        return true;
    }
    CByteArray value;
    if (!EvaluateArguments(node, call, depth, value))
    {
        AddError(node, CString("%(); parameter evaluation failed").Arg(CString(name)));
        return false;
    }
    if (!decode)
    {
        out.WriteBytes(url ? value.toBase64Url() : value.toBase64(false, false));
        return true;
    }
    // Decoding goes through a second array, so the input is not overwritten while it is being
    // read. The result is written as bytes because it need not be text.
    CByteArray decoded;
    if (url)
        decoded.SetBase64Url(value);
    else
        decoded.SetBase64(value);
    out.WriteBytes(decoded);
    return true;
}

bool CScript::BuiltinBase64Encode(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return Base64Builtin(node, call, depth, out, false, false);
}

bool CScript::BuiltinBase64Decode(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return Base64Builtin(node, call, depth, out, false, true);
}

bool CScript::BuiltinBase64UrlEncode(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return Base64Builtin(node, call, depth, out, true, false);
}

bool CScript::BuiltinBase64UrlDecode(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return Base64Builtin(node, call, depth, out, true, true);
}

bool CScript::BuiltinHtmlEncode(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("$encodedString = htmlEncode(utf8string)"));
        return true;
    }
    CByteArray value;
    // Only the first argument is encoded, unlike the Base64 built-ins, which join all of theirs.
    if (!EvaluateArgument(node, 0, call, depth, value))
        return false;
    out.Write(CString(value).HtmlEncode(true));
    return true;
}

bool CScript::BuiltinHtmlDecode(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("$utf8string = htmlDecode(encodedString)"));
        return true;
    }
    CByteArray value;
    if (!EvaluateArgument(node, 0, call, depth, value))
        return false;
    out.Write(CString(value).HtmlDecode());
    return true;
}

bool CScript::BuiltinHash(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("hash(algorithm,data); Example: $digest = hash(sha256,$data);"));
        return true;
    }
    CByteArray algorithm, data;
    // The data is not evaluated when the algorithm's name already failed. Both are read in the
    // caller's frame.
    if (!EvaluateArgument(node, 0, call, depth, algorithm) || !EvaluateArgument(node, 1, call, depth, data))
    {
        AddError(node, CString("hash(algorithm,data); Invalid parameters"));
        return false;
    }
    // The name can come from a variable, so it is looked up at run time. Only a positive id
    // reaches the factory, since a negative one would turn into a large unsigned number in the
    // cast. An unknown name and an id without an implementation both end in the null test below.
    const int id = AlgorithmIdFromName(CString(algorithm));
    std::unique_ptr<CHashBase> function(id > 0 ? CreateHashFunction(static_cast<unsigned>(id)) : nullptr);
    if (!function)
    {
        AddError(node, CString("hash(algorithm,data); Invalid or unsupported hash function"));
        return false;
    }
    // The digest goes out just as Compute returns it, with no hex or Base64 step here; a script
    // that needs text can wrap the call in base64encode.
    out.WriteBytes(function->Compute(data));
    return true;
}

bool CScript::CipherBuiltin(CElementNode* node, SFunction* call, int depth, CStream& out, bool decrypt)
{
    // One text serves as the usage line and as the start of both error messages.
    const CString usage(decrypt ? "decrypt(algorithm,key,plaintext)" : "encrypt(algorithm,key,plaintext)");
    if (!call)
    {
        out.WriteLine(usage + CString(decrypt ? "; Example: $plainText=decrypt(aes,$key,$cipherText);"
                                              : "; Example: $cipherText=encrypt(aes,$key,$plainText);"));
        return true;
    }
    CByteArray algorithm, key, data;
    // Evaluated in the order algorithm, key, data; the first failure skips the rest.
    if (!EvaluateArgument(node, 0, call, depth, algorithm) || !EvaluateArgument(node, 1, call, depth, key) ||
        !EvaluateArgument(node, 2, call, depth, data))
    {
        AddError(node, usage + CString("; Invalid parameters"));
        return false;
    }
    const int id = AlgorithmIdFromName(CString(algorithm));
    std::unique_ptr<CCipher> cipher(id > 0 ? CreateCipher(static_cast<unsigned>(id)) : nullptr);
    if (!cipher)
    {
        AddError(node, usage + CString("; Invalid or unsupported cipher function"));
        return false;
    }
    // The defaults are what stored values were made with: no IV (CBC from
    // an all-zero block), padding mode 0, RC4 from the start of its stream,
    // GCM with an empty nonce and no tag written.
    cipher->SetKey(key);
    const CByteArray result = decrypt ? cipher->Decrypt(data) : cipher->Encrypt(data);
    // The wipe comes after the cipher has run, so it cannot change the result even if the cipher
    // still refers to these bytes.
    SecureZero(key);
    // An empty result writes nothing and still counts as success.
    if (result.count > 0)
        out.WriteBytes(result);
    return true;
}

bool CScript::BuiltinEncrypt(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return CipherBuiltin(node, call, depth, out, false);
}

bool CScript::BuiltinDecrypt(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    return CipherBuiltin(node, call, depth, out, true);
}

bool CScript::BuiltinRandom(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("random(length); Generate random data of given length."));
        return true;
    }
    CByteArray value;
    if (!EvaluateArgument(node, 0, call, depth, value))
    {
        AddError(node, CString("random(length); length evaluation failed"));
        return false;
    }
    const unsigned length = CString(value).toUInt();
    // The limit itself is allowed: 1048576 bytes are given and 1048577 are refused. A refusal goes
    // to the global log and answers true, so the script carries on with an empty result.
    if (length > kMaxRandomLength)
    {
        LogGlobalError(CString("random(length); % bytes asked, at most % are given: nothing written")
                           .Arg(length)
                           .Arg(kMaxRandomLength));
        return true;
    }
    if (length == 0)
        return true;
    CByteArray bytes;
    // Filling with zeros gives the array its full length, so GetRandom has length bytes of room to
    // overwrite.
    bytes.Append(static_cast<unsigned char>(0), length);
    CRandom::GetRandom(bytes.data, length);
    out.WriteBytes(bytes);
    return true;
}
