// Every class the core library defines, found from outside the code: the
// class-descriptor functions ("GetClassDesc_<name>") that libzephCore.so
// exports, read from its dynamic symbol table. Tests hold it against the
// class manager's registration and against what object files carry, so that
// a class added later cannot be forgotten there.
#pragma once

#include <vector>

#include "core/object/ClassDesc.h"

namespace zeph::testing {

// Every class descriptor the core exports, sorted by name.
std::vector<ClassDesc*> ExportedCoreClasses();

// The core's classes whose objects make up object files (scene nodes,
// shapes, tracks, controllers, render and sound resources, their extra data
// and data blocks): creatable kinds of XoStreamed, without the objects that
// only run (services, devices, front ends, importers, spectators), the
// generic bases and the classes that nothing writes (browse nodes, motion
// sensors). Sorted by name.
std::vector<ClassDesc*> StreamableCoreClasses();

} // namespace zeph::testing
