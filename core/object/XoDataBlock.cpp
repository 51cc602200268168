#include "core/object/XoDataBlock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/kernel/ZephErrors.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoDataBlock, XoStreamed, "Abstract data block", "zeph Core")
ZEPH_IMPLEMENT_CLASS(XoSimpleDataBlock, XoDataBlock, "Simple data block", "zeph Core")

// --- XoDataBlock ---

bool XoDataBlock::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoStreamed::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    void* data = Lock();
    if (!data)
        return true; // an empty block writes no chunk
    const int32_t size = GetSize();
    bool ok = stream->StartChunk(kDataBlockChunk, "Network DataBlock");
    if (ok) {
        ok = stream->WriteInt(size) && stream->WriteBlock(data, size);
        ok = stream->EndChunk() && ok;
    }
    Unlock();
    return ok;
}

bool XoDataBlock::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataBlockChunk)
        return XoStreamed::ProcessChunk(stream, chunk_id);
    const int32_t size = stream->ReadInt();
    const int64_t left = stream->GetChunkBytesLeft();
    if (left >= 0 && size > left) {
        const std::string text = "Invalid data block size (" + std::to_string(size) + ")";
        zeph_Error(text.c_str(), this);
        return true;
    }
    // When the stream cannot tell how much its chunk holds, a large size is
    // believed only as far as the bytes really come.
    if (left < 0 && size > kStreamedPiece) {
        ReadLargeBlock(stream, size);
        return true;
    }
    if (!Allocate(size)) {
        // Locked (or no memory): the block keeps its bytes and the stream
        // moves past the ones it holds for it.
        if (size > 0)
            stream->Skip(size);
        return true;
    }
    void* data = Lock();
    if (!data) {
        Free();
        return true;
    }
    const int32_t got = stream->ReadBlock(data, size);
    Unlock();
    // A short read leaves bytes that the data never supplied: keep none of
    // them. The stream reports the truncation itself.
    if (got != size)
        Free();
    return true;
}

void XoDataBlock::ReadLargeBlock(XoStream* stream, int32_t size)
{
    std::vector<unsigned char> bytes;
    int32_t have = 0;
    try {
        while (have < size) {
            const int32_t piece = std::min(kStreamedPiece, size - have);
            bytes.resize(static_cast<size_t>(have) + static_cast<size_t>(piece));
            const int32_t got = stream->ReadBlock(bytes.data() + have, piece);
            have += std::max(got, 0);
            if (got != piece)
                break;
        }
    } catch (const std::bad_alloc&) {
        stream->Skip(size - have); // no memory: as with a refused Allocate
        return;
    }
    // Short data keeps nothing, as for a small block.
    if (have < size) {
        Free();
        return;
    }
    // Locked (or no memory): the block keeps its bytes; the stream has moved
    // past them already.
    if (!Allocate(size))
        return;
    if (void* data = Lock()) {
        std::memcpy(data, bytes.data(), bytes.size());
        Unlock();
    }
}

// --- XoSimpleDataBlock ---

XoDataBlock* XoSimpleDataBlock::Clone()
{
    auto* copy = new XoSimpleDataBlock;
    if (const void* data = Lock()) {
        if (copy->Allocate(size_))
            std::memcpy(copy->data_.get(), data, static_cast<size_t>(size_));
        else {
            delete copy;
            copy = nullptr;
        }
        Unlock();
    }
    return copy;
}

void* XoSimpleDataBlock::Lock()
{
    if (!data_)
        return nullptr;
    ++locks_;
    return data_.get();
}

uint32_t XoSimpleDataBlock::Unlock()
{
    if (locks_ > 0)
        --locks_;
    return locks_;
}

bool XoSimpleDataBlock::Allocate(int32_t size) { return Replace(size, false); }

bool XoSimpleDataBlock::Resize(int32_t size) { return Replace(size, true); }

bool XoSimpleDataBlock::Replace(int32_t size, bool keep)
{
    if (size < 1)
        return Free();
    if (locks_ > 0)
        return false;
    // The new block first, so that a failed allocation changes nothing.
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
    if (!data)
        return false;
    if (keep && data_)
        std::memcpy(data.get(), data_.get(), static_cast<size_t>(std::min(size_, size)));
    data_ = std::move(data);
    size_ = size;
    return true;
}

bool XoSimpleDataBlock::Free()
{
    if (locks_ > 0)
        return false;
    data_.reset();
    size_ = 0;
    return true;
}
