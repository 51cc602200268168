// TextBuilder: a chunked text accumulator. Pieces of about 2 KB are filled
// one after the other and joined on request; the project database builds
// its XML answers with it.
#pragma once

#include "host/runtime/Owner.h"

#include <cstdint>

namespace waymark {

#pragma pack(push, 4)
struct TextBuilderPiece {
    char* buffer;
    uint32_t used;
    uint32_t free;
    TextBuilderPiece* previous;
    TextBuilderPiece* next;
};
#pragma pack(pop)

struct TextBuilder {
    OwnerContext context;
    char* joined = nullptr;
    uint16_t state = 0;
    OwnerContext* inUse = nullptr;
    uint32_t total = 0;
    TextBuilderPiece* first = nullptr;
    TextBuilderPiece* current = nullptr;
};

void BuilderOpen(TextBuilder* builder);
// False when the builder is not open or a piece cannot be made.
bool BuilderAppend(TextBuilder* builder, const char* text);
bool BuilderAppend(TextBuilder* builder, const char* text, uint32_t length);
// The joined text, owned by the builder until the next call or BuilderClose.
const char* BuilderText(TextBuilder* builder);
void BuilderClose(TextBuilder* builder);

} // namespace waymark
