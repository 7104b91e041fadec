#pragma once
// Ordered map: a height-balanced (AVL) tree of nodes that own their subtrees,
// keys and values. Not locked: its owner serialises every use (see
// CAvlThreadSafeTree for maps shared between threads).
//
// Keys are placed by K's <, the key being placed or sought on the left; a
// key that is not less goes right, so equal keys follow each other in the
// order they were added. Entries are recognised by K's ==. The two need not
// agree: CString orders ignoring letter case but is equal only letter for
// letter, so "abc" and "ABC" are two entries that list next to each other.
// Rebalancing only relinks nodes, so a value keeps its address until its own
// entry is removed or the map is cleared, assigned or destroyed.

#include "common/base/CArray.h"
#include "common/base/CAvlTraits.h"

// The tree algorithms shared by the plain and the locked map's nodes. Node has
// height, left, right, key and value, and is built from (key) or (key, value).
template <class Node> struct CAvlOps
{
    typedef typename Node::Key K;
    typedef CAvlKeyOrder<K> Order;

    static unsigned Height(const Node* node) { return node ? node->height : 0; }

    static void UpdateHeight(Node* node)
    {
        const unsigned l = Height(node->left);
        const unsigned r = Height(node->right);
        node->height = (l > r ? l : r) + 1;
    }

    static int Lean(const Node* node) { return int(Height(node->right)) - int(Height(node->left)); }

    static Node* RotateRight(Node* node)
    {
        Node* top = node->left;
        node->left = top->right;
        top->right = node;
        UpdateHeight(node);
        UpdateHeight(top);
        return top;
    }

    static Node* RotateLeft(Node* node)
    {
        Node* top = node->right;
        node->right = top->left;
        top->left = node;
        UpdateHeight(node);
        UpdateHeight(top);
        return top;
    }

    // Only an exact difference of 2 rotates; a heavy child of equal subtrees
    // (met after removals) gets the single rotation.
    static Node* Balance(Node* node)
    {
        UpdateHeight(node);
        const int lean = Lean(node);
        if (lean == 2)
        {
            if (Lean(node->right) < 0)
                node->right = RotateRight(node->right);
            return RotateLeft(node);
        }
        if (lean == -2)
        {
            if (Lean(node->left) > 0)
                node->left = RotateLeft(node->left);
            return RotateRight(node);
        }
        return node;
    }

    // Links a new node built from (key, args...) into the subtree and returns
    // the subtree's new root; created receives the new node. Nothing is linked
    // when building the node fails.
    template <class... A> static Node* Insert(Node* node, Node*& created, const K& key, const A&... args)
    {
        if (!node)
        {
            created = new Node(key, args...);
            return created;
        }
        if (Order::Compare(key, node->key) < 0)
            node->left = Insert(node->left, created, key, args...);
        else
            node->right = Insert(node->right, created, key, args...);
        return Balance(node);
    }

    // Links a node the caller built (unlinked, height 1) as Insert links the one it builds, and
    // returns the subtree's new root.
    static Node* Link(Node* node, Node* created)
    {
        if (!node)
            return created;
        if (Order::Compare(created->key, node->key) < 0)
            node->left = Link(node->left, created);
        else
            node->right = Link(node->right, created);
        return Balance(node);
    }

    // The node a lookup of key finds, or null. Keys that are neither less nor
    // greater than key without being equal to it may sit on either side of
    // each other after rotations, so at such a node both subtrees are
    // searched (the right one first). With a root given, a child link back to
    // it is reported as damage instead of followed.
    static Node* Find(Node* node, const K& key, const Node* root)
    {
        Node* const start = node;
        if (Node* found = FindOnPath(node, key, root))
            return found;
        return Order::MayBeElsewhere(key) ? Scan(start, key, root) : nullptr;
    }

    // Every node of the subtree, in key order, for keys the path can miss.
    static Node* Scan(Node* node, const K& key, const Node* root)
    {
        for (; node; node = node->right)
        {
            if (root && (node->left == root || node->right == root))
                return nullptr;
            if (Node* found = Scan(node->left, key, root))
                return found;
            if (key == node->key)
                return node;
        }
        return nullptr;
    }

    static Node* FindOnPath(Node* node, const K& key, const Node* root)
    {
        while (node)
        {
            if (root && (node->left == root || node->right == root))
            {
                LogGlobalError("Tree is broken!");
                return nullptr;
            }
            if (!Order::equalIsEquivalent && key == node->key)
                return node;
            const int order = Order::Compare(key, node->key);
            if (order < 0)
                node = node->left;
            else if (order > 0)
                node = node->right;
            else
            {
                if (Order::equalIsEquivalent && key == node->key)
                    return node;
                if (Node* found = FindOnPath(node->right, key, root))
                    return found;
                node = node->left;
            }
        }
        return nullptr;
    }

    // Unlinks the leftmost node of the subtree (which the caller has located)
    // and returns the subtree's new root; the node itself is left as it was.
    static Node* DetachMin(Node* node)
    {
        if (!node->left)
            return node->right;
        node->left = DetachMin(node->left);
        return Balance(node);
    }

    // Deletes the node that a lookup of key finds, replacing it by its
    // successor, and returns the subtree's new root; removed tells whether a
    // node went.
    static Node* Remove(Node* node, const K& key, bool& removed)
    {
        Node* result = RemoveOnPath(node, key, removed);
        if (removed || !Order::MayBeElsewhere(key))
            return result;
        // The key that a lookup finds off the path: remove that very node.
        Node* target = Scan(result, key, nullptr);
        return target ? RemoveNode(result, target, removed) : result;
    }

    // Removes the given node, found by its own key's order and its address.
    static Node* RemoveNode(Node* node, Node* target, bool& removed)
    {
        if (!node)
            return nullptr;
        if (node == target)
            return Unlink(node, removed);
        const int order = Order::Compare(target->key, node->key);
        if (order < 0)
            node->left = RemoveNode(node->left, target, removed);
        else if (order > 0)
            node->right = RemoveNode(node->right, target, removed);
        else
        {
            node->right = RemoveNode(node->right, target, removed);
            if (!removed)
                node->left = RemoveNode(node->left, target, removed);
        }
        return Balance(node);
    }

    // Deletes the node, replacing it by its successor; the subtree's new root.
    static Node* Unlink(Node* node, bool& removed)
    {
        Node* l = node->left;
        Node* r = node->right;
        node->left = nullptr;
        node->right = nullptr;
        delete node;
        removed = true;
        if (!r)
            return l;
        Node* min = r;
        while (min->left)
            min = min->left;
        min->right = DetachMin(r);
        min->left = l;
        return Balance(min);
    }

    static Node* RemoveOnPath(Node* node, const K& key, bool& removed)
    {
        if (!node)
            return nullptr;
        const int order = Order::Compare(key, node->key);
        if ((!Order::equalIsEquivalent || order == 0) && key == node->key)
            return Unlink(node, removed);
        if (order < 0)
            node->left = RemoveOnPath(node->left, key, removed);
        else if (order > 0)
            node->right = RemoveOnPath(node->right, key, removed);
        else
        {
            node->right = RemoveOnPath(node->right, key, removed);
            if (!removed)
                node->left = RemoveOnPath(node->left, key, removed);
        }
        return Balance(node);
    }

    // In key order.
    static void CollectKeys(const Node* node, CArray<K>& out)
    {
        for (; node; node = node->right)
        {
            CollectKeys(node->left, out);
            out.Append(node->key, 1);
        }
    }
};

template <class K, class V> class CAvlNode
{
public:
    typedef K Key;

    unsigned height = 1;
    CAvlNode* left = nullptr;  // keys less than key
    CAvlNode* right = nullptr; // keys not less than key
    K key;
    V value;

    explicit CAvlNode(const K& k) : key(k), value(CAvlValueTraits<V>::Default()) {}
    CAvlNode(const K& k, const V& v) : key(k), value(v) {}

    // Takes the subtrees along; the value goes before the key. To delete one
    // node alone, clear its links first.
    ~CAvlNode()
    {
        delete left;
        delete right;
    }

    CAvlNode(const CAvlNode&) = delete;
    CAvlNode& operator=(const CAvlNode&) = delete;
};

template <class K, class V> class CAvlTree
{
public:
    typedef CAvlNode<K, V> Node;

    CAvlTree() = default;
    CAvlTree(const CAvlTree& other) { *this = other; }
    ~CAvlTree() { delete root; }

    // Replaces the content with copies of other's entries, added in key
    // order. Pairs are copied node by node, not looked up by key, so a key
    // added more than once keeps each of its values.
    CAvlTree& operator=(const CAvlTree& other)
    {
        if (this == &other)
            return *this;
        Clear();
        AddCopies(other.root);
        return *this;
    }

    unsigned GetCount() const { return count; }
    Node* GetRoot() const { return root; }

    // Adds a pair without looking for an equal key: a second equal key is a
    // second entry.
    void Add(const K& key, const V& value)
    {
        Node* created = nullptr;
        root = CAvlOps<Node>::Insert(root, created, key, value);
        ++count;
    }

    static Node* Insert(Node* node, const K& key, const V& value)
    {
        Node* created = nullptr;
        return CAvlOps<Node>::Insert(node, created, key, value);
    }

    static Node* Balance(Node* node) { return CAvlOps<Node>::Balance(node); }

    // Null when absent; also null, with the error line "Tree is broken!", at a
    // child link back to the root.
    V* Find(const K& key) { return Find(root, key); }
    const V* Find(const K& key) const { return Find(root, key); }
    V* Find(Node* node, const K& key) const
    {
        Node* found = CAvlOps<Node>::Find(node, key, root);
        return found ? &found->value : nullptr;
    }

    // Find-or-insert: the value of key, added with the value type's default
    // when absent. The reference is valid while the entry exists: no other
    // insertion or removal moves it, but its own removal, Clear, assignment and
    // destruction end it.
    V& operator[](const K& key)
    {
        if (V* value = Find(key))
            return *value;
        Node* created = nullptr;
        root = CAvlOps<Node>::Insert(root, created, key);
        ++count;
        return created->value;
    }

    // Removes the entry that Find finds for key; false when there is none.
    bool Remove(const K& key)
    {
        bool removed = false;
        root = CAvlOps<Node>::Remove(root, key, removed);
        if (removed)
            --count;
        return removed;
    }

    static Node* Remove(Node* node, const K& key, bool& removed)
    {
        return CAvlOps<Node>::Remove(node, key, removed);
    }

    static Node* DetachMin(Node* node) { return CAvlOps<Node>::DetachMin(node); }

    // Appends the subtree's keys in key order.
    static void CollectKeys(const Node* node, CArray<K>& out) { CAvlOps<Node>::CollectKeys(node, out); }

    // out then holds exactly the keys, in key order; room is made once.
    void GetKeys(CArray<K>& out) const
    {
        out.count = 0;
        if (count)
            out.Grow(count);
        CollectKeys(root, out);
    }

    // Appends the addresses of the subtree's values: left subtree, right
    // subtree, then the node.
    static void CollectValues(Node* node, CArray<V*>& out)
    {
        if (!node)
            return;
        CollectValues(node->left, out);
        CollectValues(node->right, out);
        out.Append(&node->value, 1);
    }

    void Clear()
    {
        delete root;
        root = nullptr;
        count = 0;
    }

private:
    // Adds copies of the subtree's pairs in key order.
    void AddCopies(const Node* node)
    {
        for (; node; node = node->right)
        {
            AddCopies(node->left);
            Node* created = nullptr;
            root = CAvlOps<Node>::Insert(root, created, node->key, node->value);
            ++count;
        }
    }

    unsigned count = 0; // number of nodes
    Node* root = nullptr;
};
