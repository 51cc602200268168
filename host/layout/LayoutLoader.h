// LayoutLoader: places the project's library models into the 3D scene. A
// layout (an XML file of the configuration's list, or the layout the
// project database describes) names libraries (model files of the project)
// and designs (named instances of a library with position, rotation, scale
// and textures); each design's model is imported into a new group under
// the scene's world group, and the object registry learns that the group
// is a design group.
//
// Two threads share the work. The UI thread reads the layout files and the
// database text, checks them and hands each document to the 3D thread as
// one task (the import, the attach, the registry's writes), because the
// scene and the toolkit's objects belong there and the world is drawn
// while the layout loads. The library and design lists are the tasks'.
#pragma once

#include "host/layout/ObjectRegistry.h"
#include "host/runtime/RecordList.h"
#include "host/runtime/Text.h"
#include "host/runtime/XmlDocument.h"

#include <cstdint>
#include <functional>
#include <string>

class HxScene;
class XoGroup;

namespace waymark {

#pragma pack(push, 4)
struct LibraryRecord {
    char* name;
    char* importFile;
    int32_t id;
    int32_t libraryType; // 0 or 1; 0 when absent
};

struct DesignRecord {
    int32_t libraryType;
    char* designName;
    char* libraryName;
    XoGroup* group; // the world's; only its address is kept here
};
#pragma pack(pop)

// Runs a task on the 3D thread; false (the task dropped) when it cannot.
using LayoutTaskPoster = std::function<bool(std::function<void()> task)>;

struct LayoutLoader {
    uint16_t state = 0; // kStateOpen, kStateClosed
    TextOwner texts;
    ObjectRegistry* registry = nullptr;
    LayoutTaskPoster post; // none: tasks run at once on the caller's thread

    // UI thread: kept by LayoutSetScene and handed to each task.
    HxScene* scene = nullptr;
    std::string projectFolder;

    // The tasks' (3D thread).
    RecordList libraries;
    RecordList designs;
};

// Open: the lists and the registry (opened when it is not yet); closing
// releases the records' texts and closes the registry. The scene objects
// are not touched: they belong to the scene. Close only once no task can
// run any more (the 3D thread has ended).
void LayoutOpen(LayoutLoader* loader, ObjectRegistry* registry, LayoutTaskPoster post);
void LayoutClose(LayoutLoader* loader);

// UI thread: keeps the scene (used only by the tasks) and the project
// folder (the application variable "ProjectDir"; "/" becomes "\" and a
// trailing "\" is added). Nothing without a scene or when closed.
void LayoutSetScene(LayoutLoader* loader, HxScene* scene, const char* projectDir);
// UI thread: a path that does not exist is searched as a file name in the
// project folder tree; the file is read and applied. False when there is
// no project folder, the file is not found or is no layout.
bool LayoutLoadFile(LayoutLoader* loader, const char* path);
// UI thread: the layout text (the project database's) applied.
bool LayoutLoadText(LayoutLoader* loader, const char* xml);
// Takes the document (deleted in every case). False when the loader is
// closed, has no scene or project folder, or the document has no
// "//Designs" element with a design in it, or the task cannot be posted;
// otherwise the libraries are read and the designs made by the task.
// A design that cannot be made fails alone.
bool LayoutApply(LayoutLoader* loader, XmlDocument* doc);

// The process's loader (opened by the main window).
LayoutLoader& TheLayoutLoader();

} // namespace waymark
