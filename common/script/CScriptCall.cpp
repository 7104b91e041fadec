// Calls and parameters: dispatch of names, user functions, the layers'
// built-ins, binding of arguments, and the return and exit built-ins. Built
// into lw_script.
#include "common/script/CScript.h"

#include "common/base/CLogger.h"

// Resolves a name met by the evaluator and runs what it stands for. A built-in is looked up first,
// so a script function of the same name cannot take its place. A name with no parameters is
// written out as plain text, which is how sha256 in hash(sha256,$data) becomes an argument. User
// functions and the layers' built-ins both put an entry on m_callStack, bind their arguments in
// the caller's frame and write their result straight to the output. Setting returned on a frame
// ends the statement walk there.
bool CScript::EvaluateLabel(CElementNode*& node, SFunction* frame, int depth, CStream& out)
{
    if (Builtin* builtin = m_builtins.Find(node->element))
    {
        if (m_watchRuns && !IsPureBuiltin(*builtin))
            m_runUnsteady = true;
        return (this->**builtin)(node, frame, depth, out);
    }
    if (!node->params)
    {
        out.WriteBytes(node->element.Bytes());
        return true;
    }
    if (node->content)
    {
        if (RunRootFunction(frame, node, depth, out))
            return true;
        if (frame && frame->returned)
            return true;
        if (frame)
            frame->returned = true;
        AddError(node, CString("Function prepare failed: %()").Arg(node->toString(true)));
        return false;
    }
    if (SFunction* entry = FindFunction(frame, node->element.Bytes()))
        return CallUserFunction(entry, node, frame, depth, out);
    CallLayerBuiltin(node, frame, depth, out);
    return true;
}

bool CScript::CallUserFunction(SFunction* entry, CElementNode* node, SFunction* frame, int depth, CStream& out)
{
    // The call runs on a copy, so its returned flag is not left on the entry. The stack entry
    // points at this local and must be removed before the method leaves.
    SFunction call(*entry);
    SStack* stack = new SStack(&call);
    m_callStack.AddTail(stack);
    SetCallParameters(frame, &call, node->params, depth + 1);
    CollectFunctions(&call, false);
    const bool ok = RunFunction(&call, depth + 1, out);
    delete m_callStack.RemoveTail();
    if (ok)
    {
        if (Tracing())
            Trace(CString("function %() succeeded").Arg(call.name));
        return true;
    }
    // Marks the caller as finished too, so its later statements do not run after a failed call.
    if (frame)
        frame->returned = true;
    AddError(node, CString("Function call failed: %()").Arg(call.name));
    return false;
}

void CScript::CallLayerBuiltin(CElementNode* node, SFunction* frame, int depth, CStream& out)
{
    SFunction call(node->toString(true), frame, node);
    SStack* stack = new SStack(&call);
    m_callStack.AddTail(stack);
    CollectParameters(node->params, &call, true);
    SetCallParameters(frame, &call, node->params, depth + 1);
    bool handled = false;
    // A layer's built-in is steady only when it leaves an observation of what it read.
    const bool outerObserved = m_callObserved;
    // Cleared after the arguments were evaluated, so what they observed does not count for this
    // call. The outer value is restored below, so this call does not count for an enclosing one.
    m_callObserved = false;
    const bool known = CallBuiltin(call, depth + 1, out, handled);
    if (m_watchRuns && !m_callObserved)
        m_runUnsteady = true;
    m_callObserved = outerObserved;
    if (!known)
    {
        // An unknown name is only reported and the script goes on, as EvaluateLabel still answers
        // true. A known built-in that was not handled ends the calling frame.
        AddError(node, CString("Function '%' not defined").Arg(node->toString(false)));
    }
    else if (!handled)
    {
        AddError(node, CString("Extermal function '%' failed").Arg(node->toString(false)));
        if (frame)
            frame->returned = true;
    }
    else if (Tracing())
    {
        Trace(CString("External call %() succeeded").Arg(call.name));
    }
    delete m_callStack.RemoveTail();
}

void CScript::SetCallParameters(SFunction* caller, SFunction* callee, CElementNode* argument, int depth)
{
    if (!callee || !callee->variables)
        return;
    const bool tracing = Tracing();
    if (tracing && callee->parameters.count)
        Trace(CString("Set call parameters to '%()'").Arg(callee->name));
    // Arguments match by position: with parameters a and b and the single argument 5, a gets 5 and
    // b falls to its default.
    for (unsigned k = 0; k < callee->parameters.count; ++k)
    {
        const CTypeValue<CElement, CElementNode*>& parameter = callee->parameters.data[k];
        if (tracing)
            Trace(CString("Parameter(%)=%").Arg(k).Arg(parameter.key.toString(true)));
        if (argument && argument->GetType() != UNKNOWN)
        {
            CStream value;
            value.SetThreadOwned(true);
            // Chain is off, so this evaluates one argument and not those linked after it. A
            // failure does not stop the binding of the rest.
            if (Echo(argument, true, false, caller, depth + 1, value))
            {
                (*callee->variables)[parameter.key] = CVariant(value, CVariant::unknown);
                if (tracing)
                    Trace(CString("Evaluated: %=>%").Arg(parameter.key.toString(true)).Arg(value.toString()));
            }
            else
            {
                (*callee->variables)[parameter.key] = CVariant(CVariant::constchararray);
                if (tracing)
                    Trace(CString("Evaluation failed for '%'").Arg(parameter.key.toString(true)));
            }
            argument = argument->next;
        }
        else if (parameter.value)
        {
            CByteArray bytes;
            CStream value(&bytes, 0);
            value.SetThreadOwned(true);
            // Defaults are evaluated in the callee's frame, unlike arguments, so a default can use
            // parameters bound before it.
            if (Echo(parameter.value, true, false, callee, depth + 1, value))
            {
                (*callee->variables)[parameter.key] = CVariant(CString(bytes));
                if (tracing)
                    Trace(CString("Default value evaluated: '%'").Arg(CString(bytes)));
            }
            else
            {
                AddError(argument, CString("Default value evaluation failed, %::%")
                                       .Arg(callee->name)
                                       .Arg(parameter.key.toString(false)));
            }
        }
        else if (tracing)
        {
            Trace(CString("Call parameter not set for '%'").Arg(parameter.key.toString(true)));
        }
    }
}

bool CScript::RunFunction(SFunction* call, int depth, CStream& out)
{
    if (!call || !call->node || !call->node->content)
        return false;
    // Echo leaves at once on a frame that has returned, so a set flag would keep the body from
    // running.
    call->returned = false;
    if (Tracing())
        call->LogSignature(CString("CALL-IN: "));
    const bool ok = Echo(call->node->content, true, true, call, depth + 1, out);
    if (Tracing())
        call->LogSignature(CString(ok ? "CALL-OUT: " : "CALL-OUT WITH HandleError: "));
    return ok;
}

bool CScript::BuiltinReturn(CElementNode*& node, SFunction* call, int, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("Return from function"));
        return true;
    }
    // The flag stops every Echo loop working on this frame, also those inside brackets. Nothing is
    // written here: a function's result is what its body wrote before the return.
    call->returned = true;
    node = nullptr;
    if (Tracing())
        Trace(CString("Return from function: %").Arg(call->name));
    return true;
}

bool CScript::BuiltinExit(CElementNode*&, SFunction* call, int, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("Exit from script"));
        return true;
    }
    // Echo tests this flag around each node and then answers true, so an exit unwinds as success
    // and keeps the output written so far.
    m_stopRequested.store(true);
    Trace(CString("Exit"));
    return true;
}
