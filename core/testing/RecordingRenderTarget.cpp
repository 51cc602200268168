/*
 * Stands in for a render device in tests: it draws nothing and turns the calls it receives into
 * lines of text that can be compared as strings. Record counts a call and adds its line to the
 * target's own list and to a journal shared by the targets, while helper functions turn render
 * states, transforms and numbers into stable text. The order it expects is Open, then per frame
 * BeginRender, draws and flushes, EndRender and Present, followed through open_, rendering_ and
 * finished_. A call out of order goes through Breach to a separate error list and does not stop
 * the run. Preset answers let a test play a device that refuses to open or to begin.
 */
#include "core/testing/RecordingRenderTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/kernel/ZephClasses.h"
#include "core/object/StrongPtr.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoShaderProperty.h"
#include "core/render/XoTexture.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/types/DBitmap.h"
#include "core/types/DTransform.h"

using zephTypes::DBitmap;
using zephTypes::DTransform;
using zephTypes::Matrix33;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(RecordingRenderTarget, XoRenderTarget, "Recording render target", "zeph Test")

namespace {

// Targets alive now, in order of construction. The constructor of a target is what first reaches
// this list, so the list outlives even a target with static storage, whose destructor still needs
// it.
std::vector<RecordingRenderTarget*>& LiveTargets()
{
    static std::vector<RecordingRenderTarget*> live;
    return live;
}

// Counts constructions and is not lowered by destruction, so a tag such as "T2" is not given out
// again in the same process.
int32_t& CreatedTargets()
{
    static int32_t created = 0;
    return created;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

using Describer = std::function<std::string(const XoRenderProperty&)>;

std::string Rgb(const zephTypes::DColor& c)
{
    using R = RecordingRenderTarget;
    return "(" + R::Number(c.r) + "," + R::Number(c.g) + "," + R::Number(c.b) + ")";
}

// The used channels, in the order the device applies them.
std::string DescribeMaterial(const XoRenderProperty& p)
{
    const auto& m = static_cast<const XoMaterialProperty&>(p);
    std::string text;
    // Puts a space before each part but the first, so the text has no leading blank whichever
    // channel comes first.
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (m.useAmbient)
        add("ambient=" + Rgb(m.ambient));
    if (m.useDiffuse)
        add("diffuse=" + Rgb(m.diffuse));
    if (m.useSpecular)
        add("specular=" + Rgb(m.specular) + " power=" + RecordingRenderTarget::Number(m.power));
    if (m.useEmissive)
        add("emissive=" + Rgb(m.emissive));
    if (m.useAlpha)
        add("alpha=" + RecordingRenderTarget::Number(m.alpha));
    // A material with no channel in use still gets a word of its own, which keeps it apart from a
    // class that has no describer and shows its name alone.
    return text.empty() ? "unused" : text;
}

// The own name wins over the file name, and an empty own name counts as none. A stage without a
// texture gives "none", a texture with neither name gives "unnamed".
std::string TextureName(const XoTexture* t)
{
    if (!t)
        return "none";
    if (t->GetOwnName() && *t->GetOwnName())
        return t->GetOwnName();
    return *t->GetFilename() ? t->GetFilename() : "unnamed";
}

// Each stage as "index texture stage-word colour-word alpha-word", holes as
// "index -"; then the factor.
std::string DescribeTextures(const XoRenderProperty& p)
{
    const auto& t = static_cast<const XoTextureProperty&>(p);
    std::string text = "stages=[";
    for (int32_t i = 0; i < t.GetTextureStageCount(); ++i) {
        if (i > 0)
            text += "; ";
        text += std::to_string(i) + " ";
        const TexStage_t* s = t.GetTextureStageNo(i);
        // A hole keeps its index in the text, so stages 0 and 2 with nothing between read "0 ...;
        // 1 -; 2 ..." and differ from stages 0 and 1.
        if (!s) {
            text += "-";
            continue;
        }
        text += TextureName(s->texture) + " " + Hex(s->stage) + " " + Hex(s->colorOp) + " " + Hex(s->alphaOp);
    }
    using R = RecordingRenderTarget;
    return text + "] factor=(" + R::Number(t.factor.r) + "," + R::Number(t.factor.g) + "," + R::Number(t.factor.b) +
           "," + R::Number(t.factor.a) + ")";
}

// "include [a, b]" or "exclude [c]", the lights by name ("?" unnamed).
std::string DescribeLighting(const XoRenderProperty& p)
{
    const auto& l = static_cast<const XoLightingProperty&>(p);
    std::string text = l.IsExcludeList() ? "exclude [" : "include [";
    for (int32_t i = 0; i < l.GetLightCount(); ++i) {
        const char* name = l.GetLightNo(i)->GetOwnName();
        // The explicit std::string makes this a string concatenation; two plain character pointers
        // could not be added.
        text += (i > 0 ? ", " : "") + std::string(name && *name ? name : "?");
    }
    return text + "]";
}

// Gives the number of parameters and not their values: two parameters without a program read
// "params=2 program=none", so a changed value alone does not show in the log.
std::string DescribeShader(const XoRenderProperty& p)
{
    const auto& s = static_cast<const XoShaderProperty&>(p);
    const XoShaderProgram* program = s.GetShaderProgram();
    return "params=" + std::to_string(s.GetParameterCount()) +
           " program=" + (program ? "type" + std::to_string(program->GetType()) : std::string("none"));
}

// The describers of the core's render-property classes come built in.
std::map<const ClassDesc*, Describer>& Describers()
{
    // Keyed by the exact class description, so a derived property class does not pick up the
    // describer of its base. Each describer casts its argument without a check, so a key must be
    // paired with a function for that very class. The map is shared by the targets of the process.
    static std::map<const ClassDesc*, Describer> describers{
        {&XoMaterialProperty::_CD, DescribeMaterial},
        {&XoTextureProperty::_CD, DescribeTextures},
        {&XoShaderProperty::_CD, DescribeShader},
        {&XoLightingProperty::_CD, DescribeLighting},
        {&XoAlphaProperty::_CD,
         [](const XoRenderProperty& p) {
             const auto& a = static_cast<const XoAlphaProperty&>(p);
             return "src=" + Hex(static_cast<uint32_t>(a.GetSrcFactor())) +
                    " dest=" + Hex(static_cast<uint32_t>(a.GetDestFactor())) +
                    " alpha=" + RecordingRenderTarget::Number(a.GetAlpha());
         }},
        {&XoRenderFlagsProperty::_CD,
         [](const XoRenderProperty& p) {
             const auto& f = static_cast<const XoRenderFlagsProperty&>(p);
             return "flags=" + Hex(f.GetFlags()) + " masks=" + Hex(f.GetMasks());
         }},
        {&XoWireFrameProperty::_CD,
         [](const XoRenderProperty& p) {
             const auto& w = static_cast<const XoWireFrameProperty&>(p);
             const zephTypes::DColorA c = w.GetColor();
             return "color=(" + RecordingRenderTarget::Number(c.r) + "," + RecordingRenderTarget::Number(c.g) + "," +
                    RecordingRenderTarget::Number(c.b) + "," + RecordingRenderTarget::Number(c.a) +
                    ") width=" + RecordingRenderTarget::Number(w.GetWidth());
         }},
    };
    return describers;
}

std::string Point(const Vector3& v)
{
    using R = RecordingRenderTarget;
    return "(" + R::Number(v.x) + "," + R::Number(v.y) + "," + R::Number(v.z) + ")";
}

} // namespace

// The counter is raised before it is read, so the first target of the process is "T1".
RecordingRenderTarget::RecordingRenderTarget() : tag_("T" + std::to_string(++CreatedTargets()))
{
    LiveTargets().push_back(this);
}

RecordingRenderTarget::~RecordingRenderTarget()
{
    auto& live = LiveTargets();
    // Removing keeps the order of the others, which Newest relies on: with T1, T2 and T3 alive,
    // destroying T3 makes T2 the newest again.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void RecordingRenderTarget::Register() { zeph_RegisterClass(&_CD); }

// Lets a test reach a target it did not construct itself; null when none is alive.
RecordingRenderTarget* RecordingRenderTarget::Newest()
{
    return LiveTargets().empty() ? nullptr : LiveTargets().back();
}

// One list for all targets, with the tag in front of each line, so the order of calls between
// several targets can be checked. TakeCalls and ClearCalls leave it alone, so it grows until a
// caller empties it.
std::vector<std::string>& RecordingRenderTarget::Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

void RecordingRenderTarget::SetSurfaceSize(int32_t width, int32_t height)
{
    width_ = width;
    height_ = height;
}

// The visible count is read when a test ends, not when it starts, so a change here also applies to
// tests already open.
void RecordingRenderTarget::SetOcclusionSupport(bool on, int32_t visible)
{
    occlusion_ = on;
    visible_samples_ = visible;
}

// Swapping hands over the lines and leaves the list empty for the next frame. The recorded draws
// and the errors stay.
std::vector<std::string> RecordingRenderTarget::TakeCalls()
{
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
}

// Starts the lists afresh but keeps call_count_, the numbers given to contexts and the state of
// the render, so it may be called in the middle of a frame.
void RecordingRenderTarget::ClearCalls()
{
    calls_.clear();
    draws_.clear();
    errors_.clear();
}

// --- descriptions ---

std::string RecordingRenderTarget::Number(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    // Four decimals hide small rounding differences between runs: 0.33333334 becomes 3333 after
    // scaling and rounding, then 0.3333. A value such as -0.00001 rounds to negative zero, which
    // compares equal to 0.0 and is replaced below.
    double rounded = std::round(value * 10000.0) / 10000.0;
    if (rounded == 0.0)
        rounded = 0.0; // no "-0"
    char text[40];
    // Ten significant digits drop trailing zeros, so 1.0 prints as "1", but large values lose
    // decimals: 1234567.1234 prints as "1234567.123".
    std::snprintf(text, sizeof text, "%.10g", rounded);
    return text;
}

std::string RecordingRenderTarget::DescribeTransform(const DTransform* transform)
{
    if (!transform)
        return "none";
    if (transform->IsIdentity())
        return "identity";
    std::string text = Point(transform->GetPosition());
    // The matrix is written only when the transform has one, so a pure move reads "(1,2,0)" and a
    // turned or scaled one adds three rows after "m=".
    if (transform->HasTotalMatrix()) {
        const Matrix33& m = transform->GetTotalMatrix();
        text += " m=[";
        for (int row = 0; row < 3; ++row) {
            if (row > 0)
                text += "; ";
            text += Number(m.m[row].x) + " " + Number(m.m[row].y) + " " + Number(m.m[row].z);
        }
        text += "]";
    }
    return text;
}

std::string RecordingRenderTarget::DescribeState(const XoRenderState* state)
{
    if (!state)
        return "none";
    // Collects each class once, in the order of its first property, so several properties of one
    // class give a single entry.
    std::vector<ClassDesc*> classes;
    for (int32_t i = 0; i < state->GetCount(); ++i)
        if (XoRenderProperty* p = state->GetPropertyNo(i))
            if (std::find(classes.begin(), classes.end(), p->GetCD()) == classes.end())
                classes.push_back(p->GetCD());
    std::string text = "[";
    for (ClassDesc* cd : classes) {
        // The text already holds the opening bracket, so a length above one means that an entry
        // came before.
        if (text.size() > 1)
            text += "; ";
        text += cd->GetNameText();
        // Describes the one property the state makes for the class rather than the single entries,
        // so the log shows the combined result. The StrongPtr holds it while it is described.
        StrongPtr<XoRenderProperty> effective(state->MakeRenderProperty(cd));
        const auto found = Describers().find(cd);
        if (effective && found != Describers().end())
            text += " " + found->second(*effective);
    }
    return text + "]";
}

// An empty function removes the describer, a built-in one included, and the class then shows its
// name alone. The change holds for every target and lasts beyond the calling test unless undone.
void RecordingRenderTarget::DescribeProperty(const ClassDesc* cd, Describer describe)
{
    if (describe)
        Describers()[cd] = std::move(describe);
    else
        Describers().erase(cd);
}

// --- the log ---

void RecordingRenderTarget::Record(const std::string& line)
{
    // The count goes up even with null_log_ set, so calls can be counted without the cost of
    // keeping their text.
    ++call_count_;
    if (null_log_)
        return;
    calls_.push_back(line);
    Journal().push_back(tag_ + " " + line);
}

// Errors are kept apart from the calls and are stored even when null_log_ silences the log.
void RecordingRenderTarget::Breach(const std::string& what) { errors_.push_back(what); }

// Numbers contexts from 1 in the order this target first sees them, with 0 for null. Logs thus
// hold "c1" and "c2" instead of addresses, which would differ from run to run.
int32_t RecordingRenderTarget::ContextNo(const DRenderContext* context)
{
    if (!context)
        return 0;
    const auto found = contexts_.find(context);
    if (found != contexts_.end())
        return found->second;
    // Taken before the insertion below, which makes the map larger: with an empty map the first
    // context gets 1.
    const int32_t number = static_cast<int32_t>(contexts_.size()) + 1;
    contexts_[context] = number;
    return number;
}

std::string RecordingRenderTarget::ContextName(const DRenderContext* context)
{
    return context ? "c" + std::to_string(ContextNo(context)) : "null";
}

// --- the contract ---

bool RecordingRenderTarget::Open()
{
    // A refused Open also marks a target closed that was open before.
    open_ = open_answer_;
    Record(open_ ? "Open" : "Open -> false");
    return open_;
}

bool RecordingRenderTarget::Close()
{
    Record("Close");
    // The breach is only noted; the target closes all the same and rendering_ stays set.
    if (rendering_)
        Breach("Close during the render of " + ContextName(rendering_));
    open_ = false;
    return true;
}

bool RecordingRenderTarget::IsOpen()
{
    // Queries are logged only on request, so how often a caller asks does not alter the compared
    // lists.
    if (log_queries_)
        Record(open_ ? "IsOpen -> true" : "IsOpen -> false");
    return open_;
}

std::unique_ptr<DBitmap> RecordingRenderTarget::GrabBitmap(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const std::string line = "GrabBitmap " + std::to_string(x) + "," + std::to_string(y) + " " +
                             std::to_string(width) + "x" + std::to_string(height);
    if (!open_ || width <= 0 || height <= 0) {
        Record(line + " -> null");
        return nullptr;
    }
    Record(line);
    auto bitmap = std::make_unique<DBitmap>();
    if (!bitmap->Create(width, height))
        return nullptr;
    return bitmap;
}

bool RecordingRenderTarget::ShowBitmap(const DBitmap& bitmap, int32_t x, int32_t y)
{
    std::string line = "ShowBitmap " + std::to_string(bitmap.GetWidth()) + "x" + std::to_string(bitmap.GetHeight()) +
                       " at " + std::to_string(x) + "," + std::to_string(y);
    if (!open_)
        line += " -> false";
    Record(line);
    return open_;
}

bool RecordingRenderTarget::BeginRender(DRenderContext* context)
{
    const std::string name = ContextName(context);
    // A refusal the test asked for is logged but is no breach, and it comes before the checks of
    // the context and of open_. In either refusal rendering_ stays as it was.
    if (!begin_answer_) {
        Record("BeginRender " + name + " -> false");
        return false;
    }
    if (!context || !open_) {
        Record("BeginRender " + name + " -> false");
        Breach(context ? "BeginRender on a closed target" : "BeginRender without a context");
        return false;
    }
    Record("BeginRender " + name);
    if (rendering_)
        Breach("BeginRender " + name + " while " + ContextName(rendering_) + " is rendering");
    if (context->target != this)
        Breach("BeginRender " + name + " names another target");
    // A nested BeginRender is a breach, yet the new context takes over. After c1 and then c2
    // begin, draws for c1 are breaches, and so is EndRender for c1, which leaves c2 rendering.
    rendering_ = context;
    return true;
}

bool RecordingRenderTarget::DrawVertexData(XoVertexData* data, const RenderInfo_t& info, XoRenderState* state)
{
    // The short path for counting runs: it builds no text and keeps no Draw, and since it does not
    // go through Record it raises the call count itself. The contract is still checked, with one
    // message for all the cases.
    if (null_log_) {
        ++call_count_;
        ++draw_count_;
        if (!rendering_ || info.context != rendering_ || !data || !info.world)
            Breach("DrawVertexData outside its render or without data or transform");
        return data != nullptr;
    }
    Draw draw;
    draw.context = ContextNo(info.context);
    draw.data = data;
    // These defaults stay when there is no world transform; hasTransform tells that case from a
    // real position at the origin. The matrix default also stays when the transform has no total
    // matrix.
    draw.position = Vector3(0.0f, 0.0f, 0.0f);
    draw.matrix = Matrix33::I;
    if (data) {
        draw.geomType = data->GetGeomType();
        draw.vertices = data->GetVertexCount();
        draw.indices = data->GetIndexCount();
    }
    if (info.world) {
        draw.hasTransform = true;
        draw.position = info.world->GetPosition();
        if (info.world->HasTotalMatrix())
            draw.matrix = info.world->GetTotalMatrix();
    }
    draw.state = DescribeState(state);
    draw.keptSlot = info.keptSlot;

    const std::string name = ContextName(info.context);
    std::string line = "DrawVertexData " + name;
    if (data)
        line += " type=" + std::to_string(draw.geomType) + " v=" + std::to_string(draw.vertices) +
                " i=" + std::to_string(draw.indices);
    else
        line += " null";
    line += " at=" + DescribeTransform(info.world) + " state=" + draw.state;
    // The call is logged and kept before the checks, so a draw that breaks the contract still
    // appears in the lists, and one draw can add several errors.
    Record(line);
    draws_.push_back(draw);

    if (!rendering_)
        Breach("DrawVertexData outside a render");
    else if (info.context != rendering_)
        Breach("DrawVertexData for " + name + " during the render of " + ContextName(rendering_));
    if (!data)
        Breach("DrawVertexData without vertex data");
    if (!info.world)
        Breach("DrawVertexData without a world transform");
    return data != nullptr;
}

bool RecordingRenderTarget::Reserved1(int32_t a, int32_t b, int32_t c, int32_t d)
{
    Record("Reserved1 " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
           std::to_string(d));
    return true;
}

bool RecordingRenderTarget::FlushRender(DRenderContext* context)
{
    const std::string name = ContextName(context);
    if (!context) {
        Record("FlushRender null -> false");
        Breach("FlushRender without a context");
        return false;
    }
    Record("FlushRender " + name);
    if (context != rendering_)
        Breach("FlushRender " + name + " outside its render");
    return true;
}

bool RecordingRenderTarget::EndRender(DRenderContext* context)
{
    const std::string name = ContextName(context);
    Record("EndRender " + name);
    // Null is tested on its own because it would equal rendering_ when no render is running. A
    // wrong context leaves the running render as it is, and the answer is false only for null.
    if (!context || context != rendering_) {
        Breach("EndRender " + name + " outside its render");
        return context != nullptr;
    }
    rendering_ = nullptr;
    finished_ = true;
    // Comes after rendering_ is cleared, so this Close is no breach. It lets a test have the
    // target close between EndRender and Present; the next BeginRender then fails until Open is
    // called.
    if (close_after_end_)
        Close();
    return true;
}

bool RecordingRenderTarget::Present()
{
    Record("Present");
    ++presents_;
    if (rendering_)
        Breach("Present during the render of " + ContextName(rendering_));
    else if (!finished_)
        Breach("Present without a finished render");
    // One finished render allows one Present: a second without a new EndRender is a breach. The
    // flag drops even when this Present was itself a breach.
    finished_ = false;
    return true;
}

int32_t RecordingRenderTarget::Reserved2(int32_t a, int32_t b)
{
    Record("Reserved2 " + std::to_string(a) + "," + std::to_string(b));
    return 0;
}

bool RecordingRenderTarget::Reserved3(int32_t a)
{
    Record("Reserved3 " + std::to_string(a));
    return true;
}

bool RecordingRenderTarget::GetResolution(int32_t& width, int32_t& height)
{
    // A closed target reports zero for both sizes, whatever was set before.
    width = open_ ? width_ : 0;
    height = open_ ? height_ : 0;
    if (log_queries_)
        Record(open_ ? "GetResolution -> " + std::to_string(width) + "x" + std::to_string(height)
                     : "GetResolution -> false");
    return open_;
}

void RecordingRenderTarget::InvalidateCamera(DRenderContext* context)
{
    Record("InvalidateCamera " + ContextName(context));
}

int32_t RecordingRenderTarget::StartOcclusionTest(const Vector3& min, const Vector3& max)
{
    // Without support the answer is -1 and no id is used up. Only ids above zero are kept as open.
    const int32_t id = occlusion_ ? next_test_++ : -1;
    if (id > 0)
        open_tests_.push_back(id);
    Record("StartOcclusionTest " + Point(min) + "-" + Point(max) + " -> " + std::to_string(id));
    return id;
}

int32_t RecordingRenderTarget::EndOcclusionTest(int32_t test_id)
{
    int32_t answer = -1;
    const auto found = std::find(open_tests_.begin(), open_tests_.end(), test_id);
    // An id is answered once: ending it again, or ending one that was not started, gives -1. With
    // support switched off meanwhile the answer is also -1 and the id stays open.
    if (occlusion_ && found != open_tests_.end()) {
        open_tests_.erase(found);
        answer = visible_samples_;
    }
    Record("EndOcclusionTest " + std::to_string(test_id) + " -> " + std::to_string(answer));
    return answer;
}

bool RecordingRenderTarget::SetResolution(int32_t width, int32_t height)
{
    Record("SetResolution " + std::to_string(width) + "x" + std::to_string(height));
    // Takes the size as given, even while closed, and GetResolution reports it once the target is
    // open. SetSurfaceSize does the same without a line in the log.
    width_ = width;
    height_ = height;
    return true;
}
