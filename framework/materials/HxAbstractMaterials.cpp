/*
 * Turns colour marks on entities into abstract materials and switches those materials by text
 * command. Generate links the handler to the world group and walks what is already there;
 * OnMessage walks whatever enters the tree later. Both go through Process, which hands each entity
 * to TakeMark, and that reads the colour, makes the material and drops the mark. OnInput works on
 * the finished materials through XoAbstractMaterial and keeps no state here.
 */
#include "framework/materials/HxAbstractMaterials.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/object/PropertyText.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/scene/HxScene.h"
#include "plugins/utils/materials/XoAbstractMaterial.h"

HXCORE_IMPLEMENT_CLASS_EX(HxAbstractMaterials, HxUserInputHandler, "Skylume Abstract Materials", "Skylume", true,
                          framework)

namespace {

// The closing blank belongs to the word: "ABSTRACTMATERIALSABSTRACTALL" is not a command and stays
// unconsumed.
constexpr char kWord[] = "ABSTRACTMATERIALS ";
constexpr char kMark[] = "HxAbstractColor";

bool StartsWith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

// The entity named by the first blank-delimited word of the text; null for
// none.
XoEntity* NamedEntity(const char* text)
{
    // "Chair and more" names Chair. An empty text, or one that starts with a blank, names nothing.
    const size_t length = std::strcspn(text, " ");
    if (length == 0)
        return nullptr;
    auto* entities = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD));
    return entities ? entities->FindEntity(std::string(text, length).c_str(), false) : nullptr;
}

// The entity's mark turned into its abstract material, and the mark gone.
void TakeMark(XoEntity* entity)
{
    DProperty* mark = entity->GetPropertyByName(kMark);
    if (!mark)
        return;
    XoAbstractMaterial::CreateFor(entity, HxAbstractMaterials::ReadColour(mark->ToString().c_str()));
    // Comes after the last use of the mark's text. With the mark gone, a repeated Process skips
    // this entity instead of making a second material.
    entity->RemoveProperty(kMark);
}

} // namespace

zephTypes::DColor HxAbstractMaterials::ReadColour(const char* mark)
{
    float component[3] = {1.0f, 1.0f, 1.0f};
    const char* p = mark ? mark : "";
    for (float& c : component) {
        const char* end = nullptr;
        const uint32_t value = zeph::ParseIntegerText(p, &end);
        // Nothing was read, so this and the later components stay at 1: "10 x 30" gives 10, 255,
        // 255, and the 30 is not looked at.
        if (end == p)
            break;
        // 300 is 0x12C, whose low byte is 44, so the component becomes 44/255; -1 gives 255 in the
        // same way.
        c = static_cast<float>(value & 0xFFu) / 255.0f;
        p = end;
    }
    return zephTypes::DColor(component[0], component[1], component[2]);
}

void HxAbstractMaterials::Process(XoEntity* entity)
{
    if (!entity)
        return;
    TakeMark(entity);
    // Depth first in child order, each group's count read anew at every
    // step; a stack of its own, since a model's tree may be deep.
    struct Level {
        XoGroup* group;
        int32_t next;
    };
    std::vector<Level> stack;
    if (auto* group = zeph_cast<XoGroup>(entity))
        stack.push_back({group, 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.group->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before a child group is pushed. A push may move the stack's storage
        // and leave the level reference dangling, so it must not be used after that.
        XoEntity* child = level.group->GetChildNo(level.next++);
        if (!child)
            continue;
        TakeMark(child);
        if (auto* group = zeph_cast<XoGroup>(child))
            stack.push_back({group, 0});
    }
}

void HxAbstractMaterials::Generate()
{
    HxScene* scene = GetScene();
    XoGroup* world = scene ? scene->GetWorld() : nullptr;
    if (!world)
        return;
    // Linked once, so that every entity entering the world is heard once.
    if (!IsAggregator(world))
        MakeRef(world);
    Process(world);
}

void HxAbstractMaterials::OnMessage(int32_t msg, void* data)
{
    if (msg == XoEntity::MSG_ENTERED_TREE && data) {
        // The pointer has to go back to XoBasic before zeph_cast can check its class. An object
        // that is no entity becomes null, which Process ignores.
        Process(zeph_cast<XoEntity>(static_cast<XoBasic*>(data)));
        return;
    }
    HxUserInputHandler::OnMessage(msg, data);
}

bool HxAbstractMaterials::OnInput(int32_t id, const void* data)
{
    if (id != HXMSG_TEXT || !data)
        return false;
    const char* text = static_cast<const char*>(data);
    if (!StartsWith(text, kWord))
        return false;
    // sizeof counts the terminating zero, so one is taken off to skip the 18 characters of the
    // word.
    const char* rest = text + sizeof kWord - 1;
    // These are prefix tests. The blank in "ABSTRACT " and "ORIG " keeps them apart from the ALL
    // forms, and the 9 and 5 below are their lengths with that blank.
    if (StartsWith(rest, "ABSTRACTALL"))
        XoAbstractMaterial::AbstractAll();
    else if (StartsWith(rest, "ORIGALL"))
        XoAbstractMaterial::OrigAll();
    else if (StartsWith(rest, "ABSTRACT "))
        XoAbstractMaterial::Abstract(NamedEntity(rest + 9));
    else if (StartsWith(rest, "ORIG "))
        XoAbstractMaterial::Orig(NamedEntity(rest + 5));
    return true;
}
