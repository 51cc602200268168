/*
 * Turns a layout document into groups of the scene. A load call finds or parses the XML, then
 * LayoutApply checks it and packs it with a copy of the scene and folder into one task. The task
 * adds the libraries to the loader's list first, because each design looks its library up there;
 * then it imports, attaches and registers each design and applies its property elements. The lists
 * live until LayoutClose, so a library read from one layout also serves the next. LayoutOpen and
 * then LayoutSetScene must come before the first load.
 */
#include "host/layout/LayoutLoader.h"

#include "core/kernel/FrameLock.h"
#include "core/kernel/ZephResources.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoSceneIO.h"
#include "framework/scene/HxScene.h"
#include "framework/world/HxTriggers.h"
#include "host/config/HostPaths.h"
#include "host/runtime/HostLog.h"
#include "platform/PathResolve.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace waymark {
namespace {

// Degrees to radians as the layouts have always turned them (pi/180 in
// single precision).
constexpr float kDegrees = 0.017453292f;

bool IsOpen(const LayoutLoader* loader) { return loader && loader->state == kStateOpen; }

// Only a regular file counts: an empty path or a folder of that name is missing. The path is
// resolved for this test alone, so callers keep the unresolved form and DesignCreate resolves it
// again for the import.
bool Exists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(zeph::platform::ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A null equals nothing, not even another null, so a lookup without a name finds no library.
bool SameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Reads leading digits and ignores the rest: "12ab" gives 12, while "ab", an empty text and null
// give 0. An absent ltype therefore makes a library of type 0.
int32_t DecimalOf(const char* text) { return text && *text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0; }

// The attribute as a number, when it is there.
bool NumberAttribute(XmlDocument* doc, XmlNode element, const char* name, float& value)
{
    const char* text = nullptr;
    // An empty attribute counts as absent, and value then keeps what the caller stored; ApplyScale
    // depends on that for the factors it does not find.
    if (!XmlAttributeText(name, doc, element, &text, true) || !*text)
        return false;
    value = static_cast<float>(std::atof(text));
    return true;
}

// The design group's direct child of that name (first match, without
// regard to case).
XoEntity* NamedChild(XoGroup* group, const char* name)
{
    // Looks one level down only, where the model's top objects hang after the import; parts inside
    // a model are not reached. A null or empty name ends the loop before its first pass.
    for (int32_t i = 0; name && *name && i < group->GetChildCount(); ++i) {
        XoEntity* child = group->GetChildNo(i);
        if (child && SameName(child->GetName(), name))
            return child;
    }
    return nullptr;
}

// The change for the group, then for the direct child that each child
// element with a "name" attribute names.
template <class Change>
void ApplyToGroupAndChildren(XmlDocument* doc, XmlNode element, XoGroup* group, const Change& change)
{
    // The group comes first and may carry no attribute at all, in which case the change leaves it
    // alone. With <position y="2.5"><c name="CHAIR" x="0.25"/></position> the group moves to y 2.5
    // and its child "chair" to x 0.25; the tag c plays no part.
    change(group, element);
    for (XmlNode child = XmlFirstChild(element, doc); child; child = XmlNextSibling(child, doc)) {
        const char* name = nullptr;
        if (!XmlAttributeText("name", doc, child, &name, true) || !*name)
            continue;
        if (XoEntity* target = NamedChild(group, name))
            change(target, child);
    }
}

void ApplyPosition(XmlDocument* doc, XmlNode element, XoGroup* group)
{
    ApplyToGroupAndChildren(doc, element, group, [doc](XoEntity* entity, XmlNode e) {
        // Each axis is set on its own, so an absent one keeps its coordinate, even one set by an
        // earlier element: x=1 y=0 z=3 followed by y=2.5 ends at (1, 2.5, 3).
        float v = 0;
        if (NumberAttribute(doc, e, "x", v))
            entity->MoveToX(v);
        if (NumberAttribute(doc, e, "y", v))
            entity->MoveToY(v);
        if (NumberAttribute(doc, e, "z", v))
            entity->MoveToZ(v);
    });
}

void ApplyRotation(XmlDocument* doc, XmlNode element, XoGroup* group)
{
    ApplyToGroupAndChildren(doc, element, group, [doc](XoEntity* entity, XmlNode e) {
        // Angles are set, not added, so repeating an element changes nothing. z="90" becomes 90 *
        // 0.017453292 = 1.5707963 for SetAz.
        float v = 0;
        if (NumberAttribute(doc, e, "x", v))
            entity->SetEl(v * kDegrees);
        if (NumberAttribute(doc, e, "y", v))
            entity->SetTw(v * kDegrees);
        if (NumberAttribute(doc, e, "z", v))
            entity->SetAz(v * kDegrees);
    });
}

void ApplyScale(XmlDocument* doc, XmlNode element, XoGroup* group)
{
    ApplyToGroupAndChildren(doc, element, group, [doc](XoEntity* entity, XmlNode e) {
        // A missing factor keeps the current one: the length of that row of
        // the rotation-scale matrix.
        const zephTypes::Matrix33& m = entity->GetMatrix();
        // ScaleTo takes all three factors at once, so the current ones are measured before it
        // changes the matrix. Rows of length 2, 3 and 4 with only y="0.5" given lead to (2, 0.5,
        // 4).
        float factors[3];
        for (int row = 0; row < 3; ++row)
            factors[row] = std::sqrt(m[row][0] * m[row][0] + m[row][1] * m[row][1] + m[row][2] * m[row][2]);
        bool any = false;
        const char* names[3] = {"x", "y", "z"};
        // The |= calls NumberAttribute for each name; a short-circuiting || would stop at the
        // first factor found and lose the others.
        for (int i = 0; i < 3; ++i)
            any |= NumberAttribute(doc, e, names[i], factors[i]);
        // Without a factor the matrix stays exactly as it was, instead of being rescaled by its
        // own rounded row lengths.
        if (any)
            entity->ScaleTo(zephTypes::Vector3(factors[0], factors[1], factors[2]));
    });
}

void ApplyTextures(XmlDocument* doc, XmlNode element, XoGroup* group)
{
    for (XmlNode child = XmlFirstChild(element, doc); child; child = XmlNextSibling(child, doc)) {
        const char* name = nullptr;
        const char* link = nullptr;
        // Unlike the other properties this one has no effect on the group itself: only child
        // elements with a name and a non-empty link count.
        if (!XmlAttributeText("name", doc, child, &name, true) || !XmlAttributeText("link", doc, child, &link, true) ||
            !*link)
            continue;
        XoEntity* target = NamedChild(group, name);
        if (!target)
            continue;
        // Loaded before the render state is asked for, so a link that cannot be loaded leaves the
        // target as it was.
        XoTexture* texture = zeph_LoadTexture(link);
        if (!texture)
            continue;
        XoRenderState* state = target->CreateRenderState();
        auto* property = static_cast<XoTextureProperty*>(state->FindRenderProperty(&XoTextureProperty::_CD));
        // Holds a newly made property to the end of this pass, so that the plain pointer is still
        // good for SetMap below.
        StrongPtr<XoTextureProperty> made;
        // A property the model already has is reused, and only its map 0 is replaced.
        if (!property) {
            made = new XoTextureProperty;
            property = made.get();
            state->SetRenderProperty(property);
        }
        property->SetMap(0, texture);
    }
}

// One property element of a design, selected by its name.
void ApplyProperty(XmlDocument* doc, XmlNode element, XoGroup* group)
{
    const char* name = XmlNodeName(element, doc);
    // Elements are applied in document order, so a later one overrides an earlier one where both
    // set the same value. A name that matches no branch is ignored.
    if (SameName(name, "position"))
        ApplyPosition(doc, element, group);
    else if (SameName(name, "rotation"))
        ApplyRotation(doc, element, group);
    else if (SameName(name, "scale"))
        ApplyScale(doc, element, group);
    else if (SameName(name, "texture"))
        ApplyTextures(doc, element, group);
    else if (SameName(name, "alias") || SameName(name, "view_infor"))
        (void)XmlNodeText(element, doc, true); // read, not used
}

// What a task works with: the loader's lists and registry, and the scene
// and project folder of the moment it was posted.
struct ApplyContext {
    LayoutLoader* loader;
    HxScene* scene;
    std::string projectFolder;
};

LibraryRecord* FindLibrary(LayoutLoader* loader, const char* name)
{
    for (RecordLink* link = loader->libraries.first; link; link = link->next) {
        auto* library = static_cast<LibraryRecord*>(link->record);
        if (library && SameName(library->name, name))
            return library;
    }
    return nullptr;
}

// Adds to what earlier layouts left in the list. A name they defined keeps that definition until
// the loader is closed, even when a later layout gives it another model file.
void ReadLibraries(ApplyContext& context, XmlDocument* doc)
{
    LayoutLoader* loader = context.loader;
    const XmlNode modules = XmlSelectNode(doc, "//LibraryObjectModules");
    for (XmlNode element = XmlFirstChild(modules, doc); element; element = XmlNextSibling(element, doc)) {
        const char* id = nullptr;
        const char* name = nullptr;
        const char* import = nullptr;
        const char* type = nullptr;
        XmlAttributeText("id", doc, element, &id, true);
        XmlAttributeText("name", doc, element, &name, true);
        XmlAttributeText("import", doc, element, &import, true);
        XmlAttributeText("ltype", doc, element, &type, true);
        // The first definition of a name wins.
        if (FindLibrary(loader, name))
            continue;
        auto* library = static_cast<LibraryRecord*>(ListAdd(&loader->libraries));
        // Without memory the reading stops here, but Apply still goes on to the designs with the
        // libraries read so far.
        if (!library)
            return;
        library->name = TextDup(&loader->texts, name);
        library->importFile = TextDup(&loader->texts, import);
        library->id = DecimalOf(id);
        library->libraryType = DecimalOf(type);
    }
}

// The design's group in the world, or null (nothing changed).
XoGroup* DesignCreate(ApplyContext& context, const char* libraryName, const char* designName)
{
    LayoutLoader* loader = context.loader;
    HxScene* scene = context.scene;
    // These checks, like those down to the import, come before anything is changed, so a refusal
    // leaves the scene, the lists and the registry as they were.
    if (!libraryName || !*libraryName || !designName || !*designName || !scene || !scene->GetWorld())
        return nullptr;
    const LibraryRecord* library = FindLibrary(loader, libraryName);
    if (!library || (library->libraryType != 0 && library->libraryType != 1))
        return nullptr;
    // The import name is searched for in the folder tree, not joined to the folder, so "table.tre"
    // is also found in a sub-folder.
    const std::string file = FindFileInTree(context.projectFolder, library->importFile ? library->importFile : "");
    if (!Exists(file)) {
        HostErrorLine("Layout: the model of library " + std::string(libraryName) + " is missing");
        return nullptr;
    }
    auto* triggers = zeph_cast<HxTriggers>(scene->FindObject(&HxTriggers::_CD));
    // Tested before the import, so no model is read for a design that cannot be placed. Type 1
    // needs no trigger object.
    if (library->libraryType == 0 && !triggers) {
        HostErrorLine("Layout: design " + std::string(designName) + " needs a trigger object");
        return nullptr;
    }
    // The import lands in a holder outside the world; only what the design
    // keeps joins the world, with the attach.
    StrongPtr<XoGroup> holder = new XoGroup;
    StrongPtr<XoSceneIO> importer = new XoSceneIO;
    importer->SetRoot(holder.get());
    if (!importer->Import(zeph::platform::ResolvePath(file).c_str())) {
        HostErrorLine("Layout: the model " + file + " cannot be imported");
        return nullptr;
    }

    StrongPtr<XoGroup> group = new XoGroup(designName);
    for (int32_t i = 0; i < importer->GetImportedObjectCount(); ++i) {
        // The strong pointer keeps the object alive while it changes parents.
        StrongPtr<XoEntity> entity = zeph_cast<XoEntity>(importer->GetImportedObjectNo(i));
        // Only top objects are moved; anything deeper has another parent and comes along with it.
        if (!entity || entity->GetParent() != holder.get())
            continue;
        entity->SetParent(group.get());
        if (library->libraryType == 1)
            break; // only the first top object
    }
    // Whatever was not moved, such as the second top object of a type 1 library, is let go here
    // and never reaches the world.
    importer = nullptr;
    holder = nullptr;
    // A damaged file can import "successfully" with nothing in it.
    if (group->GetChildCount() == 0) {
        HostErrorLine("Layout: the model " + file + " cannot be imported");
        return nullptr;
    }

    // The record is added only once there is something to place, so a failed design leaves none in
    // the list.
    auto* design = static_cast<DesignRecord*>(ListAdd(&loader->designs));
    if (!design)
        return nullptr;
    design->libraryType = library->libraryType;
    design->designName = TextDup(&loader->texts, designName);
    design->libraryName = TextDup(&loader->texts, libraryName);
    design->group = group.get();
    // The world takes the group (converted, its onload triggers fired).
    scene->AttachTree(group.get());
    // The value is the record's address, which must not be null: FindDesignObject passes over a
    // record without a value.
    RegisterObjectInfo(loader->registry, group.get(), kInfoDesignGroup, design, designName);
    group->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
    group->Show();
    return group.get();
}

void Apply(ApplyContext& context, XmlDocument* doc)
{
    ReadLibraries(context, doc);
    const XmlNode designs = XmlSelectNode(doc, "//Designs");
    for (XmlNode element = XmlFirstChild(designs, doc); element; element = XmlNextSibling(element, doc)) {
        const char* name = nullptr;
        const char* reflib = nullptr;
        XmlAttributeText("name", doc, element, &name, true);
        XmlAttributeText("reflib", doc, element, &reflib, true);
        XoGroup* group = DesignCreate(context, reflib, name);
        if (!group)
            continue;
        for (XmlNode property = XmlFirstChild(element, doc); property; property = XmlNextSibling(property, doc))
            ApplyProperty(doc, property, group);
        // Placed and scaled: the world's box follows.
        zeph::FrameLock lock;
        // DesignCreate computed the box before the properties were applied; a new position or
        // scale of the group or its children makes it stale. The group's own box comes first,
        // since the world's is then updated with that group.
        group->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        if (XoGroup* world = group->GetParent())
            world->UpdateBoundingVolume(group, 0.0f);
    }
}

std::string FolderForm(const char* projectDir)
{
    // Only the end of the path changes: "a/b/" and "a/b" both become "a/b\". An empty folder stays
    // empty, which the load functions take as no project.
    std::string folder = projectDir ? projectDir : "";
    if (folder.empty())
        return folder;
    if (folder.back() == '/')
        folder.back() = '\\';
    if (folder.back() != '\\')
        folder += '\\';
    return folder;
}

} // namespace

void LayoutOpen(LayoutLoader* loader, ObjectRegistry* registry, LayoutTaskPoster post)
{
    if (!loader || IsOpen(loader))
        return;
    TextOwnerOpen(&loader->texts);
    ListOpen(&loader->libraries, sizeof(LibraryRecord));
    ListOpen(&loader->designs, sizeof(DesignRecord));
    loader->registry = registry;
    // Does nothing when the registry is already open, so records that others put there survive.
    RegistryOpen(registry);
    loader->post = std::move(post);
    loader->scene = nullptr;
    loader->projectFolder.clear();
    loader->state = kStateOpen;
}

void LayoutClose(LayoutLoader* loader)
{
    if (!IsOpen(loader))
        return;
    // Closed first, so the other calls refuse from here on. The registry is closed too, even if it
    // was open before LayoutOpen; another loader sharing it loses its records as well.
    loader->state = kStateClosed;
    ListClose(&loader->libraries);
    ListClose(&loader->designs);
    TextOwnerClose(&loader->texts);
    RegistryClose(loader->registry);
    loader->registry = nullptr;
    loader->post = nullptr;
    loader->scene = nullptr;
    loader->projectFolder.clear();
}

void LayoutSetScene(LayoutLoader* loader, HxScene* scene, const char* projectDir)
{
    if (!IsOpen(loader) || !scene)
        return;
    // Affects later loads only, since a posted task carries its own copy. A call with a null scene
    // has already returned and keeps the former scene and folder.
    loader->scene = scene;
    loader->projectFolder = FolderForm(projectDir);
}

bool LayoutLoadFile(LayoutLoader* loader, const char* path)
{
    if (!IsOpen(loader) || loader->projectFolder.empty() || !path || !*path)
        return false;
    std::string file = path;
    if (!Exists(file))
        file = FindFileInTree(loader->projectFolder, path);
    if (file.empty())
        return false;
    XmlDocument* doc = XmlNew();
    if (!XmlLoadFile(doc, file.c_str())) {
        HostErrorLine("Layout: " + file + " is no XML document");
        XmlDelete(doc);
        return false;
    }
    // LayoutApply takes the document over, so doc must not be used or deleted after this call.
    return LayoutApply(loader, doc);
}

bool LayoutLoadText(LayoutLoader* loader, const char* xml)
{
    if (!IsOpen(loader) || loader->projectFolder.empty() || !xml)
        return false;
    XmlDocument* doc = XmlNew();
    if (!XmlLoadText(doc, xml)) {
        XmlDelete(doc);
        return false;
    }
    return LayoutApply(loader, doc);
}

bool LayoutApply(LayoutLoader* loader, XmlDocument* doc)
{
    if (!doc)
        return false;
    // Tested on the caller's thread, so a document without designs is refused with false before a
    // task exists.
    if (!IsOpen(loader) || loader->projectFolder.empty() || !loader->scene ||
        !XmlFirstChild(XmlSelectNode(doc, "//Designs"), doc)) {
        XmlDelete(doc);
        return false;
    }
    // The task owns the document from here on; it goes with the last copy
    // of the task, whether it ran or could not be posted.
    auto owned = std::shared_ptr<XmlDocument>(doc, XmlDelete);
    // Scene and folder are copied, but the loader goes in by address and must outlive the task.
    auto context = std::make_shared<ApplyContext>(ApplyContext{loader, loader->scene, loader->projectFolder});
    // std::function needs a callable that can be copied, hence shared pointers for the document
    // and the context.
    std::function<void()> task = [context, owned]() { Apply(*context, owned.get()); };
    // Without a poster the designs exist when this returns; with one, true only says that the task
    // was accepted.
    if (!loader->post) {
        task();
        return true;
    }
    if (!loader->post(std::move(task))) {
        HostErrorLine("Layout: the 3D thread takes no layout");
        return false;
    }
    return true;
}

LayoutLoader& TheLayoutLoader()
{
    // Never deleted, so no destructor runs at process exit while another thread might still use
    // the loader.
    static auto* loader = new LayoutLoader;
    return *loader;
}

} // namespace waymark
