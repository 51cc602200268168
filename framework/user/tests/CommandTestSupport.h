// Support of the command tests: a handler that writes every text and mapped
// action it sees, with the origin it came with, into the session's
// transcript; a class that is no handler; a temporary folder; and
// ImageMagick's word on a file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/object/XoBasic.h"
#include "core/testing/TempDir.h"
#include "framework/user/HxUserInputHandler.h"

namespace commands_test {

// Writes "W: <text> (<origin>)" for every text and "W: mapped <action>
// (<origin>)" for every mapped action; takes nothing.
ZEPH_CLASS_DESC(Witness)
class Witness : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(Witness)

    bool OnInput(int32_t id, const void* data) override;
};

// A second handler class, for creating by name.
ZEPH_CLASS_DESC(Bystander)
class Bystander : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(Bystander)
};

// A registered class that is no handler; its descriptor counts the ones
// alive.
ZEPH_CLASS_DESC(NotAHandler)
class NotAHandler : public XoReferenced {
    ZEPH_DECLARE_CLASS(NotAHandler)
};

// Makes the classes above known to the class manager.
void RegisterClasses();

// A fresh folder, removed with what it holds.
class TempFolder : public zeph::testing::TempDir {
public:
    TempFolder() : zeph::testing::TempDir("hxcommands") {}

    const std::filesystem::path& Path() const { return path(); }
    // Writes the bytes as a file (folders made as needed); its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
};

// The names of the files in a folder, sorted; none when it does not exist.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);
// ImageMagick's identify: "<format> <width>x<height>" of the file, empty
// when it cannot read it.
std::string Identify(const std::string& file);

} // namespace commands_test
