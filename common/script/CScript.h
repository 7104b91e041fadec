#pragma once
// The interpreter of the system's script language: one parsed script, its own
// variables, the error lines of the last load and run, the table of built-in
// functions and the call stack of the run in progress. Owns its tree, its
// variables and every call-stack entry it pushes. One thread runs an
// interpreter at a time; only Stop and Unload may come from another thread.
// Built into lw_script.

#include "common/base/CArray.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CAvlTree.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CList.h"
#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/base/CThread.h"
#include "common/base/CTypeValue.h"
#include "common/base/CVariant.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CRows;

class CScript : public CTokens
{
public:
    struct SFunction;
    struct SStack;
    typedef void (*CScriptDebugCallback)(CList<SStack*>* callStack, SFunction* frame, CElementNode* node,
                                         int depth);
    typedef bool (CScript::*Builtin)(CElementNode*& node, SFunction* call, int depth, CStream& out);

    // One function of a script, or one call frame.
    struct SFunction
    {
        CString name;
        SFunction* parent = nullptr;  // not owned: where names missing here are looked up
        CElementNode* node = nullptr; // not owned: definition, call node or first statement
        CArray<CTypeValue<CElement, CElementNode*>> parameters;
        // Not owned: the frame's variables while it runs, else null.
        CAvlThreadSafeTree<CElement, CVariant>* variables = nullptr;
        // The functions defined among this frame's statements, by name (kind STRING).
        CAvlTree<CElement, SFunction> functions;
        bool returned = false;

        SFunction() {}
        // The integer is not read: layers pass one to ask a built-in for its usage text.
        explicit SFunction(int) {}
        SFunction(const CString& name, SFunction* parent, CElementNode* node);
        // Name, parent, node, parameters and functions; no variables, not returned.
        SFunction(const SFunction& other);
        SFunction& operator=(const SFunction& other);
        virtual ~SFunction();

        unsigned GetParamCount() const { return parameters.count; }
        // The value under the index-th key (added as the number 0 when missing); a value of
        // kind unknown for an index past the parameters.
        CVariant GetParam(unsigned index);
        CElement GetParamName(unsigned index) const;
        void LogSignature(const CString& prefix) const;
    };

    // One call in progress: its own output, its variables and its frame (not owned).
    struct SStack
    {
        CStream stream;
        CAvlThreadSafeTree<CElement, CVariant> variables;
        SFunction* frame;

        explicit SStack(SFunction* frame, bool bind = true);
        ~SStack();
        SStack(const SStack&) = delete;
        SStack& operator=(const SStack&) = delete;
    };

    CScript();
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // ---- Virtual interface, in slot order ----
    virtual bool RunRootFunction(SFunction* frame, CElementNode* definition, int depth, CStream& out);
    virtual bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled);
    virtual void DebugStep(SFunction* frame, CElementNode* node, int depth);
    virtual void OnFinished(bool result);
    virtual void ListFunctions(CRows& out);

    // ---- Loading and running ----
    bool Load(const CString& text);
    bool SetTree(CElementNode* root);
    bool IsLoaded() const { return m_parser.HasTree(); }
    bool SaveAscii(CByteArray& out, bool statements);
    bool Run(CStream& out);
    bool IsRunning() const { return m_running.load(); }
    void Stop() { m_stopRequested.store(true); }
    // Refused, with a log line, on the thread that runs the script.
    void Unload(bool clearVariables);

    // ---- Steady runs ----
    // What a built-in read, able to tell whether it would read the same now.
    struct SObservation
    {
        virtual ~SObservation() = default;
        virtual bool Unchanged() = 0;
    };
    // While watching, each run notes whether it was steady: it called only built-ins that read
    // nothing from outside the script or that left an observation of what they read, changed
    // none of the script's variables and reported no error. Run again while every observation
    // holds, such a run would do and print the same again.
    void SetWatchRuns(bool on) { m_watchRuns = on; }
    bool IsWatchingRuns() const { return m_watchRuns; }
    bool LastRunSteady() const { return m_lastRunSteady; }
    void ForgetLastRun();
    bool ObservationsHold();
    // For a built-in during a watched run; takes the observation over.
    void Observe(SObservation* observation);
    // The same type and the same bytes: no conversion makes two values equal.
    static bool SameValue(const CVariant& a, const CVariant& b);

    void AddError(CElementNode* at, const CString& text);
    bool GetErrors(CStringArray& out) const;
    void SetVariables(const CAvlThreadSafeTree<CElement, CVariant>& values);
    CAvlThreadSafeTree<CElement, CVariant>& GetVariables() { return m_variables; }

    static CVariant* FindVariable(const char* name, SFunction* frame);
    static CVariant* FindVariable(const CElement& name, SFunction* frame);
    static SFunction* FindVariableFrame(SFunction* start, const CElement& name, bool exact);
    bool CollectFunctions(SFunction* frame, bool fromNode);
    static void CollectParameters(CElementNode* first, SFunction* target, bool call);
    SFunction* FindFunction(SFunction* frame, const CString& name);
    static SFunction* FindFunctionByNode(SFunction* frame, CElementNode* definition);

    static void SetDocumentRoot(const CString& path);
    static CString GetDocumentRoot();
    static void SetIncludeRoot(const CString& path);

    // The debugger's switches and callback act on this interpreter only.
    void SetDebugCallback(CScriptDebugCallback callback) { m_debugCallback.store(callback); }
    void SetTrace(bool on) { m_trace.store(on); }
    void SetStep(bool on) { m_step.store(on); }
    bool IsTracing() const { return m_trace.load(); }

    // How deep evaluations may nest before a run fails; fits an 8 MB stack.
    static const int kMaxDepth;

    // ---- Evaluator ----
    bool Echo(CElementNode* node, bool operators, bool chain, SFunction* frame, int depth, CStream& out);
    static bool IsTrue(const CString& text);
    static bool IsTrue(CStream& value);
    CVariant* ResolveVariable(CElementNode* node, SFunction* frame, int depth, CElement& key);
    bool JsonToVariables(SFunction* frame, CElementNode* node, const CString& prefix, bool chain);

    // ---- Calls ----
    void SetCallParameters(SFunction* caller, SFunction* callee, CElementNode* firstArgument, int depth);
    bool RunFunction(SFunction* call, int depth, CStream& out);

    // ---- Rules shared by the built-ins ----
    bool EvaluateArgument(CElementNode* node, int index, SFunction* call, int depth, CByteArray& value);

    // ---- Encoding, hash, random, file, stream, console, global-variable, transaction and mail
    // built-ins ----

    // The folder of the program's own files that file built-ins reach besides the document root:
    // the user folder of the folder rules (common/widgets/FolderPaths.h), so scripts and the
    // settings store agree. SetUserFolder puts a folder of the caller's own in its place (tests);
    // an empty path goes back to the folder rules. Always ends in "/".
    static void SetUserFolder(const CString& path);
    static CString GetUserFolder();
    // How long beginTransaction waits for a lock held by another script before the run fails.
    static void SetTransactionWait(unsigned milliseconds);
    static unsigned GetTransactionWait();
    // The global variables (setGlobal, getGlobal), shared by every script of the process.
    static CAvlThreadSafeTree<CElement, CVariant>& GetGlobalVariables();
    // The most bytes one random() call writes.
    static const unsigned kMaxRandomLength;

    // Asked before save() or erase() touches a file (data is null for erase) with the path as
    // it goes to the file system; false refuses the call, which then writes nothing and answers
    // as a failed one. Without a guard every call goes on to the path checks.
    typedef std::function<bool(const char* builtin, const CString& path, const CByteArray* data)> FileWriteGuard;
    void SetFileWriteGuard(const FileWriteGuard& guard) { m_fileWriteGuard = guard; }

private:
    bool BuiltinBase64Encode(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinBase64Decode(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinBase64UrlEncode(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinBase64UrlDecode(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinHtmlEncode(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinHtmlDecode(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinHash(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinEncrypt(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinDecrypt(CElementNode*& node, SFunction* call, int depth, CStream& out);
    // encrypt() and decrypt(): the cipher of the name in its default state.
    bool CipherBuiltin(CElementNode* node, SFunction* call, int depth, CStream& out, bool decrypt);
    bool BuiltinRandom(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinLoad(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinSave(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinErase(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinFiles(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinFolders(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinStream(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinReadln(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinStreamCount(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinPrint(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinPrintln(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinTrace(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinSetGlobal(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinGetGlobal(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinBeginTransaction(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinEndTransaction(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinSendMail(CElementNode*& node, SFunction* call, int depth, CStream& out);

    // Every argument with its operators, the outputs joined in order.
    bool EvaluateArguments(CElementNode* node, SFunction* call, int depth, CByteArray& value);
    bool Base64Builtin(CElementNode* node, SFunction* call, int depth, CStream& out, bool url, bool decode);
    bool ListBuiltin(CElementNode* node, SFunction* call, int depth, CStream& out, bool folders);
    bool PrintBuiltin(CElementNode* node, SFunction* call, int depth, CStream& out, bool line);
    // The stream a stream built-in reads: the named stream of label, or with no label the
    // innermost call's own stream (null when the call stack is empty).
    CStream* ChooseStream(const CByteArray& label);
    // The stream the first argument names, as ChooseStream; null, with the built-in's error,
    // when the call stack is empty.
    CStream* LabelledStream(CElementNode* node, SFunction* call, int depth, const char* builtin);
    // Leaves every transaction lock the run entered and still holds; the last step of a run.
    void ReleaseTransactions();

    static CAvlThreadSafeTree<CString, CCriticalSection>& TransactionLocks();

    // A transaction lock this run entered, with the number of entries not yet left.
    struct SHeldLock
    {
        CCriticalSection* lock; // not owned: an entry of TransactionLocks, never removed
        int count;
        CString name;
    };
    CArray<SHeldLock> m_heldLocks; // used only by the thread that runs the script

protected:
    // Trace lines are built only while the switch is on and a log is written.
    bool Tracing() const;
    void Trace(const CString& text) const;
    CList<SStack*>& GetCallStack() { return m_callStack; }

private:
    // The built-ins of the table.
    bool BuiltinIf(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinFor(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinDo(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinWhile(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinSwitch(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinReturn(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinExit(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinSleep(CElementNode*& node, SFunction* call, int depth, CStream& out);
    // ---- Text, array, number and time built-ins ----
    bool BuiltinLeft(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinRight(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinSubstr(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinIndexOf(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinCount(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinReplace(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinToUpper(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinToLower(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinToColor(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinMatch(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinSplit(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinExplode(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinItems(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinDelete(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinJson2Array(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinRound(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinCeil(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinFloor(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinAbs(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinDatetime(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinMs2Time(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinGetMsTime(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinToMsTime(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinGetEpochTime(CElementNode*& node, SFunction* call, int depth, CStream& out);
    bool BuiltinToEpochTime(CElementNode*& node, SFunction* call, int depth, CStream& out);
    // Writes the usage text line; true.
    static bool WriteUsage(CStream& out, const char* text);
    // Evaluates one argument; on failure adds error at the name node and returns false.
    bool TakeArgument(CElementNode* node, int index, SFunction* call, int depth, CByteArray& value,
                      const char* error);
    // ---- End of the text, array, number and time built-ins ----

    void FillBuiltins();

    bool EvaluateOperator(CElementNode* node, SFunction* frame, int depth, CStream& out);
    bool Assign(CElementNode* node, CStream& value, SFunction* frame, int depth);
    bool EvaluateLabel(CElementNode*& node, SFunction* frame, int depth, CStream& out);
    bool CallUserFunction(SFunction* entry, CElementNode* node, SFunction* frame, int depth, CStream& out);
    void CallLayerBuiltin(CElementNode* node, SFunction* frame, int depth, CStream& out);
    // built: false when an index or member part failed and no key was made.
    CVariant* Resolve(CElementNode* node, SFunction* frame, int depth, CElement& key, bool& built);
    SFunction* FindFunction(SFunction* frame, const CByteArray& name);
    bool JsonToVariables(SFunction* frame, CElementNode* node, const CByteArray& prefix, bool chain,
                         int level);
    void SetJsonVariable(SFunction* frame, const CByteArray& name, const CVariant& value);

    CList<SStack*> m_callStack; // entries owned by the run or call that pushed them
    FileWriteGuard m_fileWriteGuard;
    CAvlThreadSafeTree<CElement, CVariant> m_variables;
    CStringArray m_errors;
    CAvlTree<CElement, Builtin> m_builtins;
    std::atomic<bool> m_running;
    std::atomic<bool> m_stopRequested;
    CParser m_parser;
    // The text the tree was parsed from, while the tree is that text's alone (no include);
    // empty otherwise. Loading the same text again keeps the tree.
    CString m_loadedText;
    std::atomic<std::thread::id> m_runThread;
    std::atomic<CScriptDebugCallback> m_debugCallback;
    std::atomic<bool> m_trace;
    std::atomic<bool> m_step;

    // The steady-run watch: used only by the thread that runs the script.
    static bool IsPureBuiltin(Builtin builtin);
    bool m_watchRuns = false;
    bool m_lastRunSteady = false;
    bool m_runUnsteady = false;
    bool m_callObserved = false;
    std::vector<std::unique_ptr<SObservation> > m_observations;
};

// The script debugger's worker: runs its script on its own thread with a stack
// deep enough for the evaluator's nesting limit. Owns the script.
class CScriptThread : public CThread
{
public:
    explicit CScriptThread(CScript* script = nullptr);
    ~CScriptThread() override;

    CScript* GetScript() const { return m_script; }
    CStream& GetOutput() { return m_out; }
    bool GetResult() const { return m_result.load(); }

protected:
    void run() override;

private:
    CStream m_out;
    CScript* m_script; // owned
    std::atomic<bool> m_result;
};
