// The pick information tool: clicks, commands, reports, measuring and the
// selection. Dragging is in HxPickInfoDrag.cpp.
#include "framework/pick/HxPickInfo.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/ZephServiceFunctions.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/object/DProperty.h"
#include "core/object/ObjectHandles.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/scene/XoController.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoLODGroup.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/user/HxUser.h"

// Turns left clicks and "PICKINFO " texts into selection, reports, hiding, removal and measuring
// for one user. Input enters through OnInput: texts go on to HandleText and Command, left presses
// to Click, which either places a measuring mark or reports the object, selects it and prepares
// the drag. Select is the one place that swaps the highlight state in and out, so the other
// methods change the selection through it. The drag members are shared with the frame code, which
// moves the object while grabbed_ holds and records its earlier transform for ResetEntities.
HXCORE_IMPLEMENT_CLASS_EX(HxPickInfo, HxUserInputHandler, "Skylume Pick Info", "Skylume", true, framework)

using zephTypes::DColor;
using zephTypes::DColorA;
using zephTypes::Vector3;

namespace {

constexpr std::string_view kPrefix = "PICKINFO ";
// An entity with this hint passes picks and events on to its group.
constexpr uint32_t kHintPickAsGroup = 0x80;
// Drawables of the tool are drawn after the scene.
constexpr uint32_t kDrawPass = 0x4000;
constexpr float kDegrees = 57.29578f;
// Commands are cut to this length.
constexpr size_t kMaxText = 255;

// The attribute lets the compiler check the arguments against a literal format. It stands on a
// declaration of its own because GCC does not accept it in this place on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy, taken before the
    // first vsnprintf.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative result, meaning a formatting error, gives an empty string just as a length of
    // zero does.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Gives an empty string instead of null, so the result can go straight to a %s or be appended to a
// std::string.
const char* NameOf(const XoEntity* entity)
{
    const char* name = entity ? entity->GetOwnName() : nullptr;
    return name ? name : "";
}

std::string PathOf(XoEntity* entity)
{
    auto* entities = zeph_cast<XoEntityManager>(zeph_GetService(&XoEntityManager::_CD));
    if (!entities || !entity)
        return "";
    // The path object has to outlive the c_str() call; its text is copied into the returned string
    // before it goes.
    const zephTypes::DynString path = entities->GetPath(entity);
    return path.c_str();
}

// Coordinates are printed ground first, height last.
std::string Triple(const char* format, const Vector3& v) { return Format(format, v.x, v.z, v.y); }

// The rotation as the negated elevation, the twist and the azimuth, in
// degrees.
std::string Angles(const char* format, const zephTypes::DTransform& t)
{
    // The format arrives as a variable, so the compiler cannot check it: it must take exactly
    // three floating-point values.
    return Format(format, -t.GetEl() * kDegrees, t.GetTw() * kDegrees, t.GetAz() * kDegrees);
}

// Reduces a deformation matrix to one scale figure, the longest of its three rows. Rows of length
// 1, 2 and 0.5 print as 2; a pure rotation prints as 1.
float LargestRow(const zephTypes::Matrix33& m)
{
    return std::max({m[0].Length(), m[1].Length(), m[2].Length()});
}

// The name=value texts of the object's custom properties, in order.
std::vector<std::string> CustomProperties(const XoEntity* entity)
{
    std::vector<std::string> lines;
    // The entity must not be null. Properties of other types are skipped, so the result can be
    // empty, which ObjectReport shows as "<no property>" in the debug lines.
    for (int32_t i = 0; i < entity->GetPropertyCount(); ++i) {
        const DProperty* p = entity->GetPropertyNo(i);
        if (p && p->GetType() == PT_CUSTOM)
            lines.emplace_back(p->GetNameValue().c_str());
    }
    return lines;
}

// The measuring marks lie in the surface they were placed on, at its very
// depth: drawn without the depth test, they show there.
StrongPtr<XoRenderState> MarkState()
{
    StrongPtr<XoRenderFlagsProperty> flags = new XoRenderFlagsProperty;
    flags->SetFlag(RF_NO_DEPTH_TEST);
    StrongPtr<XoRenderState> state = new XoRenderState;
    state->Push(flags.get());
    return state;
}

// The cross of a measuring point: three green axes 10 cm long.
StrongPtr<XoVertexData> MakeCross()
{
    StrongPtr<XoVertexData> data = new XoVertexData;
    data->SetGeomType(VD_GEOM_LINES);
    data->SetVertexCount(6);
    Vector3* v = data->GetVectors();
    // Each pair of vertices is one line through the origin, 5 cm to either side, so moving the
    // geometry to a point centres the cross there.
    v[0] = Vector3(0.0f, 0.05f, 0.0f);
    v[1] = Vector3(0.0f, -0.05f, 0.0f);
    v[2] = Vector3(0.05f, 0.0f, 0.0f);
    v[3] = Vector3(-0.05f, 0.0f, 0.0f);
    v[4] = Vector3(0.0f, 0.0f, 0.05f);
    v[5] = Vector3(0.0f, 0.0f, -0.05f);
    data->CreateColors();
    data->SetColors(DColorA(0.0f, 0.75f, 0.0f, 1.0f));
    return data;
}

} // namespace

// ---- life -----------------------------------------------------------------------

HxPickInfo::HxPickInfo()
{
    StrongPtr<XoMaterialProperty> material = new XoMaterialProperty;
    material->SetColor(DColor(0.5f, 0.25f, 0.0f));
    material->SetEmissive(DColor(0.5f, 0.25f, 0.0f));
    material->SetAlpha(0.9f);
    material->priority += 1;
    material->combine = false;
    // One highlight state serves every selection. Select also compares against this pointer to
    // tell whether an object still wears the tool's highlight.
    highlight_ = new XoRenderState;
    highlight_->Push(material.get());
    cross_data_ = MakeCross();
    blinker_ = new XoObjectBlinker;
}

HxPickInfo::~HxPickInfo()
{
    // Everything the tool changed is undone while its members still exist. The blinker is released
    // last because Select clears it while deselecting.
    ResetEntities();
    if (grid_)
        RemoveEntityFromDrawList(grid_);
    ClearMeasure();
    // Each object is in hidden_ at most once, as TOGGLEHIDE checks before adding, so each gets one
    // Show for its one Hide.
    for (auto it = hidden_.rbegin(); it != hidden_.rend(); ++it)
        (*it)->Show();
    hidden_.clear();
    Select(nullptr, nullptr);
    blinker_ = nullptr;
}

// Null without a user or a spectator; adding to and removing from the draw list then do nothing.
DViewport* HxPickInfo::Viewport() const
{
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    return spectator ? &spectator->GetViewport() : nullptr;
}

// The entity is only listed as a drawable of the viewport and gets no parent here, so grid and
// crosses stay outside the scene's hierarchy.
void HxPickInfo::AddEntityToWorld(XoEntity* entity)
{
    DViewport* viewport = Viewport();
    if (viewport && entity)
        viewport->AddDrawable(entity, kDrawPass);
}

void HxPickInfo::RemoveEntityFromDrawList(XoEntity* entity)
{
    DViewport* viewport = Viewport();
    if (viewport && entity)
        viewport->RemoveDrawable(entity);
}

void HxPickInfo::RemoveEntityFromWorld(XoEntity* entity)
{
    if (entity)
        entity->RemoveFromWorld(0);
}

// ---- input ------------------------------------------------------------------------

bool HxPickInfo::OnInput(int32_t id, const void* data)
{
    // Texts are handled before the activity check, because START and UNLOCK must get through while
    // the tool is inactive.
    if (id == HXMSG_TEXT)
        return data && HandleText(static_cast<const char*>(data));
    if (!IsActive())
        return false;
    // For the button events 1 is the left button, for the key events 16 is Shift; the drag code
    // names the same values kLeftButton and kShift.
    const intptr_t code = HxEventCode(data);
    // The press that grabbed the object has ended.
    if (id == HXEV_BUTTONUP && code == 1)
        grabbed_ = false;
    if (moving_) {
        if ((id == HXEV_KEYDOWN || id == HXEV_KEYUP) && code == 16) {
            // Shift: the other plane through the point held now.
            if (XoEntity* object = selected_.get()) {
                object->UpdateWorldSpace();
                // offset_ is the object's position minus the grabbed point, so this gives where
                // that point is now. With an offset of (0,1,0) and the object at (5,1,3) the
                // anchor becomes (5,0,3). ChoosePlane computes the plane distance from anchor_, so
                // the anchor has to be set first.
                anchor_ = object->GetWorldPosition() - offset_;
                press_ = MousePoint();
                ChoosePlane();
                UpdateGrid();
            }
            return false;
        }
        if (id == HXEV_BUTTONUP && code == 1) {
            // UpdateGrid takes the grid off only when moving_ is already false. The object stays
            // where it was dropped, and its record stays in moved_ for ResetEntities.
            moving_ = false;
            UpdateGrid();
            return false;
        }
    }
    // A double-click press counts as a click of its own, so on the object already selected it
    // deselects.
    if ((id == HXEV_BUTTONDOWN || id == HXEV_DBLCLICK) && code == 1) {
        // The click may deselect, and the front ends may let go of the tool.
        StrongPtr<HxPickInfo> hold(this);
        Click();
        // A click into empty space deselects but is not taken, so later handlers still receive it.
        return clicked_;
    }
    return false;
}

// Works out what was hit and sets clicked_ for OnInput. The entity actually hit becomes the leaf,
// its picked group the object that is selected.
void HxPickInfo::Click()
{
    clicked_ = false;
    HxUser* user = GetUser();
    if (!user)
        return;
    Vector3 local;
    XoEntity* picked = user->GetPick(&local);
    if (!picked) {
        // This comes before the measuring check, so a click into empty space deselects in
        // measuring mode too and leaves the marks in place.
        Select(nullptr, nullptr);
        return;
    }
    const Vector3 hit = picked->TransformToWorld(local);
    if (measuring_) {
        Measure(hit);
        clicked_ = true;
        return;
    }
    // Without a group nothing is reported, the selection stays and the click is passed on.
    XoEntity* object = user->GetPickedGroup();
    if (!object)
        return;

    std::vector<std::string> lines;
    // The report is made and sent before Select, so it also goes out for the click that deselects
    // the object.
    const std::string report = ObjectReport(object, picked, hit, &lines);
    NotifyFrontEnd(report.c_str());
    for (const std::string& line : lines)
        zeph_Debug("%s", line.c_str());

    Select(object, picked);
    // Select toggles: a second click on the same object leaves nothing selected, and then there is
    // neither a drag nor an "entity:clicked:" message. PrepareDrag must follow Select, which
    // clears grabbed_.
    if (selected_.get() == object) {
        PrepareDrag(hit);
        // The object by its handle: a number that names no live object
        // resolves to nothing.
        const std::string clicked = "entity:clicked:" + std::to_string(zeph_GetObjectHandle(object));
        // This message goes to the application's user, which need not be the user the tool belongs
        // to.
        HxApplication* app = App.get();
        if (HxUser* app_user = app ? app->GetUser() : nullptr)
            app_user->NotifyFrontEnd(HXMSG_TEXT, clicked.c_str(), nullptr);
    }
    clicked_ = true;
}

// ---- commands ---------------------------------------------------------------------

bool HxPickInfo::Permits(const char* word, HxOrigin needed) const
{
    // Without a user, program code acts on its own account.
    return GetUser() ? GetUser()->Permits(word, needed) : true;
}

// Takes every text with the prefix, even if the word is unknown or the tool is inactive. A text
// shorter than the prefix compares unequal and is left to others.
bool HxPickInfo::HandleText(const char* text)
{
    const std::string_view whole(text);
    if (whole.substr(0, kPrefix.size()) != kPrefix)
        return false;
    // Cleared before the word is looked at, so even MEASURE ON sent again removes the marks and
    // starts a fresh measurement.
    ClearMeasure();
    // The limit covers prefix and word together: with 9 characters of prefix, at most 246 remain
    // for the word. The copy also gives strcasecmp its terminating zero.
    const std::string word(whole.substr(kPrefix.size(), kMaxText - kPrefix.size()));
    if (strcasecmp(word.c_str(), "MEASURE ON") == 0) {
        if (IsActive() && !measuring_) {
            measuring_ = true;
            NotifyFrontEnd("PICKINFO MEASURE ON");
        }
        return true;
    }
    // Any other word ends measuring mode first: PICKINFO INFO sent while measuring is answered by
    // MEASURE OFF and then by the information.
    if (measuring_) {
        measuring_ = false;
        NotifyFrontEnd("PICKINFO MEASURE OFF");
    }
    // Command goes on using members after some of its notifications, for instance STOP after
    // UNSELECTED, so the tool must outlive them.
    StrongPtr<HxPickInfo> hold(this);
    Command(word);
    return true;
}

void HxPickInfo::Command(const std::string& word)
{
    // The whole word has to match apart from case; a trailing blank makes it unknown, and unknown
    // words do nothing.
    const auto is = [&word](const char* w) { return strcasecmp(word.c_str(), w) == 0; };
    if (is("START") || is("ACTIVE")) {
        // ACTIVE is announced only when the state really changes. START under a lock is remembered
        // silently, and the UNLOCK that follows announces it.
        const bool was_active = IsActive();
        started_ = true;
        if (!was_active && !locked_)
            NotifyFrontEnd("PICKINFO ACTIVE");
        return;
    }
    if (is("LOCK")) {
        const bool was_active = IsActive();
        // The moved objects go back but the selection is kept, so it is still there after UNLOCK.
        // A drag in progress ends at the next frame, because OnFrame requires an active tool.
        ResetEntities();
        locked_ = true;
        if (was_active)
            NotifyFrontEnd("PICKINFO INACTIVE");
        return;
    }
    if (is("UNLOCK")) {
        const bool was_locked = locked_;
        locked_ = false;
        if (started_ && was_locked)
            NotifyFrontEnd("PICKINFO ACTIVE");
        return;
    }
    // The words below need an active tool. STOP during a lock is therefore ignored, and UNLOCK
    // makes the tool active again.
    if (!IsActive())
        return;
    if (is("STOP") || is("INACTIVE")) {
        // Objects hidden with TOGGLEHIDE stay hidden after STOP; UNHIDEALL or the destructor shows
        // them.
        Select(nullptr, nullptr);
        ResetEntities();
        started_ = false;
        NotifyFrontEnd("PICKINFO INACTIVE");
        return;
    }
    if (is("UNHIDEALL")) {
        // The list is moved out first, so hidden_ is already empty while the Show calls run. A
        // moved-from vector has no guaranteed content, hence the clear.
        std::vector<StrongPtr<XoEntity>> hidden = std::move(hidden_);
        hidden_.clear();
        for (auto it = hidden.rbegin(); it != hidden.rend(); ++it)
            (*it)->Show();
        return;
    }
    // The words below act on the selection and are ignored without one.
    XoEntity* object = selected_.get();
    if (!object)
        return;
    if (is("SELECTPARENT")) {
        XoGroup* parent = object->GetParent();
        // Groups with the hint hand picks on to their own group, so the climb passes over them as
        // a click would.
        while (parent && (parent->GetHints() & kHintPickAsGroup))
            parent = parent->GetParent();
        // A group without a parent, the top of the hierarchy, is not selected; the old selection
        // then stays.
        if (parent && parent->GetParent())
            Select(parent, nullptr);
    } else if (is("UNSELECT")) {
        Select(nullptr, nullptr);
    } else if (is("DELETE")) {
        // Only asks the front ends. The removal is done by DELETEYES, which does not check that
        // the question was asked.
        NotifyFrontEnd("PICKINFO DELETE?");
    } else if (is("DELETEYES")) {
        if (!Permits("PICKINFO DELETEYES", HxOrigin::Page))
            return;
        // Leaving the parent may drop the last reference, yet Select still has to give the object
        // its old render state back.
        StrongPtr<XoEntity> hold(object);
        RemoveEntityFromWorld(object);
        Select(nullptr, nullptr);
    } else if (is("TOGGLEHIDE")) {
        // The tool's own list decides, not the object's visibility. A hidden object stays
        // selected, so sending the word again shows it.
        const auto found = std::find_if(hidden_.begin(), hidden_.end(),
                                        [object](const StrongPtr<XoEntity>& e) { return e.get() == object; });
        if (found != hidden_.end()) {
            object->Show();
            hidden_.erase(found);
        } else {
            object->Hide();
            hidden_.emplace_back(object);
        }
    } else if (is("PP")) {
        if (Permits("PICKINFO PP", HxOrigin::Local))
            zeph_ShowPropertyPage(object, true);
    } else if (is("PPLEAF")) {
        // There is no leaf when the object itself was hit or when it was selected through
        // SELECTPARENT.
        if (leaf_ && Permits("PICKINFO PPLEAF", HxOrigin::Local))
            zeph_ShowPropertyPage(leaf_.get(), true);
    } else if (is("INFO")) {
        std::string info = "PICKINFO INFO Object: \"" + PathOf(object) + "\"\n";
        if (const DProperty* p = object->FindPropertyPrefix("Info"))
            info += std::string(p->GetNameValue().c_str()) + "\n";
        if (XoEntity* leaf = leaf_.get()) {
            info += std::string("Leaf: \"") + NameOf(leaf) + "\"\n";
            if (const DProperty* p = leaf->FindPropertyPrefix("Info"))
                info += std::string(p->GetNameValue().c_str()) + "\n";
        }
        NotifyFrontEnd(info.c_str());
    }
}

// ---- selection --------------------------------------------------------------------

void HxPickInfo::Select(XoEntity* object, XoEntity* leaf)
{
    // A leaf is kept only if it differs from the object, so INFO does not describe the same entity
    // twice.
    if (leaf == object)
        leaf = nullptr;
    // Choosing the selected object again is turned into choosing none, and the code below then
    // runs as a plain deselection.
    if (object && object == selected_.get())
        object = nullptr;
    if (blinker_)
        blinker_->Clear();
    // Only PrepareDrag sets this again, so an object selected by a command is not dragged by a
    // button still held down.
    grabbed_ = false;
    if (XoEntity* old = selected_.get()) {
        // The saved state goes back only if the highlight is still in place; a state set by other
        // code in the meantime is kept.
        if (old->GetRenderState() == highlight_.get())
            old->SetRenderState(saved_state_.get());
        // Cleared before the notification, so a front end that asks while handling it finds
        // nothing selected.
        selected_ = nullptr;
        leaf_ = nullptr;
        NotifyFrontEnd("PICKINFO UNSELECTED");
    }
    saved_state_ = nullptr;
    if (!object) {
        moving_ = false;
        UpdateGrid();
        return;
    }
    // Read after the old selection was restored and before the highlight is set; otherwise the
    // highlight itself would be saved as the object's state.
    saved_state_ = object->GetRenderState();
    if (blinker_) {
        blinker_->groupMode = false;
        blinker_->SetObject(object, DColor(0.0f, 1.0f, 1.0f), true, false);
    }
    object->SetRenderState(highlight_.get());
    selected_ = object;
    leaf_ = leaf;
    NotifyFrontEnd("PICKINFO SELECTED");
}

// ---- reports ----------------------------------------------------------------------

std::string HxPickInfo::ObjectReport(XoEntity* object, XoEntity* leaf, const Vector3& world_hit,
                                     std::vector<std::string>* debug_lines)
{
    // What the picked entity hangs under.
    XoLODGroup* lod = nullptr;
    XoTimedEntityController* animation = nullptr;
    bool billboard = false;
    // Climbs from the entity hit to the top. The first LOD group and the first key frame
    // controller met are kept, so the nearest ones count, while a billboard counts at any level.
    for (XoEntity* e = leaf ? leaf : object; e; e = e->GetParent()) {
        if (!lod)
            lod = zeph_cast<XoLODGroup>(e);
        if (!animation)
            animation = zeph_cast<XoKeyFrameController>(e->GetController());
        billboard = billboard || zeph_cast<XoBillBoardGroup>(e) != nullptr;
    }
    // Each child adds its distance: 10 and 50 give " - 10.000 - 50.000", printed as "LOD (0.0 -
    // 10.000 - 50.000)".
    std::string range;
    if (lod)
        for (int32_t i = 0; i < lod->GetChildCount(); ++i)
            range += Format(" - %6.3f", lod->GetChildDistance(i));
    // Milliseconds become seconds, so a time of 2500 prints as 2.5.
    const double time = animation ? animation->GetTime() * 0.001 : 0.0;

    // Brings the world transform up to date before the reference to it is read.
    object->UpdateWorldSpace();
    const zephTypes::DTransform& world = object->GetWorldTransform();
    const zephTypes::DTransform& local = object->GetTransform();
    const std::string path = PathOf(object);
    const std::vector<std::string> properties = CustomProperties(object);

    std::string text = "PICKINFO OBJECTINFO ";
    text += Format("Name: %s\n", NameOf(object));
    text += Format("     Path: %s \n", path.c_str());
    if (lod)
        text += Format("LOD (0.0%s)\n", range.c_str());
    if (billboard)
        text += "Billboard\n";
    if (animation)
        text += Format("Animated (time: %10.1f)\n", time);
    // The front ends get world values only; the debug lines carry the transform relative to the
    // parent as well.
    text += Triple("Position: %7.3f, %7.3f, %7.3f m \n", world.GetPosition());
    text += Angles("Rotation: %4.1f, %4.1f, %4.1f degrees \n", world);
    text += Format("Scale: %6.3f \n", LargestRow(world.GetDeformationMatrix()));
    text += "Properties:\n";
    for (const std::string& p : properties)
        text += p + " \n";

    // Null is allowed and leaves out the debug lines; the returned text is the same.
    if (debug_lines) {
        std::vector<std::string>& d = *debug_lines;
        d.push_back(Format("NODE Name: %s", NameOf(object)));
        d.push_back(Triple("     Absolute Pick: %7.3f, %7.3f, %7.3f m", world_hit));
        d.push_back(Format("     Path: %s", path.c_str()));
        if (lod)
            d.push_back(Format("     This NODE has LOD (Range: 0.000%s)", range.c_str()));
        if (billboard)
            d.push_back("     This NODE is a billboard");
        if (animation)
            d.push_back(Format("     This NODE is a animated (Current time: %10.1f)", time));
        d.push_back(Triple("     Relative Position: %7.3f, %7.3f, %7.3f m", local.GetPosition()));
        d.push_back(Angles("     Relative Rotation: %4.1f, %4.1f, %4.1f degrees", local));
        d.push_back(Format("     Relative Scale: %6.3f", LargestRow(local.GetDeformationMatrix())));
        d.push_back(Triple("     Absolute Position: %7.3f, %7.3f, %7.3f m", world.GetPosition()));
        d.push_back(Angles("     Absolute Rotation: %4.1f, %4.1f, %4.1f degrees", world));
        d.push_back(Format("     Absolute Scale: %6.3f", LargestRow(world.GetDeformationMatrix())));
        const auto list = [&d](const std::vector<std::string>& lines) {
            if (lines.empty())
                d.push_back("        <no property>");
            for (const std::string& line : lines)
                d.push_back("        " + line);
        };
        d.push_back("     Max Properties:");
        list(properties);
        if (XoGroup* parent = object->GetParent()) {
            d.push_back("     Parent Max Properties:");
            list(CustomProperties(parent));
        }
    }
    return text;
}

// ---- measuring --------------------------------------------------------------------

void HxPickInfo::ClearMeasure()
{
    // Each mark leaves the draw list before its pointer is dropped. Measuring mode itself stays as
    // it is, so the next click can begin again.
    if (cross1_)
        RemoveEntityFromDrawList(cross1_);
    if (cross2_)
        RemoveEntityFromDrawList(cross2_);
    cross1_ = nullptr;
    cross2_ = nullptr;
}

// The two crosses are the only record of progress: the first click sets cross1_, the second sets
// cross2_ and sends the report, and a third clears both and counts as a first.
void HxPickInfo::Measure(const Vector3& point)
{
    if (cross2_)
        ClearMeasure();
    if (!cross1_) {
        cross1_ = new XoGeometry("PickInfo MeasureCross 1");
        cross1_->Add(cross_data_);
        cross1_->SetRenderState(MarkState());
        cross1_->LockTransform();
        cross1_->MoveTo(point);
        AddEntityToWorld(cross1_);
        return;
    }
    // The first point is stored nowhere else; it is read back from the position of its cross.
    const Vector3 first = cross1_->GetPosition();
    cross2_ = new XoGroup("PickInfo MeasureCross 2");
    cross2_->SetRenderState(MarkState());
    cross2_->LockTransform();
    cross2_->MoveTo(point);
    auto* marks = new XoGeometry(nullptr, cross2_);
    marks->Add(cross_data_);
    StrongPtr<XoVertexData> line = new XoVertexData;
    line->SetGeomType(VD_GEOM_LINE_STRIP);
    line->SetVertexCount(2);
    line->GetVectors()[0] = Vector3(0.0f, 0.0f, 0.0f);
    // The line is in the group's coordinates, whose origin is the second point. With first (1,0,0)
    // and second (3,0,4) it ends at (-2,0,-4), which lies on the first cross.
    line->GetVectors()[1] = first - point;
    line->CreateColors();
    line->SetColors(DColorA(0.0f, 0.0f, 0.5f, 1.0f));
    marks->Add(line);
    AddEntityToWorld(cross2_);
    NotifyFrontEnd(MeasureReport(first, point).c_str());
}

std::string HxPickInfo::MeasureReport(const Vector3& first, const Vector3& second)
{
    // Millimetres, rounded to the nearest.
    const Vector3 a = first * 1000.0f;
    const Vector3 b = second * 1000.0f;
    // Differences are absolute, so the order of the two clicks changes only which point is listed
    // first.
    const Vector3 d(std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z));
    // Each figure is rounded by itself, so the printed difference can be 1 off the printed points:
    // 0.4 and 1.6 mm print as 0 and 2, their difference as 1.
    const auto mm = [](double v) { return static_cast<long>(std::llround(v)); };
    // Squares are summed in double, since millimetre values squared soon exceed the digits a float
    // holds.
    const double length = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                                     static_cast<double>(d.z) * d.z);
    // Values are printed as x, z, y. From (0,0,0) to (3,0,4) metres the difference reads
    // 3000,4000,0 and the distance 5000 mm.
    return Format("PICKINFO MEASURE Point 1: %ld,%ld,%ld \nPoint 2: %ld,%ld,%ld \nDistance: %ld mm\n"
                  "Difference: %ld,%ld,%ld \n",
                  mm(a.x), mm(a.z), mm(a.y), mm(b.x), mm(b.z), mm(b.y), mm(length), mm(d.x), mm(d.z), mm(d.y));
}
