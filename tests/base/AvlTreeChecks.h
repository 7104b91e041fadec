#pragma once
// Helpers shared by the map tests: a tree's shape as text, a full invariant
// check, and a text key with the system's order (letter case ignored) and
// exact equality.

#include "common/base/CString.h"

#include <cctype>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

// Text key ordered ignoring ASCII letter case and equal only letter for letter.
struct CaseKey
{
    std::string text;
    CaseKey() = default;
    CaseKey(int) {} // the arrays' fill value
    CaseKey(const char* t) : text(t) {}
    CaseKey(std::string t) : text(std::move(t)) {}
    bool operator==(const CaseKey& other) const { return text == other.text; }
};

struct CaseLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i)
        {
            const int x = std::tolower(static_cast<unsigned char>(a[i]));
            const int y = std::tolower(static_cast<unsigned char>(b[i]));
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
};

inline bool operator<(const CaseKey& a, const CaseKey& b) { return CaseLess()(a.text, b.text); }

inline std::string TextOf(const CaseKey& key) { return key.text; }
inline std::string TextOf(const CString& key) { return key.c_str(); }
template <class T> std::string TextOf(const T& key)
{
    std::ostringstream out;
    out << key;
    return out.str();
}

// The key type of a map.
template <class Map> using KeyOf = typename std::decay<decltype(std::declval<Map&>().GetRoot()->key)>::type;

// "key(left,right)", a leaf as "key", an absent child as "-".
template <class Node> std::string Shape(const Node* node)
{
    if (!node)
        return "-";
    std::string out = TextOf(node->key);
    if (node->left || node->right)
        out += "(" + Shape(node->left) + "," + Shape(node->right) + ")";
    return out;
}

// Checks heights, balance and order below node and counts its nodes; the
// first fault found goes to fault. prev is the last key met in order.
template <class Node> struct AvlChecker
{
    std::string fault;
    unsigned nodes = 0;
    const Node* prev = nullptr;

    unsigned Walk(const Node* node)
    {
        if (!node || !fault.empty())
            return 0;
        const unsigned l = Walk(node->left);
        if (prev && node->key < prev->key)
            Fail(node, "out of order");
        prev = node;
        ++nodes;
        const unsigned r = Walk(node->right);
        if (node->height != (l > r ? l : r) + 1)
            Fail(node, "wrong height");
        if (l > r + 1 || r > l + 1)
            Fail(node, "out of balance");
        return node->height;
    }

    void Fail(const Node* node, const char* what)
    {
        if (!fault.empty())
            return;
        fault = std::string(what) + " at " + TextOf(node->key);
    }
};

// Empty when the tree below root is a valid AVL tree of count nodes.
template <class Node> std::string CheckTree(const Node* root, unsigned count)
{
    AvlChecker<Node> checker;
    checker.Walk(root);
    if (!checker.fault.empty())
        return checker.fault;
    if (checker.nodes != count)
        return "count " + std::to_string(count) + " but " + std::to_string(checker.nodes) + " nodes";
    return std::string();
}
