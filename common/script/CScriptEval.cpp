// The evaluator: the statement walk, the kinds of nodes, operators, the views
// of values, variable references, assignment and JSON into variables. Built
// into lw_script.
#include "common/script/CScript.h"

#include "common/base/CLogger.h"

#include <cstdio>
#include <cstring>

namespace
{
// Bytes that read the same whichever way a value is viewed: printable ASCII,
// CR and LF. Anything else (control characters, a null, UTF-8 sequences) goes
// through the general conversions.
bool IsPlainText(const CByteArray& bytes)
{
    for (unsigned k = 0; k < bytes.count; ++k)
    {
        const unsigned char c = bytes.data[k];
        // Tab and 0x7F count as not plain. An empty array passes the loop and is plain, and
        // PlainToDouble then reads it as 0.
        if (c >= 0x7F || (c < 0x20 && c != 13 && c != 10))
            return false;
    }
    return true;
}

// The text's decimal number as the system's text conversion reads it: spaces
// skipped, an optional "-", "." or "," before the fraction, 0 for anything else.
double PlainToDouble(const unsigned char* p, unsigned n)
{
    // One pass with three states. For "-12,5" the sign is noted, whole becomes 12, the comma moves
    // on to the fraction, and part 5 over divisor 10 gives -12.5. Spaces are skipped everywhere,
    // so "1 000" is 1000, while "12a" and "+5" give 0.
    enum
    {
        sign,
        integer,
        fraction
    } state = sign;
    bool negative = false;
    double whole = 0, part = 0, divisor = 1;
    for (unsigned i = 0; i < n; ++i)
    {
        const unsigned c = p[i];
        if (c == ' ')
            continue;
        // Only the first character that is not a space may be the minus sign. Any other character
        // falls through and is read as part of the integer.
        if (state == sign)
        {
            state = integer;
            if (c == '-')
            {
                negative = true;
                continue;
            }
        }
        const bool digit = c >= '0' && c <= '9';
        if (state == integer)
        {
            if (digit)
                whole = whole * 10 + (c - '0');
            else if (c == '.' || c == ',')
                state = fraction;
            else
                return 0;
        }
        else
        {
            if (!digit)
                return 0;
            part = part * 10 + (c - '0');
            divisor *= 10;
        }
    }
    // Without a fraction part is 0 and divisor 1, so nothing is added. Empty text gives 0 the same
    // way.
    const double value = whole + part / divisor;
    return negative ? -value : value;
}

// An optional "-", digits, reading ends at "."; 0 for any other character.
// Overflow wraps.
long long PlainToInt64(const unsigned char* p, unsigned n)
{
    unsigned i = 0;
    const bool negative = n && p[0] == '-';
    if (negative)
        i = 1;
    // Unsigned, so that digits beyond the range wrap instead of overflowing a signed type. "12.9"
    // gives 12, and "12,5" gives 0, because only a point ends the reading.
    unsigned long long value = 0;
    for (; i < n; ++i)
    {
        const unsigned c = p[i];
        if (c >= '0' && c <= '9')
            value = value * 10 + (c - '0');
        else if (c == '.')
            break;
        else
            return 0;
    }
    if (negative)
        value = 0 - value;
    return static_cast<long long>(value);
}

bool EqualsLower(const unsigned char* p, unsigned n, const char* word)
{
    // The word must be given in lower case, as only the text's letters are folded. Equal lengths
    // are required, so a longer text that merely begins with the word does not match.
    const unsigned length = static_cast<unsigned>(std::strlen(word));
    if (n != length)
        return false;
    for (unsigned i = 0; i < n; ++i)
    {
        unsigned char c = p[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 0x20);
        if (c != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

// Truncation toward zero that never leaves the 64-bit range: NaN and values
// outside it give 0.
long long ToInteger(double value)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is caught
    // too. The upper bound is exclusive because 2^63 exists as a double but not as a long long.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return 0;
    return static_cast<long long>(value);
}

long long WrapAdd(long long a, long long b)
{
    // Signed overflow is undefined in C++, so the sum is made on unsigned values and wraps: the
    // largest value plus 1 gives the smallest.
    return static_cast<long long>(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
}
long long WrapSub(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b));
}
long long WrapMul(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b));
}

void WriteInteger(CStream& out, long long value)
{
    // The longest value, the smallest 64-bit number, takes 20 characters and a terminator.
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%lld", value);
    out.WriteBytes(text, static_cast<unsigned>(n));
}

void WriteDouble(CStream& out, double value) { out.WriteBytes(CVariant(value).GetPayload()); }

void WriteTruth(CStream& out, bool value)
{
    if (value)
        out.WriteBytes("true", 4);
    else
        out.WriteBytes("false", 5);
}

// The views an operator takes of one operand.
struct SView
{
    double number = 0;
    long long integer = 0;
    bool truth = false;
    bool isNumber = false; // its number is not 0, or its text is exactly "0"
};

// left: read as a value of kind string; else as a value of kind unknown,
// whose bytes with a control character are read through their Base64 text.
SView TakeView(CStream& value, bool left)
{
    SView view;
    const CByteArray& bytes = *value.GetByteArray();
    // For plain text both kinds give the same number, so the bytes are read directly and no
    // CVariant is built.
    if (IsPlainText(bytes))
        view.number = PlainToDouble(bytes.data, bytes.count);
    else if (left)
        view.number = CVariant(value, CVariant::string).toDouble();
    else
        view.number = CVariant(value, CVariant::unknown).toDouble();
    // Truncated from the double, so "-2.7" gives -2. A double holds each whole number exactly only
    // up to 2^53.
    view.integer = ToInteger(view.number);
    // Truth comes from the bytes and not from the number: "abc" has number 0 and is still true.
    view.truth = CScript::IsTrue(value);
    view.isNumber = view.number != 0 || (bytes.count == 1 && bytes.data[0] == '0');
    return view;
}

bool Contains(const CByteArray& text, const CByteArray& part)
{
    // Empty text is contained in everything, including another empty text.
    if (part.count == 0)
        return true;
    if (part.count > text.count)
        return false;
    for (unsigned i = 0; i + part.count <= text.count; ++i)
        if (std::memcmp(text.data + i, part.data, part.count) == 0)
            return true;
    return false;
}

// Shortens values for the trace only; results are not cut.
CString Cut80(const CString& text) { return text.Length() > 80 ? text.Left(80) + CString("...") : text; }
} // namespace

// ---- Truth ----

bool CScript::IsTrue(const CString& text)
{
    // The order of the tests matters. "true" in any case and every non-zero whole number are true;
    // then "false", empty text and exactly "0" are false; whatever is left, such as "no" or "0.5",
    // is true.
    const CString lower = text.toLower();
    if (lower == CString("true"))
        return true;
    if (text.toInt64() != 0)
        return true;
    if (lower == CString("false") || text.IsEmpty() || text == CString("0"))
        return false;
    return true;
}

bool CScript::IsTrue(CStream& value)
{
    // Gives the answer from the raw bytes without making a CString. A control character or a byte
    // from 0x80 up decides for true at once, so a lone line feed is true. "00" is true as well,
    // since only the single character 0 counts as false.
    const CByteArray& bytes = *value.GetByteArray();
    for (unsigned k = 0; k < bytes.count; ++k)
        if (bytes.data[k] < 0x20 || bytes.data[k] >= 0x80)
            return true;
    const unsigned char* p = bytes.data;
    const unsigned n = bytes.count;
    if (EqualsLower(p, n, "true"))
        return true;
    if (PlainToInt64(p, n) != 0)
        return true;
    if (n == 0 || EqualsLower(p, n, "false") || (n == 1 && p[0] == '0'))
        return false;
    return true;
}

// ---- The statement walk ----

bool CScript::Echo(CElementNode* node, bool operators, bool chain, SFunction* frame, int depth, CStream& out)
{
    // Walks a list of nodes and writes their values to out. With operators off a node's own
    // operator is ignored; with chain off only the first node is evaluated. Nested evaluation
    // passes a higher depth, which bounds the recursion: level kMaxDepth still runs and the next
    // one fails. A null node succeeds at any depth and writes nothing.
    if (node && depth > kMaxDepth)
    {
        AddError(node, CString("Evaluation nested too deep (more than % levels)").Arg(kMaxDepth));
        return false;
    }
    while (node)
    {
        // Tested before each node, because the previous one may have run a return or an exit. Both
        // end the walk as success.
        if (m_stopRequested.load(std::memory_order_relaxed) || (frame && frame->returned))
            return true;
        if (m_step.load(std::memory_order_relaxed))
            DebugStep(frame, node, depth);
        const Token type = node->GetType();
        // A dot after a variable belongs to its name and is handled by Resolve, so it must not be
        // taken as an operator here.
        if (operators && node->op && !(type == VARIABLE && node->op->GetType() == DOT))
        {
            if (!EvaluateOperator(node, frame, depth, out))
                return false;
        }
        else
        {
            switch (type)
            {
            case UNKNOWN:
                // Brackets evaluate their whole content straight into out; empty brackets write
                // nothing.
                if (node->params && !Echo(node->params, true, true, frame, depth + 1, out))
                {
                    AddError(node, CString("Error while evaluating inside brackets"));
                    return false;
                }
                break;
            case LABEL:
                if (!EvaluateLabel(node, frame, depth, out))
                    return false;
                // BuiltinReturn sets node to null through the reference, so the step to node->next
                // below must not be reached.
                if (!node)
                    return true;
                break;
            case VARIABLE:
            {
                CElement key;
                bool built = false;
                // A variable that does not exist writes nothing and is no error.
                if (CVariant* value = Resolve(node, frame, depth, key, built))
                {
                    if (value->GetType() == CVariant::number)
                        out.Write(value->toString());
                    else if (value->GetType() == CVariant::imagefile)
                        out.WriteBytes(value->toByteArray());
                    else
                        out.WriteBytes(value->GetPayload());
                }
                break;
            }
            case NOT:
            {
                CStream operand;
                operand.SetThreadOwned(true);
                // Operators are on for the operand, so a comparison that hangs on the next node is
                // worked out first and its result negated.
                if (!Echo(node->next, true, false, frame, depth + 1, operand))
                {
                    AddError(node, CString("!(expression) evaluation failed"));
                    return false;
                }
                // A true operand writes nothing, and empty output counts as false in IsTrue.
                if (!IsTrue(operand))
                    out.WriteBytes("true", 4);
                if (!node->next)
                    return true;
                // The operand was consumed above; this step and the one after the switch together
                // move past it.
                node = node->next;
                break;
            }
            case INTEGER:
            {
                CByteArray text;
                node->element.AppendText(text, false);
                out.WriteBytes(text);
                break;
            }
            default:
                out.WriteBytes(node->element.Bytes());
                break;
            }
        }
        if (!chain || m_stopRequested.load(std::memory_order_relaxed))
            return true;
        node = node->next;
    }
    return true;
}

// ---- Operators ----

bool CScript::EvaluateOperator(CElementNode* node, SFunction* frame, int depth, CStream& out)
{
    // Evaluates both operands into buffers, takes their views and lets the operator choose between
    // numbers and bytes. Results go to out, while assignment, increment and decrement change a
    // variable and write nothing.
    CElementNode* op = node->op;
    const Token kind = op->GetType();
    const bool tracing = Tracing();
    if (tracing)
        Trace(CString("Operation for % is %").Arg(node->toString(true)).Arg(op->toString(true)));

    // Increment and decrement need the variable itself, not only its value. It stays null when
    // there is no such variable, and the operation then has no effect.
    CVariant* reference = nullptr;
    if (kind == PLUSPLUS || kind == MINUSMINUS)
    {
        CElement key;
        bool built = false;
        reference = Resolve(node, frame, depth, key, built);
    }

    CStream left;
    left.SetThreadOwned(true);
    // An assignment does not read its left side; Assign resolves the name after the right side has
    // been evaluated.
    if (kind != EQUAL)
    {
        // Operators are off because this same node still carries the operator: with them on, Echo
        // would come back here until the depth limit.
        if (!Echo(node, false, false, frame, depth + 1, left))
        {
            AddError(node, CString("Failed to evaluate lval %").Arg(node->toString(true)));
            return false;
        }
        if (tracing)
            Trace(CString("evaluate lval % to %").Arg(node->toString(true)).Arg(Cut80(left.toString())));
    }
    CStream right;
    right.SetThreadOwned(true);
    if (kind != PLUSPLUS && kind != MINUSMINUS)
    {
        // Operators are on, so an operator carried by the right operand is applied before this
        // one. This is done for AND and OR too, so their right side runs whatever the left side
        // gave.
        if (!Echo(op->content, true, false, frame, depth + 1, right))
        {
            AddError(node, CString("Failed to evaluate rval for %").Arg(node->toString(true)));
            return false;
        }
        if (tracing)
            Trace(CString("evaluate rval % to %")
                      .Arg(op->content ? op->content->toString(true) : CString())
                      .Arg(Cut80(right.toString())));
    }

    // A view that is not taken keeps its zero defaults.
    SView l, r;
    if (kind != EQUAL)
        l = TakeView(left, true);
    if (kind != PLUSPLUS && kind != MINUSMINUS)
        r = TakeView(right, false);
    const CByteArray& lb = *left.GetByteArray();
    const CByteArray& rb = *right.GetByteArray();

    switch (kind)
    {
    case PLUS:
        // Adds only when both sides are numbers, and then their truncated views: "1.5" plus "2"
        // writes 3. Otherwise the bytes are joined. "0.0" does not count as a number, as its value
        // is 0 and its text is not exactly "0", so "0.0" plus "5" writes 0.05.
        if (l.isNumber && r.isNumber)
            WriteInteger(out, WrapAdd(l.integer, r.integer));
        else
        {
            out.WriteBytes(lb);
            out.WriteBytes(rb);
        }
        return true;
    case MINUS:
        // One non-zero number is enough for arithmetic; text on the other side then counts as 0.
        // If both are 0, the right text is written when the left contains it: "abc" minus "b"
        // writes b, and "0" minus "0" writes 0.
        if (l.number != 0 || r.number != 0)
        {
            // Two whole numbers stay in integers, so 5 minus 3 writes 2. With a fraction on either
            // side the difference is made in doubles: 1.5 minus 1 is 0.5.
            if (l.number == static_cast<double>(l.integer) && r.number == static_cast<double>(r.integer))
                WriteInteger(out, WrapSub(l.integer, r.integer));
            else
                WriteDouble(out, l.number - r.number);
        }
        else if (Contains(lb, rb))
            out.WriteBytes(rb);
        else if (tracing)
            Trace(CString("Evaluated empty: % MINUS %").Arg(Cut80(left.toString())).Arg(Cut80(right.toString())));
        return true;
    case MUL:
        // Multiplies the truncated views, so 2.5 times 2 writes 4. Two operands that both read as
        // 0 write nothing.
        if (l.number != 0 || r.number != 0)
            WriteInteger(out, WrapMul(l.integer, r.integer));
        else if (tracing)
            Trace(CString("Evaluated empty: % MUL %").Arg(Cut80(left.toString())).Arg(Cut80(right.toString())));
        return true;
    case DIV:
    case SLASH:
        // Division works on the doubles, so 7 by 2 gives 3.5. The test keeps 0 by 0 from being
        // computed; nothing is written then.
        if (l.number != 0 || r.number != 0)
            WriteDouble(out, l.number / r.number);
        else if (tracing)
            Trace(CString("Evaluated empty: % DIV %").Arg(Cut80(left.toString())).Arg(Cut80(right.toString())));
        return true;
    case DOT:
    {
        // Two 64-bit numbers of up to 20 characters, the point and the terminator take 42 bytes.
        // With 3 and 14 the text is 3.14.
        char text[48];
        const int n = std::snprintf(text, sizeof text, "%lld.%lld", l.integer, r.integer);
        out.WriteBytes(text, static_cast<unsigned>(n));
        return true;
    }
    case EQUALEQUAL:
        // Equality compares bytes, never numbers: "1.0" and "1" are not equal, though LET and BET
        // both hold for them.
        WriteTruth(out, lb == rb);
        return true;
    case NOTEQUAL:
        WriteTruth(out, lb != rb);
        return true;
    case LT:
    case LET:
    case BT:
    case BET:
    {
        bool result;
        // A non-zero number on either side makes the comparison numeric, so "10" is greater than
        // "9". Only when both read as 0, as two words do, are the bytes compared.
        if (l.number != 0 || r.number != 0)
            result = kind == LT    ? l.number < r.number
                     : kind == LET ? l.number <= r.number
                     : kind == BT  ? l.number > r.number
                                   : l.number >= r.number;
        else
            result = kind == LT    ? lb < rb
                     : kind == LET ? lb <= rb
                     : kind == BT  ? lb > rb
                                   : lb >= rb;
        WriteTruth(out, result);
        return true;
    }
    case AND:
        WriteTruth(out, l.truth && r.truth);
        return true;
    case OR:
        WriteTruth(out, l.truth || r.truth);
        return true;
    case EQUAL:
        return Assign(node, right, frame, depth);
    case PLUSPLUS:
    case MINUSMINUS:
        // Starts from the truncated view, so a variable holding 1.5 becomes 2 on increment.
        if (reference)
            *reference = CVariant(kind == PLUSPLUS ? WrapAdd(l.integer, 1) : WrapSub(l.integer, 1));
        return true;
    default:
        AddError(node, CString("Illegal operation: %").Arg(node->toString(true)));
        return false;
    }
}

// ---- Assignment ----

bool CScript::Assign(CElementNode* node, CStream& value, SFunction* frame, int depth)
{
    // Only a named variable can be a target; anything else is an error that stops the walk.
    if (node->GetType() != VARIABLE || node->IsEmpty())
    {
        AddError(node, CString("Can't assign value to %").Arg(node->IsEmpty() ? CString("null") : node->toString(true)));
        return false;
    }
    CElement key;
    bool built = false;
    CVariant* target = Resolve(node, frame, depth, key, built);
    // Resolve returns null both for a new variable and for a name that could not be built; built
    // tells them apart. In the second case nothing is stored, but the walk goes on.
    if (!built)
        return true;
    const CVariant assigned(value, CVariant::unknown);
    if (target)
    {
        if (Tracing())
            Trace(CString("Replace old value %=%->%")
                      .Arg(key.toString(false))
                      .Arg(Cut80(target->toString()))
                      .Arg(Cut80(value.toString())));
        *target = assigned;
        return true;
    }
    // An existing variable was replaced in place above. A new one goes into the current frame, and
    // without a frame the value is dropped silently.
    if (!frame || !frame->variables)
        return true;
    if (Tracing())
        Trace(CString("Set local %=>%").Arg(key.toString(false)).Arg(Cut80(value.toString())));
    (*frame->variables)[key] = assigned;
    return true;
}

// ---- Variable references ----

CVariant* CScript::ResolveVariable(CElementNode* node, SFunction* frame, int depth, CElement& key)
{
    // For callers that need only the variable; a missing one and a failed name both come back as
    // null.
    bool built = false;
    return Resolve(node, frame, depth, key, built);
}

// Builds the flat key under which a variable is stored and looks it up. Index and member are
// evaluated and added after a dot each, so $items[0].name becomes items.0.name, the same form
// JsonToVariables stores. built turns true only when the whole key is ready.
CVariant* CScript::Resolve(CElementNode* node, SFunction* frame, int depth, CElement& key, bool& built)
{
    built = false;
    if (!node)
        return nullptr;
    key = CElement(node->element.Bytes(), VARIABLE);
    if (node->index)
    {
        // The stream writes into the key's own bytes, so what Echo evaluates becomes part of the
        // name. After a failure the key may be left half built.
        CStream part(&key.Bytes(), 0);
        part.SetThreadOwned(true);
        part.WriteByte('.');
        if (!Echo(node->index, true, true, frame, depth + 1, part))
        {
            AddError(node, CString("Evaluate %[] failed").Arg(node->toString(false)));
            return nullptr;
        }
    }
    if (node->op && node->op->GetType() == DOT)
    {
        CStream part(&key.Bytes(), 0);
        part.SetThreadOwned(true);
        part.WriteByte('.');
        if (!Echo(node->op->content, true, true, frame, depth + 1, part))
        {
            AddError(node, CString("Evaluate %[].* failed").Arg(node->toString(false)));
            return nullptr;
        }
    }
    built = true;
    return FindVariable(key, frame);
}

// ---- JSON into variables ----

bool CScript::JsonToVariables(SFunction* frame, CElementNode* node, const CString& prefix, bool chain)
{
    // Starts the recursion at level 0 and hands the prefix on as bytes, the form in which names
    // are extended.
    return JsonToVariables(frame, node, prefix.toByteArray(0), chain, 0);
}

void CScript::SetJsonVariable(SFunction* frame, const CByteArray& name, const CVariant& value)
{
    // An empty name is skipped, so a top-level value without a prefix is not stored.
    if (!frame || !frame->variables || name.count == 0)
        return;
    (*frame->variables)[CElement(name, VARIABLE)] = value;
}

bool CScript::JsonToVariables(SFunction* frame, CElementNode* node, const CByteArray& prefix, bool chain,
                              int level)
{
    // Trees come from the JSON parser, whose nesting is bounded; hand-made
    // trees are held to the evaluator's limit as well.
    if (level > kMaxDepth)
        return true;
    // Flattens a tree into variables. With prefix o, {"a":1,"b":[5,6]} gives o.a=1, o.b.0=5,
    // o.b.1=6, o.b=2 for the length of the array and o=2 for the number of members.
    unsigned handled = 0;
    for (; node; node = chain ? node->next : nullptr)
    {
        // The parser keeps an empty object or array as one blank node: no member.
        if (node->IsBlank())
            continue;
        ++handled;
        if (node->op)
        {
            // A node with op is a member: its own text extends the name and op holds the value.
            CByteArray name(prefix);
            name.Append('.', 1);
            node->element.AppendText(name, false);
            JsonToVariables(frame, node->op, name, true, level + 1);
        }
        else if (node->index || node->params)
        {
            unsigned number = 0;
            // Items are numbered from 0 in list order. Blank ones are passed over without using up
            // a number, so the indexes have no gaps.
            for (CElementNode* item = node->index ? node->index : node->params; item; item = item->next)
            {
                if (item->IsBlank())
                    continue;
                CByteArray name(prefix);
                char digits[16];
                const int n = std::snprintf(digits, sizeof digits, ".%u", number++);
                name.Append(CByteArray(digits, static_cast<unsigned>(n)), 0);
                // Chain is off because this loop steps through the items itself; otherwise the
                // later items would be stored again under the first one's name.
                JsonToVariables(frame, item, name, false, level + 1);
            }
            // The length is stored under the array's own name, also when it is 0 or 1.
            SetJsonVariable(frame, prefix, CVariant(CString::fromUInt(number)));
        }
        else if (node->content)
        {
            JsonToVariables(frame, node->content, prefix, true, level + 1);
        }
        else if (prefix.count)
        {
            const CString text = node->toString(false);
            if (Tracing())
                Trace(CString("Add '%::$%=%'").Arg(frame ? frame->name : CString()).Arg(CString(prefix)).Arg(text));
            SetJsonVariable(frame, prefix, CVariant(text));
        }
    }
    // A count is stored for two or more nodes only. With a single one the name may already hold
    // that node's value or an array's length, which the count would overwrite.
    if (handled > 1 && prefix.count)
        SetJsonVariable(frame, prefix, CVariant(CString::fromUInt(handled)));
    return true;
}
