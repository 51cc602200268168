// The picture board's layout file: every picture as an "Object" element of
// a "skylume" document, saved to the user's desktop and read back from a
// file, a web server or the project's layout.

#include "core/kernel/ZephFrontEnds.h"
#include "core/scene/XoGroup.h"
#include "framework/user/HxUser.h"
#include "plugins/demo/ArgScan.h"
#include "plugins/demo/HxDemoCamera.h"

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
    while (!source.empty() && source.front() == ' ')
        source.erase(0, 1);
    XmlDom dom;
    XmlDom::Node root;
    if (!source.empty()) {
        root = dom.LoadFile(source.c_str());
    } else {
        const std::string query = hxdemo::Cut255(hxdemo::AppVariable("QueryASP"));
        if (query.starts_with("http:") || query.starts_with("https:")) {
            if (dom.HttpGet(query.c_str()))
                root = dom.GetRoot();
        } else {
            root = dom.LoadFile((hxdemo::AppVariable("ProjectDir") + query).c_str());
        }
    }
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
    NotifyFrontEnd("XML_LAYOUT_LOADED");
}
