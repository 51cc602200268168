/*
 * Runs the guide-line sub-commands and builds the drawn lines from an XML document. Command
 * refreshes the links to world and avatar, then either sets a flag or calls LoadXml. LoadXml reads
 * the points before the lines, since a line names its two end points, and then turns the lines
 * into geometry under one group. The mode, shown and speed values outlive a reload.
 */
#include "plugins/demo/GuideLines.h"

#include <cstdio>

#include "core/render/DVertexDataFiller.h"
#include "core/render/XoGeometry.h"
#include "framework/HxMessages.h"
#include "framework/user/HxUser.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/DemoFolders.h"
#include "plugins/demo/HxDemoCamera.h"

using zephTypes::Vector3;

namespace hxdemo {

void GuideLines::Command(HxDemoCamera& camera, const std::string& argument)
{
    HxUser* user = camera.GetUser();
    world_ = camera.GetWorld();
    avatar_ = user ? user->GetPuppet() : nullptr;
    // Without a puppet no sub-command takes effect, not even those that only set a flag.
    if (!avatar_)
        return;
    std::string rest = argument;
    if (TakePrefix(rest, "EXPORTXML")) {
        XmlDom dom;
        // Sent whole, as Reply would cut the XML at 255 characters.
        camera.ReplyWhole("GUIDELINE XML " + XmlDom::GetXml(LoadSource(dom)));
    } else if (TakePrefix(rest, "LOADXML")) {
        LoadXml(camera);
    } else if (TakePrefix(rest, "ON")) {
        // Tests the untouched argument, not the consumed rest: only a plain "ON" also sends the
        // puppet command, while "ON 1" just sets the mode.
        if (argument == "ON") {
            // Keeps the user alive while its own input handling runs.
            StrongPtr<HxUser> hold(user);
            user->OnInput(HXMSG_TEXT, "PUPPET CAMERASHOULDEROFF");
        }
        mode_ = true;
    } else if (TakePrefix(rest, "OFF")) {
        mode_ = false;
        ResetRoute();
    } else if (TakePrefix(rest, "SHOW")) {
        // Kept even without a group, so that a later LoadXml can apply it.
        shown_ = true;
        if (group_)
            group_->Show();
    } else if (TakePrefix(rest, "HIDE")) {
        shown_ = false;
        if (group_)
            group_->Hide();
    } else if (TakePrefix(rest, "START")) {
        running_ = true;
    } else if (TakePrefix(rest, "STOP")) {
        running_ = false;
        ResetRoute();
    } else if (TakePrefix(rest, "SPEED")) {
        // A missing number sets the speed to 0.
        speed_ = static_cast<int32_t>(NextInteger(rest));
    }
}

XmlDom::Node GuideLines::LoadSource(XmlDom& dom) const
{
    const std::string source = Cut255(AppVariable("GuideLineXml"));
    if (source.starts_with("http:") || source.starts_with("https:")) {
        dom.HttpGet(source.c_str());
        return dom.GetRoot();
    }
    if (source.empty())
        return {};
    // The two strings are joined without adding a separator.
    return dom.LoadFile((AppVariable("ProjectDir") + source).c_str());
}

void GuideLines::LoadXml(HxDemoCamera&)
{
    // Points hold indices into lines_, so both lists must be emptied together.
    points_.Clear();
    lines_.clear();
    if (group_)
        group_->DeleteChildren();

    XmlDom dom;
    const XmlDom::Node root = LoadSource(dom);
    for (XmlDom::Node element : XmlDom::FindChild(root, "Points").children()) {
        // Skips comments and text between the elements.
        if (element.type() != pugi::node_element)
            continue;
        GuidePoint& point = points_.Append();
        point.name = Cut255(XmlDom::AttributeText(element, "name"));
        float x = 0.0f, depth = 0.0f, height = 0.0f;
        // The file's order is x, depth, height, so "1,2,3" becomes the position (1, 3, 2).
        if (std::sscanf(XmlDom::AttributeText(element, "XYZ").c_str(), "%f,%f,%f", &x, &depth, &height) == 3)
            point.position = Vector3(x, height, depth);
    }
    for (XmlDom::Node element : XmlDom::FindChild(root, "Lines").children()) {
        if (element.type() != pugi::node_element)
            continue;
        const XmlDom::Node first = element.child("Point1"), second = element.child("Point2");
        if (!first || !second)
            continue;
        const int32_t a = points_.Find(XmlDom::AttributeText(first, "name"));
        const int32_t b = points_.Find(XmlDom::AttributeText(second, "name"));
        // A line that names an unknown point is dropped and the others are still read.
        if (a < 0 || b < 0)
            continue;
        const Vector3& p = points_[a].position;
        const Vector3& q = points_[b].position;
        // The direction is the full difference, not a unit vector, so start plus direction is the
        // end: (1, 0, 2) to (4, 0, 6) gives (3, 0, 4).
        lines_.push_back({p, Vector3(q.x - p.x, q.y - p.y, q.z - p.z)});
        const auto index = static_cast<int32_t>(lines_.size() - 1);
        points_[a].lines.push_back(index);
        points_[b].lines.push_back(index);
    }

    XoGroup* world = world_.get();
    if (!group_) {
        group_ = new XoGroup("_GuideLineObject");
    }
    // The group is reused between loads and must move when the world is no longer its parent.
    if (world && group_->GetParent() != world)
        world->AddChild(group_.get());
    DLinesFiller filler;
    filler.Initialize();
    const zephTypes::DColorA white{1.0f, 1.0f, 1.0f, 1.0f};
    for (const GuideLine& line : lines_) {
        // Only the start is lowered by 0.2; the end is computed from it and so sinks by the same
        // amount.
        const Vector3 from(line.start.x, line.start.y - 0.2f, line.start.z);
        const Vector3 to(from.x + line.direction.x, from.y + line.direction.y, from.z + line.direction.z);
        filler.AddLine(from, to, white);
    }
    filler.Finalize();
    if (!lines_.empty()) {
        auto* geometry = new XoGeometry("_GuideLines", group_.get());
        geometry->Add(filler.GetVertexData());
    }
    group_->UpdateBoundingVolume(0);
    shown_ ? group_->Show() : group_->Hide();
}

} // namespace hxdemo
