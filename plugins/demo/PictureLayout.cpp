// The picture board's layout file: every picture as an "Object" element of
// a "skylume" document, saved to the user's desktop and read back from a
// file, a web server or the project's layout.

#include "core/kernel/ZephFrontEnds.h"
#include "core/scene/XoGroup.h"
#include "framework/user/HxUser.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/HxDemoCamera.h"
#include "plugins/download/HttpTransfer.h"

using hxdemo::XmlDom;

namespace {

constexpr const char* kLayoutFile = "xmllayout.xml";

XmlDom::Node NewLayoutRoot(XmlDom& dom)
{
    XmlDom::Node root = dom.CreateElement("skylume");
    XmlDom::SetAttribute(root, "Module", "Hx Project");
    return root;
}

} // namespace

void HxDemoCamera::SaveLayout()
{
    // It replaces a file of the user's: not for models or sessions.
    if (HxUser* user = GetUser(); user && !HxAllows(user->GetOrigin(), HxOrigin::Page)) {
        zeph_Debug("SAVEXMLLAYOUT refused: from %s", HxOriginName(user->GetOrigin()));
        return;
    }
    XmlDom dom;
    XmlDom::Node root = NewLayoutRoot(dom);
    for (int32_t i = 0; i < pictures_.Count(); ++i)
        root.append_copy(pictures_[i].WriteXml(dom));
    dom.AppendRoot(root);
    dom.Save((hxdemo::DesktopFolder() + kLayoutFile).c_str());
}

void HxDemoCamera::LoadLayout(std::string source)
{
    // It names files and web addresses to read, and pictures' image files:
    // pages and the console may, models and sessions may not.
    if (HxUser* user = GetUser(); user && !HxAllows(user->GetOrigin(), HxOrigin::Page)) {
        zeph_Debug("LOADXMLLAYOUT refused: from %s", HxOriginName(user->GetOrigin()));
        return;
    }
    while (!source.empty() && source.front() == ' ')
        source.erase(0, 1);
    if (source.empty()) {
        const std::string query = hxdemo::Cut255(hxdemo::AppVariable("QueryASP"));
        source = query.starts_with("http:") || query.starts_with("https:")
                     ? query
                     : hxdemo::AppVariable("ProjectDir") + query;
    }
    // A web address is fetched off this thread; its pictures come at a
    // later frame, after those of the loads asked for before it.
    layout_loads_.push_back(zephhttp::IsHttpUrl(source) ? hxdemo::LayoutLoad::FromUrl(source)
                                                        : hxdemo::LayoutLoad::FromFile(source));
    ApplyLayoutLoads();
}

void HxDemoCamera::ApplyLayoutLoads()
{
    while (!layout_loads_.empty() && layout_loads_.front()->IsDone()) {
        const std::unique_ptr<hxdemo::LayoutLoad> load = std::move(layout_loads_.front());
        layout_loads_.pop_front();
        ReadLayout(load->GetRoot());
        NotifyFrontEnd("XML_LAYOUT_LOADED");
    }
}

void HxDemoCamera::ReadLayout(XmlDom::Node root)
{
    const int32_t count = root ? XmlDom::ChildCount(root) : 0;
    for (int32_t i = 0; i < count; ++i) {
        XmlDom::Node object = XmlDom::ChildElement(root, i);
        if (!object || XmlDom::ChildText(object, "Type") != "Painting")
            continue;
        const std::string name = hxdemo::Cut255(XmlDom::AttributeText(object, "Name"));
        int32_t index = pictures_.Find(name);
        if (index < 0) {
            if (pictures_.Empty())
                PreparePicturesGroup();
            pictures_.Append(pictures_group_.get()).name = name;
            index = pictures_.Count() - 1;
        }
        pictures_[index].ReadXml(object);
    }
}
