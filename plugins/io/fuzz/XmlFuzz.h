// The XML scene importer's fuzz target and the check it makes of every input
// (plugins/io/fuzz/XmlFuzz.cpp), shared with its test program.
#pragma once

#include <cstdint>
#include <string>

namespace xmlfuzz {

// The nesting the importer's scan is checked against TinyXML up to.
inline constexpr int32_t kCheckedDepth = 4096;

// The depth of the element tree TinyXML builds from the text (as
// NormalizeXmlText leaves it), counted without recursion.
int32_t ParsedDepth(const std::string& text);

// The scan's depth of the text, and whether it covers TinyXML's: a scan
// that found less than the parser reaches would let a deep file through.
// Texts the scan finds deeper than kCheckedDepth are not parsed.
bool ScanCoversParse(const std::string& text, int32_t* scanned = nullptr, int32_t* parsed = nullptr);

// The project folder of the target's models, made by LLVMFuzzerInitialize.
const std::string& ProjectFolder();

} // namespace xmlfuzz
