// The render-state stack: pushing and popping, replacing, removing and
// finding entries, the effective property fold, collecting, clones,
// comparisons, ids and the stream chunk, including damaged ones.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/stream/ZEPH_Stream.h"
#include "platform/DebugOutput.h"

// A class derived from a property class: it is of that kind but not of
// that exact class.
ZEPH_CLASS_DESC(RenderTestFlags)
class RenderTestFlags : public XoRenderFlagsProperty {
    // Gives the class a descriptor of its own. Exact-class lookups therefore tell it from
    // XoRenderFlagsProperty, while kind-of lookups for the base class still match it.
    ZEPH_DECLARE_CLASS(RenderTestFlags)
    XoRenderProperty* Clone() const override { return new RenderTestFlags; }
};
ZEPH_IMPLEMENT_CLASS(RenderTestFlags, XoRenderFlagsProperty, "Test flags property", "zeph test")

namespace {

// The returned StrongPtr holds the one reference, so the reference counts checked in the tests
// start at 1 for the caller's variable.
StrongPtr<XoRenderFlagsProperty> Flags(uint32_t flags, int32_t priority = 0, bool combine = true)
{
    StrongPtr<XoRenderFlagsProperty> p = new XoRenderFlagsProperty;
    p->SetFlags(flags);
    p->priority = priority;
    p->combine = combine;
    return p;
}

// The factors keep their standard values and combine stays true, but an alpha property refuses to
// combine, so in a fold it can only replace another.
StrongPtr<XoAlphaProperty> Alpha(float alpha, int32_t priority = 0)
{
    StrongPtr<XoAlphaProperty> p = new XoAlphaProperty;
    p->SetAlpha(alpha);
    p->priority = priority;
    return p;
}

// Lists the stack from the bottom, index 0, to the top. The plain pointers take no references, so
// calling this does not disturb the GetRefCount checks around it.
std::vector<XoRenderProperty*> Entries(const XoRenderState& state)
{
    std::vector<XoRenderProperty*> entries;
    for (int32_t i = 0; i < state.GetCount(); ++i)
        entries.push_back(state.GetPropertyNo(i));
    return entries;
}

TEST(RenderState, ClassDescriptor)
{
    EXPECT_STREQ(XoRenderState::_CD.GetDesc().c_str(), "Render State");
    EXPECT_STREQ(XoRenderState::_CD.GetProductName(), "zeph");
    EXPECT_FALSE(XoRenderState::_CD.IsAbstract());
    EXPECT_TRUE(XoRenderState::_CD.IsKindOf(&XoNamed::_CD));
    XoRenderState state;
    EXPECT_TRUE(state.IsEmpty());
    EXPECT_EQ(state.GetID(), -1);
}

TEST(RenderState, PushPopAndResetKeepReferencesAndStamps)
{
    StrongPtr<XoRenderFlagsProperty> f = Flags(1);
    StrongPtr<XoAlphaProperty> a = Alpha(0.5f);
    XoRenderState state;
    XoRenderState empty;

    // The stamp must move when the stack changes and stay when it does not. Pushing an empty or
    // null state, pushing a null property and popping nothing or a negative number all count as no
    // change.
    uint32_t stamp = state.LastChange();
    EXPECT_EQ(state.Push(&empty), 0);
    // The casts pick the overload; a bare nullptr would fit both the state and the property
    // version of Push.
    EXPECT_EQ(state.Push(static_cast<XoRenderState*>(nullptr)), 0);
    EXPECT_EQ(state.Push(static_cast<XoRenderProperty*>(nullptr)), 0);
    state.Pop(0);
    state.Pop(-1);
    EXPECT_EQ(state.LastChange(), stamp);

    EXPECT_EQ(state.Push(f), 1);
    EXPECT_EQ(state.Push(a), 1);
    EXPECT_EQ(state.Push(f), 1); // the same object twice, each with a reference
    // One reference belongs to the variable f and two to the state, one for each place the
    // property occupies.
    EXPECT_EQ(f->GetRefCount(), 3);
    EXPECT_NE(state.LastChange(), stamp);

    XoRenderState outer;
    // Pushing a state copies its entries onto the stack, it does not nest the state. The answer is
    // the number of entries added.
    EXPECT_EQ(outer.Push(&state), 3);
    // The source grows while it is being pushed, so the number to copy has to be the count before
    // the call: three entries become six and no more.
    EXPECT_EQ(outer.Push(&outer), 3); // onto itself: its entries once more
    EXPECT_EQ(Entries(outer), (std::vector<XoRenderProperty*>{f, a, f, f, a, f}));
    // The variable holds 1, state holds 2 and outer holds 4, since f stands at four of its six
    // places.
    EXPECT_EQ(f->GetRefCount(), 7);

    stamp = outer.LastChange();
    outer.Pop(2);
    EXPECT_EQ(Entries(outer), (std::vector<XoRenderProperty*>{f, a, f, f}));
    EXPECT_NE(outer.LastChange(), stamp);
    outer.Pop(10); // more than there are: all
    EXPECT_TRUE(outer.IsEmpty());
    // Popping gave back the four references of outer; those of the variable and of state remain.
    EXPECT_EQ(f->GetRefCount(), 3);

    stamp = state.LastChange();
    state.Reset();
    EXPECT_TRUE(state.IsEmpty());
    EXPECT_NE(state.LastChange(), stamp);
    EXPECT_EQ(f->GetRefCount(), 1);
    EXPECT_EQ(a->GetRefCount(), 1);
}

TEST(RenderState, BorrowedEntriesTakeNoReferencesAndPopBackToTheStateBefore)
{
    StrongPtr<XoRenderFlagsProperty> f = Flags(1);
    StrongPtr<XoAlphaProperty> a = Alpha(0.5f);
    XoRenderState own;
    own.Push(f);
    own.Push(a);
    XoRenderState accumulator;
    accumulator.Push(a);

    // Borrowing changes what the stack answers, so the stamp moves just as with Push, although no
    // reference is taken.
    const uint32_t stamp = accumulator.LastChange();
    EXPECT_EQ(accumulator.PushBorrowed(&own), 2);
    EXPECT_NE(accumulator.LastChange(), stamp);
    EXPECT_EQ(Entries(accumulator), (std::vector<XoRenderProperty*>{a, f, a}));
    // f is held by its variable and by own, a also by the accumulator's first entry. The borrowed
    // entries add nothing, so own has to keep its properties alive until they are popped.
    EXPECT_EQ(f->GetRefCount(), 2);
    EXPECT_EQ(a->GetRefCount(), 3);
    // What the target asks for while the borrowed entries are on top.
    EXPECT_EQ(accumulator.FindRenderProperty(&XoRenderFlagsProperty::_CD), f.get());
    // Borrowed entries have to leave through PopBorrowed, with the number PushBorrowed answered.
    // Pop gives back a reference for each entry, and these never had one.
    accumulator.PopBorrowed(2);
    EXPECT_EQ(Entries(accumulator), (std::vector<XoRenderProperty*>{a}));
    EXPECT_EQ(a->GetRefCount(), 3);
    EXPECT_EQ(accumulator.PushBorrowed(nullptr), 0);
    // Unlike Push, PushBorrowed refuses the state itself and answers 0.
    EXPECT_EQ(accumulator.PushBorrowed(&accumulator), 0);
}

TEST(RenderState, SetReplacesTheBottomMostEntryOfTheExactClassInPlace)
{
    StrongPtr<XoAlphaProperty> a1 = Alpha(0.1f), a2 = Alpha(0.2f), a3 = Alpha(0.3f);
    StrongPtr<XoRenderFlagsProperty> f = Flags(1);
    StrongPtr<RenderTestFlags> derived = new RenderTestFlags;
    XoRenderState state;
    state.Push(a1);
    state.Push(f);
    state.Push(a2);
    uint32_t stamp = state.LastChange();
    // a3 takes over index 0, where a1 stood; a2 higher up stays although it has the same class.
    // The state drops its reference to a1 and takes one on a3.
    state.SetRenderProperty(a3);
    EXPECT_EQ(Entries(state), (std::vector<XoRenderProperty*>{a3, f, a2}));
    EXPECT_EQ(a1->GetRefCount(), 1);
    EXPECT_EQ(a3->GetRefCount(), 2);
    EXPECT_NE(state.LastChange(), stamp);

    // No entry of the exact class: appended.
    state.SetRenderProperty(derived);
    EXPECT_EQ(Entries(state), (std::vector<XoRenderProperty*>{a3, f, a2, derived}));
    // Null is ignored and the stack keeps its four entries.
    state.SetRenderProperty(nullptr);
    EXPECT_EQ(state.GetCount(), 4);
}

TEST(RenderState, RemoveTakesTheBottomMostEntryOfTheClassOrADerivedOne)
{
    StrongPtr<XoAlphaProperty> m1 = Alpha(0.1f), m2 = Alpha(0.2f);
    StrongPtr<XoRenderFlagsProperty> f = Flags(1);
    StrongPtr<RenderTestFlags> derived = new RenderTestFlags;
    XoRenderState state;
    state.Push(m1);
    state.Push(f);
    state.Push(m2);
    const uint32_t stamp = state.LastChange();
    // The gap is filled with the last entry: m2 moves from index 2 to index 0 instead of the rest
    // sliding down. Removing can therefore change the order of what remains, which matters where
    // the stack order decides, as in MakeRenderProperty.
    EXPECT_TRUE(state.RemoveRenderProperty(&XoAlphaProperty::_CD));
    EXPECT_EQ(Entries(state), (std::vector<XoRenderProperty*>{m2, f}));
    EXPECT_EQ(m1->GetRefCount(), 1);
    EXPECT_NE(state.LastChange(), stamp);

    // f is of the base class, and asking for the derived class does not match it; the kinship
    // counts in one direction only.
    EXPECT_FALSE(state.RemoveRenderProperty(&RenderTestFlags::_CD));
    state.Push(derived);
    state.Push(m1);
    // [m2, f, derived, m1]: the base class matches the bottom-most entry.
    EXPECT_TRUE(state.RemoveRenderProperty(&XoRenderProperty::_CD));
    // m2 was at the bottom and went; m1, the last entry, took its place.
    EXPECT_EQ(Entries(state), (std::vector<XoRenderProperty*>{m1, f, derived}));
    // The derived object is the last entry, so nothing has to move. The next call then takes f and
    // leaves m1 alone.
    EXPECT_TRUE(state.RemoveRenderProperty(&RenderTestFlags::_CD));
    EXPECT_TRUE(state.RemoveRenderProperty(&XoRenderFlagsProperty::_CD));
    EXPECT_EQ(Entries(state), (std::vector<XoRenderProperty*>{m1}));
    EXPECT_FALSE(state.RemoveRenderProperty(&XoTexture::_CD));
    EXPECT_FALSE(state.RemoveRenderProperty(nullptr));
}

TEST(RenderState, FindAndCreateUseTheExactClass)
{
    StrongPtr<XoRenderFlagsProperty> low = Flags(1), high = Flags(2);
    StrongPtr<RenderTestFlags> derived = new RenderTestFlags;
    XoRenderState state;
    state.Push(derived);
    // The derived object is on the stack, but looking for its base class does not find it.
    EXPECT_EQ(state.FindRenderProperty(&XoRenderFlagsProperty::_CD), nullptr);
    state.Push(low);
    state.Push(high);
    // Finding searches from the top and answers high, while CreateRenderProperty below answers low
    // for the same class. The two differ as soon as a class occurs more than once.
    EXPECT_EQ(state.FindRenderProperty(&XoRenderFlagsProperty::_CD), high.get());
    EXPECT_EQ(state.FindRenderProperty(&RenderTestFlags::_CD), derived.get());
    EXPECT_EQ(state.FindRenderProperty(&XoRenderProperty::_CD), nullptr);

    // Create: the bottom-most existing entry, no change.
    uint32_t stamp = state.LastChange();
    EXPECT_EQ(state.CreateRenderProperty(&XoRenderFlagsProperty::_CD), low.get());
    EXPECT_EQ(state.GetCount(), 3);
    EXPECT_EQ(state.LastChange(), stamp);

    // Else a new one with its defaults, appended and held by the state.
    XoRenderProperty* made = state.CreateRenderProperty(&XoWireFrameProperty::_CD);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCD(), &XoWireFrameProperty::_CD);
    // The state holds the only reference, so made is valid no longer than its entry stays on the
    // stack.
    EXPECT_EQ(made->GetRefCount(), 1);
    EXPECT_EQ(state.GetPropertyNo(3), made);
    EXPECT_NE(state.LastChange(), stamp);

    // Captures the debug output of the two refused calls. Exactly one message is expected: the
    // class that is no render property is reported, while the abstract base class gives null
    // silently.
    zeph::platform::DebugCapture debug;
    stamp = state.LastChange();
    EXPECT_EQ(state.CreateRenderProperty(&XoTexture::_CD), nullptr);
    EXPECT_EQ(state.CreateRenderProperty(&XoRenderProperty::_CD), nullptr); // abstract: nothing to create
    EXPECT_EQ(debug.Text(), "Not a render property class: XoTexture\n");
    // A refused creation changes neither the stack nor the stamp.
    EXPECT_EQ(state.GetCount(), 4);
    EXPECT_EQ(state.LastChange(), stamp);
}

// The fold of MakeRenderProperty over stacks of flags properties.
TEST(RenderState, MakeRenderPropertyFoldsByPriorityAndCombineFlag)
{
    // One flags property to be pushed; the stacks in the table are listed from bottom to top.
    struct Entry {
        uint32_t flags;
        int32_t priority;
        bool combine;
    };
    // An entry below the highest priority so far is ignored; another one replaces the result, or
    // is combined into it if its combine flag is set. In "replace then combine" 0x1 | 0x2 gives
    // 0x3, 0x4 replaces that, and 0x4 | 0x8 gives 0xC. A priority of -10 still counts, but an
    // entry with INT_MIN is not answered even when it stands alone.
    const struct {
        const char* name;
        std::vector<Entry> stack;
        // Tells whether the answer is an object of the stack or a new one. A combination has to be
        // a copy, since the entries must stay unchanged; in "combine then replace" the copy is
        // dropped again and entry 2 itself is the answer.
        int expected_entry; // index of the stack entry answered, -1 a copy, -2 none
        uint32_t expected_flags;
    } cases[] = {
        {"empty", {}, -2, 0},
        {"one", {{0x1, 0, true}}, 0, 0x1},
        {"later replaces", {{0x1, 0, true}, {0x40, 0, false}}, 1, 0x40},
        {"later combines", {{0x1, 0, true}, {0x40, 0, true}}, -1, 0x41},
        {"lower priority ignored", {{0x1, 5, true}, {0x40, 0, true}}, 0, 0x1},
        {"higher priority combines", {{0x1, 0, true}, {0x40, 5, true}}, -1, 0x41},
        {"replace then combine", {{0x1, 0, true}, {0x2, 0, true}, {0x4, 0, false}, {0x8, 0, true}}, -1, 0xC},
        {"combine then replace", {{0x1, 0, true}, {0x2, 0, true}, {0x4, 0, false}}, 2, 0x4},
        {"negative priority counts", {{0x1, -10, true}}, 0, 0x1},
        {"smallest priority never", {{0x1, INT_MIN, true}}, -2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XoRenderState state;
        // Keeps a reference to each pushed property, so that the objects can be identified and
        // checked after the fold.
        std::vector<StrongPtr<XoRenderFlagsProperty>> entries;
        std::vector<uint32_t> stamps;
        for (const Entry& e : c.stack) {
            entries.push_back(Flags(e.flags, e.priority, e.combine));
            stamps.push_back(entries.back()->LastChange());
            state.Push(entries.back());
        }
        // The answer may be a copy that nobody else holds, and the StrongPtr frees it then. For an
        // entry of the stack it merely adds a reference for a while.
        StrongPtr<XoRenderProperty> held = state.MakeRenderProperty(&XoRenderFlagsProperty::_CD);
        if (c.expected_entry == -2) {
            EXPECT_EQ(held.get(), nullptr);
            continue;
        }
        ASSERT_NE(held.get(), nullptr);
        EXPECT_EQ(static_cast<XoRenderFlagsProperty*>(held.get())->GetFlags(), c.expected_flags);
        if (c.expected_entry >= 0) {
            EXPECT_EQ(held.get(), entries[c.expected_entry].get());
        } else {
            EXPECT_EQ(held->GetRefCount(), 1); // a private copy
            EXPECT_EQ(held->GetID(), -1);
        }
        // The stack entries are never changed.
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i]->GetFlags(), c.stack[i].flags);
            EXPECT_EQ(entries[i]->LastChange(), stamps[i]);
        }
    }
}

TEST(RenderState, MakeRenderPropertyOfANonCombiningClassAnswersTheLastOfTheHighestPriority)
{
    // From the bottom the priorities are 0 (a), 5 (b), 9 (f), 5 (c) and 1 (d). b replaces a, c has
    // the same priority and replaces b because alpha properties do not combine, and d is too low.
    // The 9 of f has no say, as f is of another class.
    StrongPtr<XoAlphaProperty> a = Alpha(0.1f), b = Alpha(0.2f, 5), c = Alpha(0.3f, 5), d = Alpha(0.4f, 1);
    StrongPtr<XoRenderFlagsProperty> f = Flags(1, 9);
    XoRenderState state;
    for (XoRenderProperty* p : std::vector<XoRenderProperty*>{a, b, f, c, d})
        state.Push(p);
    EXPECT_EQ(state.MakeRenderProperty(&XoAlphaProperty::_CD), c.get());
    // A class without an entry gives null, not a default object, and so does a null class.
    EXPECT_EQ(state.MakeRenderProperty(&XoWireFrameProperty::_CD), nullptr);
    EXPECT_EQ(state.MakeRenderProperty(nullptr), nullptr);
    // The derived class is not folded with its base class.
    StrongPtr<RenderTestFlags> derived = new RenderTestFlags;
    state.Push(derived);
    EXPECT_EQ(state.MakeRenderProperty(&XoRenderFlagsProperty::_CD), f.get());
}

TEST(RenderState, CollectSkipsNegativePrioritiesAndLowerOnes)
{
    // Walked from the bottom: p0 is taken, neg is skipped, p3 raises the limit to 3, p2 falls
    // below it and p3b equals it. That makes three. The priority 4 of f does not raise the limit,
    // as f is of another class.
    StrongPtr<XoAlphaProperty> p0 = Alpha(0, 0), neg = Alpha(0, -1), p3 = Alpha(0, 3), p2 = Alpha(0, 2),
                               p3b = Alpha(0, 3);
    StrongPtr<XoRenderFlagsProperty> f = Flags(1, 4);
    XoRenderState state;
    for (XoRenderProperty* p : std::vector<XoRenderProperty*>{p0, neg, f, p3, p2, p3b})
        state.Push(p);
    zephTypes::ArrayPtr<XoRenderProperty> out;
    out.Add(nullptr); // appended after what is there
    EXPECT_EQ(state.Collect(&XoAlphaProperty::_CD, out), 3);
    ASSERT_EQ(out.Count(), 4);
    EXPECT_EQ(out[1], p0.get());
    EXPECT_EQ(out[2], p3.get());
    EXPECT_EQ(out[3], p3b.get());
    // The variable and the state hold the two references. The array holds none, so its pointers
    // last only while the properties are held elsewhere.
    EXPECT_EQ(p3->GetRefCount(), 2); // no references taken

    // The same stack gives two answers: Collect passes over the negative priority,
    // MakeRenderProperty still answers that entry.
    XoRenderState only_negative;
    only_negative.Push(neg);
    zephTypes::ArrayPtr<XoRenderProperty> none;
    EXPECT_EQ(only_negative.Collect(&XoAlphaProperty::_CD, none), 0);
    EXPECT_EQ(only_negative.MakeRenderProperty(&XoAlphaProperty::_CD), neg.get());
}

TEST(RenderState, CloneSharesThePropertiesAndCompareLooksAtValues)
{
    StrongPtr<XoAlphaProperty> a = Alpha(0.5f);
    StrongPtr<XoRenderFlagsProperty> f = Flags(0x41);
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->SetName("Glass");
    state->Push(a);
    state->Push(f);
    // The id is requested before cloning, so that a copied id would show in the clone.
    state->RequestID();
    StrongPtr<XoRenderState> clone = state->Clone();
    EXPECT_STREQ(clone->GetOwnName(), "Glass");
    EXPECT_EQ(clone->GetID(), -1);
    EXPECT_FALSE(clone->IsRegistered());
    EXPECT_EQ(Entries(*clone), Entries(*state));
    // The variable, the state and the clone each hold one: the clone refers to the same property
    // objects and does not copy them.
    EXPECT_EQ(a->GetRefCount(), 3);
    EXPECT_TRUE(state->Compare(clone));

    // Equal values in other objects compare equal; priority, combine and
    // values that differ do not.
    StrongPtr<XoAlphaProperty> a2 = Alpha(0.500009f);
    StrongPtr<XoRenderFlagsProperty> f2 = Flags(0x41);
    XoRenderState other;
    // Pushed in the opposite order to state: entries are matched by class, not by position.
    other.Push(f2);
    other.Push(a2);
    EXPECT_TRUE(state->Compare(&other));
    EXPECT_TRUE(other.Compare(state));
    // One field at a time is changed and put back before the next, so that each unequal answer has
    // a single cause.
    f2->combine = false;
    EXPECT_FALSE(state->Compare(&other));
    f2->combine = true;
    a2->priority = 1;
    EXPECT_FALSE(state->Compare(&other));
    a2->priority = 0;
    a2->Set_Additive();
    EXPECT_FALSE(state->Compare(&other));
    a2->Set_Standard();

    // Same count, but a class missing on one side.
    XoRenderState twice;
    // Both entries of twice have an equal in state, but the alpha property of state has none in
    // twice. A search from one side only would miss that, so both directions are checked.
    twice.Push(f2);
    twice.Push(f2);
    EXPECT_FALSE(state->Compare(&twice));
    EXPECT_FALSE(twice.Compare(state));
    XoRenderState shorter;
    shorter.Push(f2);
    EXPECT_FALSE(state->Compare(&shorter));
    EXPECT_FALSE(state->Compare(nullptr));
}

TEST(RenderState, CompareAndMergeSharesEqualEntriesEvenWhenTheAnswerIsFalse)
{
    StrongPtr<XoAlphaProperty> a = Alpha(0.5f), a2 = Alpha(0.5f);
    StrongPtr<XoRenderFlagsProperty> f = Flags(1), f2 = Flags(2);
    StrongPtr<XoWireFrameProperty> w = new XoWireFrameProperty;
    XoRenderState mine;
    mine.Push(a);
    mine.Push(f);
    XoRenderState theirs;
    theirs.Push(f2);
    theirs.Push(a2);
    theirs.Push(w);
    // Two entries against three can only give false, yet a is exchanged for the equal a2. f stays,
    // since its flags 1 differ from the 2 of f2.
    EXPECT_FALSE(mine.CompareAndMerge(&theirs));
    EXPECT_EQ(Entries(mine), (std::vector<XoRenderProperty*>{a2, f}));
    EXPECT_EQ(a->GetRefCount(), 1);
    // The variable, theirs and now mine hold a2, while the state's reference to a was given back.
    EXPECT_EQ(a2->GetRefCount(), 3);

    XoRenderState equal;
    // The temporary StrongPtrs end with their statements, so equal alone holds these properties
    // until the merge shares them.
    equal.Push(Flags(1));
    equal.Push(Alpha(0.5f));
    EXPECT_TRUE(mine.CompareAndMerge(&equal));
    // mine keeps its own order, alpha before flags, and takes the matching objects from equal,
    // where they stand the other way round.
    EXPECT_EQ(Entries(mine), (std::vector<XoRenderProperty*>{equal.GetPropertyNo(1), equal.GetPropertyNo(0)}));
}

TEST(RenderState, IdsComeFromTheirOwnPool)
{
    // Remembered to show at the end that the state ids requested in between did not move the
    // counter of the properties.
    const int32_t property_next = XoRenderProperty::property_ids.GetNextID();
    int32_t first = 0;
    {
        // b is destroyed before a, in reverse order of declaration, so the higher id is given back
        // first.
        XoRenderState a;
        first = a.RequestID();
        EXPECT_EQ(a.RequestID(), first);
        XoRenderState b;
        EXPECT_EQ(b.RequestID(), first + 1);
    }
    // Both given back: the counter shrank for the last, the first is free.
    XoRenderState c;
    EXPECT_EQ(c.RequestID(), first);
    EXPECT_EQ(XoRenderProperty::property_ids.GetNextID(), property_next);
}

TEST(RenderState, StreamRoundTripKeepsSharedPropertiesShared)
{
    StrongPtr<XoAlphaProperty> a = Alpha(0.25f, 3);
    StrongPtr<XoRenderFlagsProperty> f = Flags(0x10001);
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->SetName("Glass");
    state->Push(a);
    state->Push(f);
    // The same object a second time; the stream has to store it as a reference, not as a second
    // property.
    state->Push(a);

    const std::vector<uint8_t> bytes = rendertest::Write(state);
    StrongPtr<XoStreamed> read = rendertest::Read(bytes);
    auto* back = zeph_cast<XoRenderState>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetOwnName(), "Glass");
    ASSERT_EQ(back->GetCount(), 3);
    // Both places lead to one object again, but a new one: the property written was not reused.
    EXPECT_EQ(back->GetPropertyNo(0), back->GetPropertyNo(2));
    EXPECT_NE(back->GetPropertyNo(0), a.get());
    EXPECT_TRUE(back->Compare(state));
    EXPECT_EQ(back->GetPropertyNo(0)->priority, 3);
    EXPECT_EQ(rendertest::Write(back), bytes);

    // The chunk: a count, then the stream ids of the entries.
    const long chunk = rendertest::Find(bytes, XoRenderState::_ID, rendertest::Find(bytes, XoNamed::_ID));
    ASSERT_GE(chunk, 0);
    // Four bytes for the count and four for each of the three ids make 16. The ids start at +12,
    // so +12 and +20 are the first and third entry, both of them a.
    EXPECT_EQ(rendertest::Get(bytes, chunk + 4), 16u);
    EXPECT_EQ(rendertest::Get(bytes, chunk + 8), 3u);
    EXPECT_EQ(rendertest::Get(bytes, chunk + 12), rendertest::Get(bytes, chunk + 20));

    // Reading the chunk again into a state empties it first.
    StrongPtr<XoStreamed> twice = rendertest::Read(bytes);
    EXPECT_EQ(zeph_cast<XoRenderState>(twice)->GetCount(), 3);
}

TEST(RenderState, DamagedStateChunks)
{
    StrongPtr<XoAlphaProperty> a = Alpha(0.25f);
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(a);
    // The same property fills both places, so with the first reference damaged the second one can
    // still be resolved.
    state->Push(a);
    const std::vector<uint8_t> bytes = rendertest::Write(state);
    const long chunk = rendertest::Find(bytes, XoRenderState::_ID, rendertest::Find(bytes, XoNamed::_ID));
    ASSERT_GE(chunk, 0);
    ASSERT_EQ(rendertest::Get(bytes, chunk + 8), 2u);

    // An impossible count is logged and leaves the state empty. A reference that leads to no
    // property merely drops its own entry: of the two entries one remains.
    const struct {
        const char* name;
        uint32_t count;
        uint32_t first_ref;
        int expected_count;
        const char* error;
    } cases[] = {
        {"count beyond the chunk", 0x7FFFFFFF, 0, 0, "Invalid render state count (2147483647)"},
        {"negative count", 0xFFFFFFFF, 0, 0, "Invalid render state count (-1)"},
        {"unresolved reference", 2, 999, 1, nullptr},
        {"null reference", 2, 0, 1, nullptr},
        {"reference to no property", 2, 1, 1, nullptr}, // stream id 1 is the state itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = bytes;
        rendertest::Put(damaged, chunk + 8, c.count);
        // 2 is the count as written and marks the rows that damage the first reference instead;
        // the other rows leave the references alone.
        if (c.count == 2)
            rendertest::Put(damaged, chunk + 12, c.first_ref);
        rendertest::Log().clear();
        StrongPtr<XoStreamed> read = rendertest::Read(damaged);
        auto* back = zeph_cast<XoRenderState>(read);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetCount(), c.expected_count);
        // The entry that remains must be the alpha property, not some other object that the
        // damaged id led to.
        for (int32_t i = 0; i < back->GetCount(); ++i)
            EXPECT_EQ(back->GetPropertyNo(i)->GetCD(), &XoAlphaProperty::_CD);
        if (c.error) {
            EXPECT_TRUE(rendertest::Logged(c.error));
        }
    }

    // Unsized chunks (as a sequential writer leaves them) cannot bound the
    // count: the reading stops where the data ends.
    {
        // Keeps the chunk's header, the count and the first reference, 8 + 4 + 4 bytes; the second
        // reference and whatever follows are cut off.
        std::vector<uint8_t> unsized(bytes.begin(), bytes.begin() + chunk + 16);
        rendertest::Put(unsized, 4, 0xFFFFFFFF);
        // Marks as unsized the object chunks that start before the state's chunk and reach beyond
        // its start, which are those around it. Object chunks that end earlier keep their true
        // size, so the reader can still tell where they stop.
        for (long o = rendertest::Find(unsized, CHUNK_OBJECT); o >= 0;
             o = rendertest::Find(unsized, CHUNK_OBJECT, o + 1))
            if (o < chunk && o + 8 + static_cast<long>(rendertest::Get(unsized, o + 4)) > chunk)
                rendertest::Put(unsized, o + 4, 0xFFFFFFFF);
        rendertest::Put(unsized, chunk + 4, 0xFFFFFFFF);
        // In a sized chunk this count was refused above. Here there is no size to hold it against,
        // so the entries are read until the data runs out, after one.
        rendertest::Put(unsized, chunk + 8, 0x7FFFFFFF);
        StrongPtr<XoStreamed> read = rendertest::Read(unsized);
        auto* back = zeph_cast<XoRenderState>(read);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetCount(), 1);
    }

    // A chunk cut short of its count.
    rendertest::Log().clear();
    // Two bytes cannot hold the four-byte count. The state is still delivered, with no entries.
    StrongPtr<XoStreamed> read = rendertest::Read(rendertest::CutChunk(bytes, chunk, 2));
    auto* cut = zeph_cast<XoRenderState>(read);
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->IsEmpty());
}

} // namespace
