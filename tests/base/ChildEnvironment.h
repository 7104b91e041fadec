#pragma once
// The environment of a program a test starts, made in full before the fork: the child of a
// process with threads must not allocate (setenv does), since another thread may have held the
// allocator's lock at the fork, so the child only redirects its files and calls execve.

#include <unistd.h> // environ

#include <string>
#include <vector>

namespace testenv
{

class ChildEnvironment
{
public:
    // This process's environment to start from.
    ChildEnvironment()
    {
        for (char** e = environ; *e; ++e)
            entries.emplace_back(*e);
    }
    ChildEnvironment& Set(const std::string& name, const std::string& value)
    {
        Unset(name);
        entries.push_back(name + "=" + value);
        return *this;
    }
    ChildEnvironment& Unset(const std::string& name)
    {
        const std::string prefix = name + "=";
        for (auto it = entries.begin(); it != entries.end();)
            it = it->compare(0, prefix.size(), prefix) == 0 ? entries.erase(it) : it + 1;
        return *this;
    }
    // The list execve takes; valid until the next change.
    char** Data()
    {
        pointers.clear();
        for (std::string& e : entries)
            pointers.push_back(&e[0]);
        pointers.push_back(nullptr);
        return pointers.data();
    }

private:
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

} // namespace testenv
