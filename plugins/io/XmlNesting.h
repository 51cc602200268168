// How deep TinyXML nests elements when it parses a text, found without
// parsing it. TinyXML parses (and frees) one nested element per level of
// recursion, so a file of a few hundred kilobytes of nested elements would
// overflow the stack; the XML scene importer measures the nesting first and
// refuses files that go too deep.
//
// The scan follows TinyXML 2.6.2's own reading of the text wherever that
// decides what is an element: comments, CDATA sections, declarations and
// other "<!" or "<?" nodes, quoted and unquoted attribute values, character
// references (which TinyXML lets run to the next ";"), the byte lengths of
// UTF-8 characters once a byte-order mark or the declaration has made the
// document UTF-8, and the points where TinyXML gives up. So the depth found
// is the depth the parser reaches, not that of well-formed XML.
#pragma once

#include <cstdint>
#include <string>

namespace zephio {

// The text as TinyXML's LoadFile hands it to the parser: cut at the first
// zero byte, every CR LF and lone CR turned into LF. Zero bytes follow the
// end, so that TinyXML, which steps over a UTF-8 character's full length
// even where the text ends inside it, never reads past the buffer.
std::string NormalizeXmlText(const char* data, size_t size);

// The deepest element nesting TinyXML reaches in the text (as returned by
// NormalizeXmlText), 0 for none; above `limit` the scan stops and answers
// limit + 1.
int32_t XmlNestingDepth(const std::string& text, int32_t limit);

} // namespace zephio
