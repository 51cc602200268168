/*
 * Checks the hash function against fixed vectors, then the object ids built on it. The id tests
 * link small Node chains by hand and let ComputeObjectId read them through Chain. The expected id
 * comes from KeyHash, which hashes a key written out in the test, so the layout of the key is
 * checked as well as the result.
 */
#include "host/runtime/ObjectId.h"

#include <gtest/gtest.h>

#include <string>

namespace waymark {
namespace {

TEST(MurmurHash3, PublishedVectors)
{
    const struct {
        std::string key;
        uint32_t seed;
        uint32_t hash;
    } cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xFFFFFFFF, 0x81F16F39},
        {std::string(4, '\0'), 0, 0x2362F9DE},
        {"Hello, world!", 0x9747B28C, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
    };
    // The length is passed along with the bytes, so zero bytes within a key are hashed too.
    for (const auto& c : cases)
        EXPECT_EQ(MurmurHash3_x86_32(c.key.data(), c.key.size(), c.seed), c.hash) << '"' << c.key << '"';
}

// A small scene chain: names, parents, local positions and the design
// groups of the object registry.
struct Node {
    std::string name;
    const Node* parent = nullptr;
    float position[3] = {};
    bool designGroup = false;
};

struct Chain {
    // Mutable because IsDesignGroup is const yet has to count its calls.
    mutable int registryQueries = 0;
    const Node* Parent(const Node* node) const { return node->parent; }
    std::string_view Name(const Node* node) const { return node->name; }
    bool IsDesignGroup(const Node* node) const
    {
        ++registryQueries;
        return node->designGroup;
    }
    void LocalPosition(const Node* node, float xyz[3]) const
    {
        for (int i = 0; i < 3; ++i)
            xyz[i] = node->position[i];
    }
};

// Appends the three floats as 12 raw bytes after the names; a null position leaves the names alone
// as the key.
uint32_t KeyHash(const std::string& names, const float* position)
{
    std::string key = names;
    if (position)
        key.append(reinterpret_cast<const char*>(position), 12);
    return MurmurHash3_x86_32(key.data(), key.size(), kObjectIdSeed);
}

TEST(ObjectId, ChainWithoutNamesIsZero)
{
    Node world{""};
    // The position is not zero, yet without a name in the chain the id is still 0.
    Node part{"", &world, {1, 2, 3}};
    EXPECT_EQ(ComputeObjectId(&part, Chain{}), 0u);
}

TEST(ObjectId, KeyIsOwnNameFirstThenAncestorsThenPosition)
{
    Node world{"$$SCENE"};
    world.parent = &world; // a node that is its own parent ends the walk
    Node house{"house", &world};
    Node door{"door", &house, {1.5f, 0, -2}};
    EXPECT_EQ(ComputeObjectId(&door, Chain{}), KeyHash("_door_house_$$SCENE", door.position));

    Node otherDoor{"door", &house, {1.5f, 0, 2}};
    // The doors differ only in z, -2 against 2, which is enough for another id.
    EXPECT_NE(ComputeObjectId(&door, Chain{}), ComputeObjectId(&otherDoor, Chain{}));
}

TEST(ObjectId, DesignGroupAnywhereInTheChainDropsThePosition)
{
    Node world{"$$SCENE"};
    Node design{"Sofa01", &world};
    design.designGroup = true;
    Node frame{"frame", &design};
    Node leg{"leg", &frame, {0.25f, 0, 0}};
    Node otherLeg{"leg", &frame, {-0.25f, 0, 0}};

    Chain chain;
    const uint32_t id = ComputeObjectId(&leg, chain);
    EXPECT_EQ(id, KeyHash("_leg_frame_Sofa01_$$SCENE", nullptr));
    // A fresh Chain keeps this call out of the counter, which then holds the first walk only: leg,
    // frame and design, but not world. The legs lie at x 0.25 and -0.25 and still share one id.
    EXPECT_EQ(ComputeObjectId(&otherLeg, Chain{}), id);
    // The registry is asked until the design group answers.
    EXPECT_EQ(chain.registryQueries, 3);
}

TEST(ObjectId, LongNamePathIsCutAndThePositionStillFits)
{
    Node root{std::string(3000, 'r')};
    Node child{std::string(2000, 'c'), &root, {1, 2, 3}};
    // "_" + 2000 + "_" + the first 2082 bytes of the root's name = 4084.
    const std::string names = "_" + std::string(2000, 'c') + "_" + std::string(2082, 'r');
    // The 4084 bytes of names and the 12 of the position make 4096 together, so it is the names
    // that get shortened, never the position.
    EXPECT_EQ(ComputeObjectId(&child, Chain{}), KeyHash(names, child.position));
}

} // namespace
} // namespace waymark
