/*
 * Collects appended text in a chain of buffers and copies them into one text when asked. Pieces,
 * buffers and the joined text all belong to the builder's own owner, so closing it frees them
 * together. Only the owner calls take a lock, not the builder's own fields, so one builder must
 * not be used by two threads at once. An open builder must also stay at its address, because inUse
 * points into it.
 */
#include "host/runtime/TextBuilder.h"

#include <cstring>

namespace waymark {
namespace {

constexpr uint32_t kPieceUsable = 2048;
constexpr uint32_t kPieceBytes = 2056;
// A piece left behind with more free bytes than this is shrunk to its text.
constexpr uint32_t kShrinkAbove = 256;

bool IsOpen(const TextBuilder* builder)
{
    return builder && builder->state == kStateOpen;
}

} // namespace

void BuilderOpen(TextBuilder* builder)
{
    if (!builder || builder->state == kStateOpen)
        return;
    *builder = {};
    OwnerOpen(&builder->context);
    builder->inUse = &builder->context;
    builder->state = kStateOpen;
}

bool BuilderAppend(TextBuilder* builder, const char* text)
{
    return text && BuilderAppend(builder, text, static_cast<uint32_t>(std::strlen(text)));
}

bool BuilderAppend(TextBuilder* builder, const char* text, uint32_t length)
{
    // Keeps the total below 0xFFFFFFFF, so that total + 1 in BuilderText cannot wrap to 0.
    if (!IsOpen(builder) || !text || length >= 0xFFFFFFFFu - builder->total)
        return false;
    OwnerContext* owner = builder->inUse;
    TextBuilderPiece* piece = builder->current;
    // An appended text is never divided between pieces; one that does not fit starts a new piece.
    if (!piece || piece->free < length) {
        if (piece && piece->free > kShrinkAbove) {
            // With 1500 bytes used and 548 free, appending 600 shrinks this buffer to 1501 bytes.
            // If the copy cannot be made, the larger buffer simply stays in use.
            auto* exact = static_cast<char*>(OwnerAllocCopy(owner, piece->used + 1, piece->buffer));
            if (exact) {
                OwnerRelease(owner, piece->buffer);
                piece->buffer = exact;
                piece->free = 0;
            }
        }
        auto* fresh = static_cast<TextBuilderPiece*>(OwnerAlloc(owner, sizeof(TextBuilderPiece)));
        if (!fresh)
            return false;
        // A longer text gets a buffer of its own: 3000 bytes take 3001 and leave nothing free.
        const uint32_t bytes = length <= kPieceUsable ? kPieceBytes : length + 1;
        fresh->buffer = static_cast<char*>(OwnerAlloc(owner, bytes));
        if (!fresh->buffer) {
            OwnerRelease(owner, fresh);
            return false;
        }
        fresh->free = length <= kPieceUsable ? kPieceUsable : length;
        fresh->previous = piece;
        if (piece)
            piece->next = fresh;
        else
            builder->first = fresh;
        builder->current = piece = fresh;
    }
    std::memcpy(piece->buffer + piece->used, text, length);
    piece->used += length;
    piece->free -= length;
    builder->total += length;
    return true;
}

const char* BuilderText(TextBuilder* builder)
{
    if (!IsOpen(builder))
        return nullptr;
    // Each call joins anew, so a pointer from an earlier call is no longer valid.
    if (builder->joined)
        OwnerRelease(builder->inUse, builder->joined);
    // The last byte stays zero from the allocation and ends the text.
    builder->joined = static_cast<char*>(OwnerAlloc(builder->inUse, builder->total + 1));
    if (!builder->joined)
        return nullptr;
    char* out = builder->joined;
    for (const TextBuilderPiece* piece = builder->first; piece; piece = piece->next) {
        std::memcpy(out, piece->buffer, piece->used);
        out += piece->used;
    }
    return builder->joined;
}

void BuilderClose(TextBuilder* builder)
{
    if (!IsOpen(builder))
        return;
    OwnerClose(&builder->context);
    *builder = {};
    builder->state = kStateClosed;
}

} // namespace waymark
