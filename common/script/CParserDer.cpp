// The parser's DER entry points. Built into lw_pki, beside the codec they
// wrap, so that lw_parser needs nothing of the cryptography folder.
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/crypto/CDerCodec.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

bool CParser::LoadDer(const CByteArray& bytes, bool exploreOctetStrings, bool exploreBitStrings, bool tolerant)
{
    Clear();
    CDerParser decoder(exploreOctetStrings, exploreBitStrings, tolerant);
    CElementNode* root = nullptr;
    const bool ok = decoder.Parse(bytes, root);
    SetTree(root);
    m_errorText = decoder.GetError();
    return ok;
}

bool CParser::SaveDer(CByteArray& out) { return EncodeDerTree(GetRoot(), out); }

bool CParser::SaveDer(CStream& out)
{
    CByteArray bytes;
    if (!SaveDer(bytes))
        return false;
    return out.WriteBytes(bytes);
}

CByteArray CParser::toDer()
{
    CByteArray out;
    if (!SaveDer(out))
        out = CByteArray();
    return out;
}

CByteArray CParser::NodeToDer(const CElementNode* node)
{
    if (!node)
        return CByteArray();
    CParser copy;
    copy.SetTree(node->Clone(true));
    return copy.toDer();
}
