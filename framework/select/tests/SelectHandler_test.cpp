// The selection handler in scripted sessions: clicks and Ctrl, rectangles
// (small ones, whole objects only, stopped at the viewport's edge, objects
// of two geometries), the messages each change sends, programs selecting
// directly, filters, deleted objects, random highlight colours, and the
// frames drawn with many highlighted leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/DKeptChildren.h"
#include "core/testing/RecordingRenderTarget.h"
#include "framework/pick/tests/PickSupport.h"
#include "framework/select/HxSelectHandler.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"

using hxtest::Session;
using picktest::MouseAt;
using picktest::Object;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({});

// Writes the handler's messages as "+name" and "-name".
ZEPH_CLASS_DESC(SelectionProbe)
class SelectionProbe : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(SelectionProbe)
    bool OnInput(int32_t id, const void* data) override
    {
        if (id == HxSelectHandler::MSG_SELECTED || id == HxSelectHandler::MSG_DESELECTED) {
            const auto* named = zeph_cast<XoNamed>(static_cast<XoBasic*>(const_cast<void*>(data)));
            heard.push_back((id == HxSelectHandler::MSG_SELECTED ? "+" : "-") +
                            std::string(named ? named->GetName() : "?"));
        }
        return false;
    }

public:
    std::vector<std::string> heard;
};
ZEPH_IMPLEMENT_CLASS(SelectionProbe, HxUserInputHandler, "Selection probe", "HxCore Test")

// Offers its own list of objects to SelectAll and InvertSelection.
ZEPH_CLASS_DESC(ListSelector)
class ListSelector : public HxSelectHandler {
    ZEPH_DECLARE_CLASS(ListSelector)
    XoBasic* IterateAll(int32_t& cursor) override
    {
        return cursor < static_cast<int32_t>(all.size()) ? all[static_cast<size_t>(cursor++)] : nullptr;
    }

public:
    std::vector<XoBasic*> all;
};
ZEPH_IMPLEMENT_CLASS(ListSelector, HxSelectHandler, "List selector", "HxCore Test")

struct SelectSession {
    explicit SelectSession(HxSelectHandler* made = nullptr)
    {
        ok = session.Begin();
        if (!ok)
            return;
        user = session.User();
        handler = made ? made : new HxSelectHandler;
        user->AddInputHandler(handler);
        probe = new SelectionProbe;
        user->AddInputHandler(probe);
        // A and B beside the centre, C of two geometries above it, D below
        // it, all at z = 0.
        XoGroup* world = session.World();
        a = Object(world, "A", Vector3(-2, 0, 0), 0.5f);
        b = Object(world, "B", Vector3(2, 0, 0), 0.5f);
        c = Object(world, "C", Vector3(0, 2, 0), 0.5f);
        XoGeometry* second = picktest::Square(c, "C second", 0.25f);
        second->MoveTo(0.2f, 0.2f, -0.1f);
        second->SetHint(0x80);
        c->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        d = Object(world, "D", Vector3(0, -2.5f, 0), 1.0f);
        Run("frames 1");
    }
    void Run(const std::string& script)
    {
        const hxtest::ScriptResult result = session.Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
    }
    void Click(const Vector3& at, const std::string& keys = "") { Run(keys + MouseAt(at) + "\nframes 1\nclick"); }
    // Presses at one world point and lets go at another, a few frames apart.
    void Rectangle(const Vector3& from, const Vector3& to)
    {
        Run(MouseAt(from) + "\nframes 1\nbutton down\n" + MouseAt(to) + "\nframes 2\nbutton up\nframes 1");
    }
    std::vector<std::string> Heard() { return std::exchange(probe->heard, {}); }
    std::vector<XoBasic*> Selection() const
    {
        std::vector<XoBasic*> objects;
        for (int32_t i = 0; i < handler->GetSelectionCount(); ++i)
            objects.push_back(handler->GetSelectionNo(i));
        std::sort(objects.begin(), objects.end(), [](XoBasic* x, XoBasic* y) {
            return std::string(zeph_cast<XoNamed>(x)->GetName()) < zeph_cast<XoNamed>(y)->GetName();
        });
        return objects;
    }
    Session session;
    bool ok = false;
    HxUser* user = nullptr;
    StrongPtr<HxSelectHandler> handler;
    StrongPtr<SelectionProbe> probe;
    XoGroup* a = nullptr;
    XoGroup* b = nullptr;
    XoGroup* c = nullptr;
    XoGroup* d = nullptr;
};

} // namespace

TEST(SelectHandler, ClicksToggleAndCtrlKeeps)
{
    SelectSession s;
    ASSERT_TRUE(s.ok);
    s.Click(Vector3(-2, 0, 0));
    EXPECT_EQ(s.Heard(), std::vector<std::string>{"+A"});
    // Without Ctrl the press clears the selection first.
    s.Click(Vector3(2, 0, 0));
    EXPECT_EQ(s.Heard(), (std::vector<std::string>{"-A", "+B"}));
    // With Ctrl it adds, and a click on a selected object takes it out.
    s.Click(Vector3(-2, 0, 0), "key down 17\n");
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.a, s.b}));
    s.Click(Vector3(2, 0, 0));
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.a}));
    // A click on empty space keeps the selection with Ctrl, clears it without.
    s.Click(Vector3(0, 0.8f, 0));
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.a}));
    s.Heard();
    s.Click(Vector3(0, 0.8f, 0), "key up 17\n");
    EXPECT_TRUE(s.Selection().empty());
    EXPECT_EQ(s.Heard(), std::vector<std::string>{"-A"});
}

TEST(SelectHandler, RectanglesSelectWholeObjectsOnly)
{
    SelectSession s;
    ASSERT_TRUE(s.ok);
    XoGeometry* rect = s.handler->GetSelRect();
    ASSERT_NE(rect, nullptr);
    EXPECT_STREQ(rect->GetName(), "HxSelectHandler_SelRect");
    EXPECT_TRUE(rect->IsHidden());

    // Over A wholly and D partly: A alone.
    s.Run(MouseAt(Vector3(-3, 1, 0)) + "\nframes 1\nbutton down\n" + MouseAt(Vector3(0, -2, 0)) + "\nframes 2");
    EXPECT_TRUE(s.handler->IsRectangleUnderWay());
    EXPECT_FALSE(rect->IsHidden());
    // The unit square stretched from the press to the mouse; the dotted
    // texture repeats every 8 pixels of the view.
    const float x0 = picktest::MouseX(Vector3(-3, 1, 0)), y0 = picktest::MouseY(Vector3(-3, 1, 0));
    const float x1 = picktest::MouseX(Vector3(0, -2, 0)), y1 = picktest::MouseY(Vector3(0, -2, 0));
    EXPECT_NEAR(rect->GetPosition().x, x0, 1e-5f);
    EXPECT_NEAR(rect->GetPosition().y, y0, 1e-5f);
    int32_t dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
    ASSERT_TRUE(s.user->GetSpectator()->GetViewport().GetDeviceRect(dx0, dy0, dx1, dy1));
    const float* u = rect->GetVertexDataNo(0)->GetTextureSetNo(0);
    ASSERT_NE(u, nullptr);
    EXPECT_NEAR(u[1], std::fabs(0.5f * static_cast<float>(dx1 - dx0) * (x1 - x0)) / 8.0f, 1e-3f);
    EXPECT_NEAR(u[3], std::fabs(0.5f * static_cast<float>(dy1 - dy0) * (y1 - y0)) / 8.0f, 1e-3f);
    EXPECT_EQ(u[0], 0.0f);
    s.Run("button up\nframes 1");
    EXPECT_TRUE(rect->IsHidden());
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.a}));

    // C's two geometries lie inside: C once, selected.
    s.Rectangle(Vector3(-1, 3, 0), Vector3(1, 1, 0));
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.c}));
    // With Ctrl the same rectangle toggles C off, once.
    s.Heard();
    s.Run("key down 17");
    s.Rectangle(Vector3(-1, 3, 0), Vector3(1, 1, 0));
    EXPECT_TRUE(s.Selection().empty());
    EXPECT_EQ(s.Heard(), std::vector<std::string>{"-C"});
    s.Run("key up 17");
}

TEST(SelectHandler, ARectangleStopsAtItsViewportsEdge)
{
    SelectSession s;
    ASSERT_TRUE(s.ok);
    s.Run(MouseAt(Vector3(1, 1, 0)) + "\nframes 1\nbutton down\nmouse 1.6 -1.4\nframes 1");
    XoGeometry* rect = s.handler->GetSelRect();
    EXPECT_NEAR(rect->GetPosition().x + rect->GetTransform().GetDeformationMatrix()[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(rect->GetPosition().y + rect->GetTransform().GetDeformationMatrix()[1][1], -1.0f, 1e-5f);
    s.Run("button up\nframes 1");
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.b}));
}

TEST(SelectHandler, ADragUnderThreePixelsIsAClick)
{
    SelectSession s;
    ASSERT_TRUE(s.ok);
    // Two pixels across and two up.
    int32_t dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
    ASSERT_TRUE(s.user->GetSpectator()->GetViewport().GetDeviceRect(dx0, dy0, dx1, dy1));
    const float px = 2.0f * 2.0f / static_cast<float>(dx1 - dx0);
    const float py = 2.0f * 2.0f / static_cast<float>(dy1 - dy0);
    const float x = picktest::MouseX(Vector3(2, 0, 0)), y = picktest::MouseY(Vector3(2, 0, 0));
    s.Run("mouse " + std::to_string(x) + " " + std::to_string(y) + "\nframes 1\nbutton down\nmouse " +
          std::to_string(x + px) + " " + std::to_string(y - py) + "\nframes 3");
    EXPECT_TRUE(s.handler->GetSelRect()->IsHidden());
    s.Run("button up\nframes 1");
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.b}));
    // A double click ends a rectangle with nothing made.
    s.Run(MouseAt(Vector3(-3, 1, 0)) + "\nframes 1\nbutton down\n" + MouseAt(Vector3(0, -2, 0)) +
          "\nframes 2\ndblclick\nframes 1");
    EXPECT_FALSE(s.handler->IsRectangleUnderWay());
    EXPECT_TRUE(s.handler->GetSelRect()->IsHidden());
}

TEST(SelectHandler, ProgramsSelectDirectly)
{
    SelectSession s;
    ASSERT_TRUE(s.ok);
    EXPECT_TRUE(s.handler->Select(s.a));
    EXPECT_FALSE(s.handler->Select(s.a));
    EXPECT_EQ(s.Heard(), std::vector<std::string>{"+A"}) << "one message";
    EXPECT_FALSE(s.handler->Select(nullptr));
    EXPECT_FALSE(s.handler->Deselect(s.b));
    // An entity that passes events on stands for its group.
    EXPECT_TRUE(s.handler->SelectEntity(s.b->GetChildNo(0)));
    EXPECT_TRUE(s.handler->Contains(s.b));
    EXPECT_TRUE(s.handler->DeselectEntity(s.b->GetChildNo(0)));
    s.handler->eventsToParent = false;
    EXPECT_TRUE(s.handler->SelectEntity(s.b->GetChildNo(0)));
    EXPECT_FALSE(s.handler->Contains(s.b));
    s.handler->eventsToParent = true;
    EXPECT_EQ(s.handler->GetSelectionNo(-1), nullptr);
    EXPECT_EQ(s.handler->GetSelectionNo(2), nullptr);
    zephTypes::ArrayPtr<XoBasic> list(4);
    EXPECT_EQ(s.handler->GetSelection(list), 2);
    EXPECT_EQ(list.Count(), 2);

    // Each selected entity wears a highlight of its own; clearing takes
    // every one off and says so for each object.
    XoObjectBlinker* highlight = s.handler->GetHighlight(s.a);
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(s.a->GetRenderState(), highlight->GetBlinkerRS());
    s.Heard();
    s.handler->ClearSelection();
    EXPECT_EQ(s.handler->GetSelectionCount(), 0);
    EXPECT_EQ(s.a->GetRenderState(), nullptr);
    EXPECT_EQ(s.Heard().size(), 2u);

    // A filter refuses quietly.
    s.handler->SetFilterFunc([](XoBasic* object, void* data) { return object != data; }, s.c);
    EXPECT_FALSE(s.handler->Select(s.c));
    s.Rectangle(Vector3(-1, 3, 0), Vector3(1, 1, 0));
    EXPECT_TRUE(s.Selection().empty());
    s.handler->SetFilterFunc(nullptr, nullptr);
    EXPECT_TRUE(s.handler->Select(s.c));

    // Inactive, the handler lets clicks be.
    s.handler->Activate(false);
    s.Click(Vector3(-2, 0, 0));
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.c}));
    EXPECT_EQ(s.handler->SelectAll(), 0) << "this class offers no objects";
}

TEST(SelectHandler, SelectAllAndInvertSelectionOfADerivedClass)
{
    StrongPtr<ListSelector> selector = new ListSelector;
    SelectSession s(selector);
    ASSERT_TRUE(s.ok);
    selector->all = {s.a, s.b, s.c};
    s.handler->Select(s.d);
    EXPECT_EQ(s.handler->SelectAll(), 3);
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.a, s.b, s.c}));
    s.handler->Deselect(s.b);
    EXPECT_EQ(s.handler->InvertSelection(), 1);
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.b}));
}

TEST(SelectHandler, ADeletedSelectedObjectLeavesSilently)
{
    SelectSession s;
    ASSERT_TRUE(s.ok);
    s.handler->Select(s.a);
    s.handler->Select(s.b);
    s.Heard();
    s.a->SetParent(nullptr);
    EXPECT_EQ(s.Selection(), (std::vector<XoBasic*>{s.b}));
    EXPECT_EQ(s.handler->GetHighlight(s.a), nullptr);
    EXPECT_TRUE(s.Heard().empty());
    // The handler's end leaves the others' states as they were before.
    XoRenderState* before = nullptr;
    s.user->RemoveInputHandler(s.handler);
    s.handler = nullptr;
    EXPECT_EQ(s.b->GetRenderState(), before);
    EXPECT_TRUE(s.Heard().empty()) << "no deselection messages";
}

TEST(SelectHandler, RandomHighlightColoursLieBetweenZeroAndOne)
{
    SelectSession s;
    ASSERT_TRUE(s.ok);
    s.handler->randomColors = true;
    std::vector<float> seen;
    for (XoGroup* object : {s.a, s.b, s.c, s.d}) {
        ASSERT_TRUE(s.handler->Select(object));
        for (float c : s.handler->highlightColor) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LE(c, 1.0f);
            seen.push_back(c);
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1) << "not one colour";
}

// Many leaves each in a highlight of its own, as after a rectangle over a
// scene of boxes: the frame drawn from the groups' records of their leaves
// makes the same calls, with the same states, as the leaves' own steps, both
// straight under the world (nothing accumulated above the highlight) and
// under a group whose state lies below it.
TEST(SelectHandler, HighlightedLeavesDrawAsTheirOwnStepsDo)
{
    SelectSession s;
    ASSERT_TRUE(s.ok);
    auto* target = zeph_cast<RecordingRenderTarget>(s.user->GetSpectator()->GetVideoDevice());
    ASSERT_NE(target, nullptr);
    XoGroup* field = new XoGroup("field", s.session.World());
    XoGroup* flat = new XoGroup("flat", s.session.World());
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlags(1u << RF_FLAT);
    StrongPtr<XoRenderState> flat_state = new XoRenderState;
    flat_state->Push(flags.get());
    flat->SetRenderState(flat_state.get());
    std::vector<XoGeometry*> leaves;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 5; ++j) {
            const std::string name = "leaf " + std::to_string(i) + "," + std::to_string(j);
            XoGeometry* leaf = picktest::Square(j == 2 ? flat : field, name.c_str(), 0.2f);
            leaf->MoveTo(-3.5f + static_cast<float>(i), -2.0f + static_cast<float>(j), 1.0f);
            leaf->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
            leaves.push_back(leaf);
        }
    }
    field->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    flat->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    s.handler->randomColors = true;
    for (XoGeometry* leaf : leaves)
        ASSERT_TRUE(s.handler->SelectEntity(leaf));
    s.Run("frames 2");

    // The draws of one more frame, and how many came from records.
    const auto frame = [&](bool records, int& kept) {
        target->ClearCalls();
        DKeptChildren::SetEnabled(records);
        s.Run("frames 1");
        DKeptChildren::SetEnabled(true);
        std::vector<std::string> lines;
        for (const std::string& line : target->TakeCalls())
            if (line.rfind("DrawVertexData", 0) == 0)
                lines.push_back(line);
        kept = 0;
        for (const RecordingRenderTarget::Draw& draw : target->Draws())
            kept += draw.keptSlot >= 0 ? 1 : 0;
        return lines;
    };
    int kept = 0;
    int own = 0;
    const std::vector<std::string> from_records = frame(true, kept);
    const std::vector<std::string> own_steps = frame(false, own);
    EXPECT_GE(kept, static_cast<int>(leaves.size())) << "every leaf drawn from its record";
    EXPECT_EQ(own, 0);
    EXPECT_EQ(from_records, own_steps);
    int flat_highlights = 0;
    int highlights = 0;
    for (const std::string& line : from_records) {
        const bool highlight = line.find("XoAlphaProperty") != std::string::npos;
        highlights += highlight ? 1 : 0;
        flat_highlights += highlight && line.find("XoRenderFlagsProperty") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(highlights, static_cast<int>(leaves.size()));
    EXPECT_EQ(flat_highlights, 8);
    EXPECT_TRUE(target->ProtocolErrors().empty());
}
