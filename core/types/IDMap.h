// Map from unique ids to values: buckets of binary trees. An id's hash is the
// exclusive or of its four 32-bit words; the bucket comes from the hash by
// Fibonacci hashing. Nodes never move in memory, so a pointer returned by
// Insert or GetPtr stays valid until its entry is removed, also across growth.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/types/LittleEndian.h"
#include "core/types/UniqueID.h"

namespace zephTypes {

template <class V>
class IDMap {
public:
    IDMap() { buckets_.assign(size_t(1) << (32 - kStartShift), nullptr); }
    ~IDMap() { FreeNodes(); }
    IDMap(const IDMap&) = delete;
    IDMap& operator=(const IDMap&) = delete;

    int32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    int32_t BucketCount() const { return static_cast<int32_t>(buckets_.size()); }

    static uint32_t Hash(const DUniqueID& id)
    {
        const uint8_t* b = id.GetBytes();
        uint32_t h = 0;
        for (int i = 0; i < 16; i += 4)
            h ^= GetU32LE(b + i);
        return h;
    }

    // The entry of `id`: a present one is returned unchanged, otherwise a new
    // one holding `value` is made.
    V* Insert(const DUniqueID& id, const V& value)
    {
        const uint32_t hash = Hash(id);
        Node** link = Find(hash, id);
        if (*link)
            return &(*link)->value;
        Node* node = new Node{nullptr, nullptr, hash, id, value};
        *link = node;
        if (++count_ > 4 * BucketCount() && shift_ > kMinShift)
            Grow();
        return &node->value;
    }

    // The value of `id`, or null.
    V* GetPtr(const DUniqueID& id)
    {
        Node* node = *Find(Hash(id), id);
        return node ? &node->value : nullptr;
    }
    const V* GetPtr(const DUniqueID& id) const { return const_cast<IDMap*>(this)->GetPtr(id); }

    // False when the id is not in the map.
    bool Remove(const DUniqueID& id)
    {
        Node** link = Find(Hash(id), id);
        Node* node = *link;
        if (!node)
            return false;
        if (!node->left) {
            *link = node->right;
        } else if (!node->right) {
            *link = node->left;
        } else {
            // The smallest node of the right subtree takes the node's place.
            Node** next_link = &node->right;
            while ((*next_link)->left)
                next_link = &(*next_link)->left;
            Node* next = *next_link;
            *next_link = next->right;
            next->left = node->left;
            next->right = node->right;
            *link = next;
        }
        delete node;
        --count_;
        return true;
    }

    // Frees every entry; the map starts over with its first bucket count.
    void RemoveAll()
    {
        FreeNodes();
        shift_ = kStartShift;
        buckets_.assign(size_t(1) << (32 - kStartShift), nullptr);
        count_ = 0;
    }

private:
    static constexpr int kStartShift = 27; // 32 buckets
    static constexpr int kMinShift = 5;    // at most 2^27 buckets

    struct Node {
        Node* left;
        Node* right;
        uint32_t hash;
        DUniqueID id;
        V value;
    };

    uint32_t Bucket(uint32_t hash) const { return (hash * 0x9E3779B9u) >> shift_; }

    // A node goes right when it orders below the one being placed.
    static bool Below(const Node* node, uint32_t hash, const DUniqueID& id)
    {
        if (node->hash != hash)
            return node->hash < hash;
        return std::memcmp(node->id.GetBytes(), id.GetBytes(), 16) < 0;
    }

    // The link that holds `id`, or the null link where it belongs.
    Node** Find(uint32_t hash, const DUniqueID& id)
    {
        Node** link = &buckets_[Bucket(hash)];
        while (*link && !(*link)->id.Equals(id))
            link = Below(*link, hash, id) ? &(*link)->right : &(*link)->left;
        return link;
    }

    std::vector<Node*> TakeNodes()
    {
        std::vector<Node*> nodes;
        nodes.reserve(static_cast<size_t>(count_));
        std::vector<Node*> pending;
        for (Node*& root : buckets_) {
            if (root)
                pending.push_back(root);
            root = nullptr;
            while (!pending.empty()) {
                Node* n = pending.back();
                pending.pop_back();
                if (n->left)
                    pending.push_back(n->left);
                if (n->right)
                    pending.push_back(n->right);
                nodes.push_back(n);
            }
        }
        return nodes;
    }

    void FreeNodes()
    {
        for (Node* n : TakeNodes())
            delete n;
    }

    void Grow()
    {
        std::vector<Node*> nodes = TakeNodes();
        shift_ -= 2;
        buckets_.assign(size_t(1) << (32 - shift_), nullptr);
        for (Node* n : nodes) {
            n->left = n->right = nullptr;
            *Find(n->hash, n->id) = n;
        }
    }

    std::vector<Node*> buckets_;
    int32_t count_ = 0;
    int shift_ = kStartShift;
};

} // namespace zephTypes
