#pragma once
// The interpreter layer that gives page and race scripts the system's tables: selects into the
// session's datasets, free SQL, inserts from posted forms, updates and deletes of dataset rows,
// column definitions, escaping and the datasets' clean-up and sorting. Owns its table; the
// tables belong to the registry. One thread runs an interpreter at a time; the functions of all
// interpreters of the process run one after the other under one lock. Built into lw_web (it
// derives from the page layer).

#include "common/base/CAvlTree.h"
#include "common/script/CScriptHtml.h"

class CScriptDataBase : public CScriptHtml
{
public:
    typedef void (CScriptDataBase::*DataBaseBuiltin)(CScript::SFunction& call, CStream& out, bool& handled);

    CScriptDataBase();
    ~CScriptDataBase() override;

    bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled) override;
    void ListFunctions(CRows& out) override;

protected:
    void function_database(SFunction& call, CStream& out, bool& handled);
    void function_databaseQuery(SFunction& call, CStream& out, bool& handled);
    void function_databaseInsert(SFunction& call, CStream& out, bool& handled);
    void function_databaseUpdate(SFunction& call, CStream& out, bool& handled);
    void function_databaseDelete(SFunction& call, CStream& out, bool& handled);
    void function_getMetadata(SFunction& call, CStream& out, bool& handled);
    void function_sqlEscape(SFunction& call, CStream& out, bool& handled);
    void function_clearDataset(SFunction& call, CStream& out, bool& handled);
    void function_sortDataset(SFunction& call, CStream& out, bool& handled);

private:
    CAvlTree<CElement, DataBaseBuiltin> dataBaseBuiltins;
};
