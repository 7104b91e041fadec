#pragma once
// A compact text of a tree's shape for table tests: each node as its
// decorated text ("_" for a blank node), params in (), index in [], the
// operator chain in <>, content in {}, siblings joined by " -> ".

#include "common/script/CElementNode.h"

#include <string>

inline std::string ShapeOf(const CElementNode* node)
{
    std::string out;
    for (const CElementNode* n = node; n; n = n->next)
    {
        if (n != node)
            out += " -> ";
        const std::string text = n->element.toString(true).c_str();
        out += text.empty() ? "_" : text;
        if (n->params)
            out += "(" + ShapeOf(n->params) + ")";
        if (n->index)
            out += "[" + ShapeOf(n->index) + "]";
        if (n->op)
            out += "<" + ShapeOf(n->op) + ">";
        if (n->content)
            out += "{" + ShapeOf(n->content) + "}";
    }
    return out;
}
