// The object id: MurmurHash3 (x86, 32-bit, seed 42) over a scene object's
// name path and, unless the chain holds a registered design group, its local
// position. It keys the media links of the project database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace waymark {

inline constexpr uint32_t kObjectIdSeed = 42;

// The published MurmurHash3 x86 32-bit function.
uint32_t MurmurHash3_x86_32(const void* key, size_t length, uint32_t seed);

// The key of one object, built in a zero-filled 4,096-byte buffer: "_" and
// each name from the object up to the top, then the 12 bytes of the local
// position. Names are cut at 4,084 bytes so that the position always fits.
class ObjectIdKey {
public:
    static constexpr size_t kBufferSize = 4096;
    static constexpr size_t kPositionBytes = 12;
    static constexpr size_t kMaxNameBytes = kBufferSize - kPositionBytes;

    // Appends "_" and the name; an empty name adds nothing.
    void AddName(std::string_view name);
    // The id: 0 when no name was added, else the hash of the names and,
    // when a position is given (three floats x, y, z as stored), its bytes.
    uint32_t Finish(const float* localPosition) const;

private:
    unsigned char buffer_[kBufferSize] = {};
    size_t length_ = 0;
    bool named_ = false;
};

// The id of `object`, walking its chain through `chain`, which offers
//   const Node* Parent(const Node*)      (null at the top)
//   std::string_view Name(const Node*)
//   bool IsDesignGroup(const Node*)      (a registered entry of kind 1)
//   void LocalPosition(const Node*, float xyz[3])
// The walk ends at the top or at a node that is its own parent; the
// registry is asked for each node until one is a design group.
template <class Node, class Chain>
uint32_t ComputeObjectId(const Node* object, const Chain& chain)
{
    if (!object)
        return 0;
    ObjectIdKey key;
    bool designGroup = false;
    for (const Node* node = object; node;) {
        key.AddName(chain.Name(node));
        if (!designGroup)
            designGroup = chain.IsDesignGroup(node);
        const Node* parent = chain.Parent(node);
        node = parent == node ? nullptr : parent;
    }
    if (designGroup)
        return key.Finish(nullptr);
    float position[3] = {};
    chain.LocalPosition(object, position);
    return key.Finish(position);
}

} // namespace waymark
