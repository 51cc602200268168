// libFuzzer target for the framework's XML reader: every input is parsed as
// a document from an open file handle (a memory file), and what parses is
// written out again and its attributes looked up. Built and run by
// scripts/fuzz-xml.sh; run over fixed inputs by framework_xml_fuzz_tests in
// every build.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "framework/xml/XMLFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    XMLFile document;
    XMLInput in(file);
    const bool parsed = document.Parse(in);
    std::fclose(file);
    if (!parsed)
        return 0;
    char* buffer = nullptr;
    size_t written = 0;
    if (std::FILE* out = open_memstream(&buffer, &written)) {
        document.Write(out);
        std::fclose(out);
        std::free(buffer);
    }
    const auto* root = static_cast<const XMLTag*>(document.children.back().get());
    XMLFile::GetAttribute(root, "name");
    return 0;
}
