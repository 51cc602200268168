/*
 * Defines the class descriptions of the abstract file manager and package file bases.
 */
#include "core/stream/XoFileManager.h"

#include "core/stream/XoPackageFile.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoFileManager, XoManager, "File manager", "zeph Managers")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoPackageFile, XoLogged, "Abstract package file", "zeph")
