// The built-in table and the statement built-ins (if, for, do, while,
// switch, sleep) with the rules all built-ins share. Built into lw_script.
#include "common/script/CScript.h"

#include <chrono>
#include <thread>

namespace
{
// The table's names in their order of registration.
const char* const kBuiltinNames[60] = {
    "if",           "for",          "do",
    "while",        "switch",       "return",
    "exit",         "sleep",        "datetime",
    "hash",         "encrypt",      "decrypt",
    "ms2time",      "getMsTime",    "toMsTime",
    "getEpochTime", "toEpochTime",  "base64encode",
    "base64decode", "base64urlDecode", "base64urlEncode",
    "htmlEncode",   "htmlDecode",   "left",
    "items",        "count",        "length",
    "right",        "substr",       "indexOf",
    "split",        "explode",      "replace",
    "toupper",      "tocolor",      "tolower",
    "match",        "json2array",   "trace",
    "random",       "beginTransaction", "endTransaction",
    "setGlobal",    "getGlobal",    "print",
    "println",      "load",         "save",
    "erase",        "files",        "folders",
    "round",        "ceil",         "floor",
    "abs",          "stream",       "streamCount",
    "sendMail",     "readln",       "delete"};

// A scratch stream: private to the evaluation that fills it.
struct SScratch : CStream
{
    SScratch() { SetThreadOwned(true); }
};

bool SameBytes(CStream& a, CStream& b) { return *a.GetByteArray() == *b.GetByteArray(); }

const int kSleepSliceMs = 100;
} // namespace

bool CScript::IsPureBuiltin(Builtin builtin)
{
    // Their result follows from their arguments and the script's variables alone.
    static const Builtin pure[] = {
        &CScript::BuiltinIf,        &CScript::BuiltinFor,     &CScript::BuiltinDo,
        &CScript::BuiltinWhile,     &CScript::BuiltinSwitch,  &CScript::BuiltinReturn,
        &CScript::BuiltinExit,      &CScript::BuiltinLeft,    &CScript::BuiltinItems,
        &CScript::BuiltinCount,     &CScript::BuiltinRight,   &CScript::BuiltinSubstr,
        &CScript::BuiltinIndexOf,   &CScript::BuiltinSplit,   &CScript::BuiltinExplode,
        &CScript::BuiltinReplace,   &CScript::BuiltinToUpper, &CScript::BuiltinToLower,
        &CScript::BuiltinMatch,     &CScript::BuiltinJson2Array, &CScript::BuiltinRound,
        &CScript::BuiltinCeil,      &CScript::BuiltinFloor,   &CScript::BuiltinAbs};
    for (const Builtin& candidate : pure)
        if (candidate == builtin)
            return true;
    return false;
}

void CScript::FillBuiltins()
{
    // Indexes into kBuiltinNames; count and length share one function.
    const Builtin functions[60] = {
        &CScript::BuiltinIf, // 0 if
        &CScript::BuiltinFor, // 1 for
        &CScript::BuiltinDo, // 2 do
        &CScript::BuiltinWhile, // 3 while
        &CScript::BuiltinSwitch, // 4 switch
        &CScript::BuiltinReturn, // 5 return
        &CScript::BuiltinExit, // 6 exit
        &CScript::BuiltinSleep, // 7 sleep
        &CScript::BuiltinDatetime, // 8 datetime
        &CScript::BuiltinHash, // 9 hash
        &CScript::BuiltinEncrypt, // 10 encrypt
        &CScript::BuiltinDecrypt, // 11 decrypt
        &CScript::BuiltinMs2Time, // 12 ms2time
        &CScript::BuiltinGetMsTime, // 13 getMsTime
        &CScript::BuiltinToMsTime, // 14 toMsTime
        &CScript::BuiltinGetEpochTime, // 15 getEpochTime
        &CScript::BuiltinToEpochTime, // 16 toEpochTime
        &CScript::BuiltinBase64Encode, // 17 base64encode
        &CScript::BuiltinBase64Decode, // 18 base64decode
        &CScript::BuiltinBase64UrlDecode, // 19 base64urlDecode
        &CScript::BuiltinBase64UrlEncode, // 20 base64urlEncode
        &CScript::BuiltinHtmlEncode, // 21 htmlEncode
        &CScript::BuiltinHtmlDecode, // 22 htmlDecode
        &CScript::BuiltinLeft, // 23 left
        &CScript::BuiltinItems, // 24 items
        &CScript::BuiltinCount, // 25 count
        &CScript::BuiltinCount, // 26 length
        &CScript::BuiltinRight, // 27 right
        &CScript::BuiltinSubstr, // 28 substr
        &CScript::BuiltinIndexOf, // 29 indexOf
        &CScript::BuiltinSplit, // 30 split
        &CScript::BuiltinExplode, // 31 explode
        &CScript::BuiltinReplace, // 32 replace
        &CScript::BuiltinToUpper, // 33 toupper
        &CScript::BuiltinToColor, // 34 tocolor
        &CScript::BuiltinToLower, // 35 tolower
        &CScript::BuiltinMatch, // 36 match
        &CScript::BuiltinJson2Array, // 37 json2array
        &CScript::BuiltinTrace, // 38 trace
        &CScript::BuiltinRandom, // 39 random
        &CScript::BuiltinBeginTransaction, // 40 beginTransaction
        &CScript::BuiltinEndTransaction, // 41 endTransaction
        &CScript::BuiltinSetGlobal, // 42 setGlobal
        &CScript::BuiltinGetGlobal, // 43 getGlobal
        &CScript::BuiltinPrint, // 44 print
        &CScript::BuiltinPrintln, // 45 println
        &CScript::BuiltinLoad, // 46 load
        &CScript::BuiltinSave, // 47 save
        &CScript::BuiltinErase, // 48 erase
        &CScript::BuiltinFiles, // 49 files
        &CScript::BuiltinFolders, // 50 folders
        &CScript::BuiltinRound, // 51 round
        &CScript::BuiltinCeil, // 52 ceil
        &CScript::BuiltinFloor, // 53 floor
        &CScript::BuiltinAbs, // 54 abs
        &CScript::BuiltinStream, // 55 stream
        &CScript::BuiltinStreamCount, // 56 streamCount
        &CScript::BuiltinSendMail, // 57 sendMail
        &CScript::BuiltinReadln, // 58 readln
        &CScript::BuiltinDelete // 59 delete
    };
    for (int k = 0; k < 60; ++k)
        m_builtins.Add(CElement(kBuiltinNames[k], LABEL), functions[k]);
}

bool CScript::EvaluateArgument(CElementNode* node, int index, SFunction* call, int depth, CByteArray& value)
{
    value.count = 0;
    CElementNode* argument = node ? node->params : nullptr;
    for (int k = 0; k < index && argument; ++k)
        argument = argument->next;
    if (!argument)
        return true;
    CStream out(&value, 0);
    out.SetThreadOwned(true);
    return Echo(argument, true, false, call, depth + 1, out);
}

// The last node of the statement that starts at node, as an if with its
// else chain consumes it: else-if chains are skipped, or left after one of
// their branches ran, as a whole.
static CElementNode* EndOfStatement(CElementNode* node)
{
    for (int guard = 0; node && guard < 100000; ++guard)
    {
        if (node->GetType() != CTokens::LABEL || !node->EqualsText("if"))
            return node;
        CElementNode* end = node->content ? node : (node->next ? node->next : node);
        CElementNode* after = end->next;
        if (!after || !after->EqualsText("else"))
            return end;
        if (after->content || !after->next)
            return after;
        node = after->next;
    }
    return node;
}

bool CScript::BuiltinIf(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("if(condition) { body }"));
        return true;
    }
    CElementNode* self = node;
    SScratch condition;
    if (!Echo(self->params, true, true, call, depth + 1, condition))
    {
        AddError(self, CString("if(condition) evaluation failed"));
        return false;
    }
    if (IsTrue(condition))
    {
        if (self->content)
        {
            if (!Echo(self->content, true, true, call, depth + 1, out))
            {
                AddError(self, CString("if(){body} evaluation failed"));
                return false;
            }
        }
        else if (CElementNode* statement = self->next)
        {
            if (!Echo(statement, true, false, call, depth + 1, out))
            {
                AddError(self, CString("if()<expression> evaluation failed"));
                return false;
            }
            node = statement;
        }
        CElementNode* after = node->next;
        if (after && after->EqualsText("else"))
            node = after->content ? after : EndOfStatement(after->next);
        return true;
    }
    CElementNode* candidate = self->content ? self->next : (self->next ? self->next->next : nullptr);
    if (!candidate)
    {
        node = nullptr;
        return true;
    }
    if (candidate->EqualsText("else"))
    {
        if (candidate->content)
        {
            if (!Echo(candidate->content, true, true, call, depth + 1, out))
            {
                AddError(self, CString("if(){}else{body} evaluation failed"));
                return false;
            }
            node = candidate;
        }
        else
        {
            CElementNode* statement = candidate->next;
            if (statement && !Echo(statement, true, false, call, depth + 1, out))
            {
                AddError(self, CString("if()else<expression> evaluation failed"));
                return false;
            }
            node = EndOfStatement(statement);
        }
        return true;
    }
    node = self->content ? self : self->next;
    return true;
}

bool CScript::BuiltinFor(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("for(set;condition;increment) { body }"));
        return true;
    }
    CElementNode* self = node;
    CByteArray scratch;
    if (!EvaluateArgument(self, 0, call, depth, scratch))
    {
        AddError(self, CString("for(set;;) evaluation failed"));
        return false;
    }
    for (;;)
    {
        if (!EvaluateArgument(self, 1, call, depth, scratch))
        {
            AddError(self, CString("for(;condition;) evaluation failed"));
            return false;
        }
        CStream condition(&scratch, 0);
        condition.SetThreadOwned(true);
        if (!IsTrue(condition))
            return true;
        if (self->content && !Echo(self->content, true, true, call, depth + 1, out))
        {
            AddError(self, CString("for(;;){body} evaluation failed"));
            return false;
        }
        if (!EvaluateArgument(self, 2, call, depth, scratch))
        {
            AddError(self, CString("for(;;increment) evaluation failed"));
            return false;
        }
    }
}

bool CScript::BuiltinDo(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("do { body } while ( condition )"));
        return true;
    }
    CElementNode* self = node;
    CElementNode* closing = self->next;
    if (!closing || !closing->EqualsText("while"))
    {
        AddError(self, CString("do { body } while ( condition ); evaluation failed"));
        return false;
    }
    for (;;)
    {
        if (self->content && !Echo(self->content, true, true, call, depth + 1, out))
        {
            AddError(self, CString("do{body}while(); evaluation failed"));
            return false;
        }
        SScratch condition;
        if (!Echo(closing->params, true, true, call, depth + 1, condition))
        {
            AddError(self, CString("do{}while(condition); evaluation failed"));
            return false;
        }
        if (!IsTrue(condition))
            break;
    }
    node = closing;
    return true;
}

bool CScript::BuiltinWhile(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("while(condition) { body }"));
        return true;
    }
    CElementNode* self = node;
    CElementNode* statement = self->content ? nullptr : self->next;
    for (;;)
    {
        SScratch condition;
        if (!Echo(self->params, true, true, call, depth + 1, condition))
        {
            AddError(self, CString("while(condition){}; evaluation failed"));
            return false;
        }
        if (!IsTrue(condition))
            break;
        if (self->content)
        {
            if (!Echo(self->content, true, true, call, depth + 1, out))
            {
                AddError(self, CString("while(){body}; evaluation failed"));
                return false;
            }
        }
        else if (!Echo(statement, true, false, call, depth + 1, out))
        {
            AddError(self, CString("while() expression; evaluation failed"));
            return false;
        }
    }
    if (!self->content && statement)
        node = statement;
    return true;
}

bool CScript::BuiltinSwitch(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("switch(expression) { case (condition) { } default { }}"));
        return true;
    }
    CElementNode* self = node;
    SScratch value;
    if (!Echo(self->params, true, true, call, depth + 1, value))
    {
        AddError(self, CString("switch(expression){}; evaluation failed"));
        return false;
    }
    CElementNode* selected = nullptr;
    for (CElementNode* statement = self->content; statement && !selected; statement = statement->next)
    {
        if (statement->EqualsText("case"))
        {
            for (CElementNode* candidate = statement->params; candidate; candidate = candidate->next)
            {
                SScratch compared;
                if (!Echo(candidate, true, false, call, depth + 1, compared))
                {
                    AddError(self, CString("switch(){case(condition1,...,condition#n){}}; evaluation failed"));
                    return false;
                }
                if (SameBytes(compared, value))
                {
                    selected = statement;
                    break;
                }
            }
        }
        else if (statement->EqualsText("default"))
        {
            selected = statement;
        }
        else
        {
            AddError(self, CString("Illegal expression inside switch(){case(){}default(){}}: %")
                               .Arg(statement->toString(true)));
            return false;
        }
    }
    if (!selected)
        return true;
    if (!Echo(selected->content, true, true, call, depth + 1, out))
    {
        AddError(self, CString("switch(){case(){body}}; evaluation failed"));
        return false;
    }
    return true;
}

bool CScript::BuiltinSleep(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("sleep(milliseconds)"));
        return true;
    }
    SScratch value;
    if (!Echo(node->params, true, true, call, depth + 1, value))
        return true;
    unsigned remaining = CVariant(value, CVariant::unknown).toUInt();
    // In short slices, so that a stop request ends the wait.
    while (remaining && !m_stopRequested.load())
    {
        const unsigned slice = remaining < kSleepSliceMs ? remaining : kSleepSliceMs;
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        remaining -= slice;
    }
    return true;
}
