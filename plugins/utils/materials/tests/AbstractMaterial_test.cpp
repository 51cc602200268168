// Abstract materials: one per entity, made from its render state of the
// time; the two looks swapped one entity at a time and all at once; the
// look chosen for all being what Default brings, also to a material made
// later; the list of instances as entities come and go.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoGroup.h"
#include "plugins/utils/materials/XoAbstractMaterial.h"
#include "plugins/utils/tests/UtilsTestSupport.h"

using zephTypes::DColor;

namespace {

[[maybe_unused]] const bool registered = utilstest::AddEnvironment();

// A geometry under the world with a render state of its own (or none).
XoGeometry* Thing(XoGroup* world, const char* name, bool with_state = true)
{
    auto* thing = new XoGeometry(name, world);
    if (with_state)
        thing->CreateRenderState()->SetName(name);
    return thing;
}

const XoMaterialProperty* Flat(const XoAbstractMaterial* material)
{
    return static_cast<const XoMaterialProperty*>(
        material->GetAbstractState()->FindRenderProperty(&XoMaterialProperty::_CD));
}

class AbstractMaterial : public ::testing::Test {
protected:
    // The look for all is process-wide: every test starts from the own look.
    void SetUp() override { XoAbstractMaterial::OrigAll(); }
    void TearDown() override { XoAbstractMaterial::OrigAll(); }
    StrongPtr<XoGroup> world = new XoGroup("world");
};

} // namespace

TEST_F(AbstractMaterial, OnePerEntityHeldByItAndMadeFromItsStateOfTheTime)
{
    XoGeometry* chair = Thing(world, "Chair");
    XoRenderState* own = chair->GetRenderState();
    XoAbstractMaterial* made = XoAbstractMaterial::CreateFor(chair, DColor(1.0f, 0.0f, 0.0f));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetEntity(), chair);
    EXPECT_EQ(made->GetOwnState(), own);
    EXPECT_EQ(chair->FindExtraData(XoAbstractMaterial::_ID), made) << "found on the entity by its class id";
    EXPECT_EQ(made->GetRefCount(), 1) << "the entity holds it, the caller gets no reference";
    EXPECT_EQ(chair->GetRenderState(), own) << "made in the own look";

    ASSERT_NE(Flat(made), nullptr);
    EXPECT_EQ(Flat(made)->diffuse, DColor(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Flat(made)->ambient, DColor(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Flat(made)->specular, DColor(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(made->GetAbstractState()->GetCount(), 1);

    // The second call hands back the same material, its colour ignored.
    EXPECT_EQ(XoAbstractMaterial::CreateFor(chair, DColor(0.0f, 0.0f, 1.0f)), made);
    EXPECT_EQ(Flat(made)->diffuse, DColor(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(std::count(XoAbstractMaterial::GetInstances().begin(), XoAbstractMaterial::GetInstances().end(), made),
              1);

    EXPECT_EQ(XoAbstractMaterial::CreateFor(nullptr, DColor(1, 1, 1)), nullptr);
}

TEST_F(AbstractMaterial, EachEntitySwitchesBetweenItsTwoLooks)
{
    XoGeometry* chair = Thing(world, "Chair");
    XoGeometry* bare = Thing(world, "Bare", false);
    XoGeometry* unmarked = Thing(world, "Unmarked");
    XoRenderState* own = chair->GetRenderState();
    XoAbstractMaterial* material = XoAbstractMaterial::CreateFor(chair, DColor(0.2f, 0.4f, 0.6f));
    XoAbstractMaterial* bare_material = XoAbstractMaterial::CreateFor(bare, DColor(0.2f, 0.4f, 0.6f));

    material->Abstract();
    EXPECT_EQ(chair->GetRenderState(), material->GetAbstractState());
    EXPECT_EQ(own->GetRefCount(), 1) << "the material keeps the own look alive";
    material->Orig();
    EXPECT_EQ(chair->GetRenderState(), own);

    XoAbstractMaterial::Abstract(chair);
    EXPECT_EQ(chair->GetRenderState(), material->GetAbstractState());
    XoAbstractMaterial::Orig(chair);
    EXPECT_EQ(chair->GetRenderState(), own);

    // An entity that had no render state gets none back.
    XoAbstractMaterial::Abstract(bare);
    EXPECT_EQ(bare->GetRenderState(), bare_material->GetAbstractState());
    XoAbstractMaterial::Orig(bare);
    EXPECT_EQ(bare->GetRenderState(), nullptr);

    // An entity without an abstract material (or none) is left alone.
    XoRenderState* unmarked_state = unmarked->GetRenderState();
    XoAbstractMaterial::Abstract(unmarked);
    XoAbstractMaterial::Orig(unmarked);
    XoAbstractMaterial::Abstract(nullptr);
    EXPECT_EQ(unmarked->GetRenderState(), unmarked_state);

    // A material without an entity (made by class, as a stream makes it)
    // does nothing.
    StrongPtr<XoAbstractMaterial> loose = new XoAbstractMaterial;
    loose->Abstract();
    loose->Orig();
    loose->Default();
    EXPECT_EQ(loose->GetEntity(), nullptr);
}

TEST_F(AbstractMaterial, TheLookForAllIsWhatDefaultBringsAlsoToLaterMaterials)
{
    XoGeometry* first = Thing(world, "First");
    XoGeometry* second = Thing(world, "Second");
    XoAbstractMaterial* a = XoAbstractMaterial::CreateFor(first, DColor(1, 0, 0));
    XoAbstractMaterial* b = XoAbstractMaterial::CreateFor(second, DColor(0, 1, 0));
    // One of them shown alone in its abstract look.
    b->Abstract();

    XoAbstractMaterial::AbstractAll();
    EXPECT_TRUE(XoAbstractMaterial::IsDefaultAbstract());
    EXPECT_EQ(first->GetRenderState(), a->GetAbstractState());
    EXPECT_EQ(second->GetRenderState(), b->GetAbstractState());

    // Made after AbstractAll: its own look until Default (or DefaultAll).
    XoGeometry* later = Thing(world, "Later");
    XoRenderState* later_own = later->GetRenderState();
    XoAbstractMaterial* c = XoAbstractMaterial::CreateFor(later, DColor(0, 0, 1));
    EXPECT_EQ(later->GetRenderState(), later_own);
    c->Default();
    EXPECT_EQ(later->GetRenderState(), c->GetAbstractState());

    // DefaultAll brings every one to the chosen look and keeps the choice.
    a->Orig();
    c->Orig();
    XoAbstractMaterial::DefaultAll();
    EXPECT_TRUE(XoAbstractMaterial::IsDefaultAbstract());
    for (XoAbstractMaterial* m : {a, b, c})
        EXPECT_EQ(m->GetEntity()->GetRenderState(), m->GetAbstractState());

    XoAbstractMaterial::OrigAll();
    EXPECT_FALSE(XoAbstractMaterial::IsDefaultAbstract());
    for (XoAbstractMaterial* m : {a, b, c})
        EXPECT_EQ(m->GetEntity()->GetRenderState(), m->GetOwnState());
    b->Abstract();
    XoAbstractMaterial::DefaultAll();
    EXPECT_EQ(second->GetRenderState(), b->GetOwnState());
}

TEST_F(AbstractMaterial, TheListFollowsTheEntitiesThatCarryThem)
{
    const size_t before = XoAbstractMaterial::GetInstances().size();
    XoGeometry* things[3] = {Thing(world, "a"), Thing(world, "b"), Thing(world, "c")};
    XoAbstractMaterial* made[3];
    for (int i = 0; i < 3; ++i)
        made[i] = XoAbstractMaterial::CreateFor(things[i], DColor(1, 1, 1));
    ASSERT_EQ(XoAbstractMaterial::GetInstances().size(), before + 3);

    // The first one's entity leaves the world and goes: the last takes its
    // place in the list.
    things[0]->SetParent(nullptr);
    const auto& all = XoAbstractMaterial::GetInstances();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before], made[2]);
    EXPECT_EQ(all[before + 1], made[1]);

    // Taken off its entity, a material ends too; switching all goes on.
    EXPECT_TRUE(things[1]->RemoveExtraData(made[1]));
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all[before], made[2]);
    XoAbstractMaterial::AbstractAll();
    EXPECT_EQ(things[2]->GetRenderState(), made[2]->GetAbstractState());

    world = nullptr;
    EXPECT_EQ(XoAbstractMaterial::GetInstances().size(), before);
}
