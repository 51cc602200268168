// Blocks of raw bytes that can be locked, resized and exchanged as object-
// stream data ("Network DataBlock" chunk). XoDataBlock is the interface;
// XoSimpleDataBlock keeps the bytes on the heap.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/XoStreamed.h"

ZEPH_CLASS_DESC(XoDataBlock)

class ZEPH_EXPORT XoDataBlock : public XoStreamed {
    ZEPH_DECLARE_CLASS(XoDataBlock)

    // A new block (no references yet) with a copy of the bytes; null when
    // the copy cannot be made.
    virtual XoDataBlock* Clone() = 0;
    // The bytes, counted as one lock; null (and not counted) when empty.
    virtual void* Lock() = 0;
    // Returns the remaining lock count; 0 when the block was not locked.
    virtual uint32_t Unlock() = 0;
    virtual int32_t GetSize() const = 0;
    // The next three refuse (false) while the block is locked, and leave it
    // unchanged when they fail. A size below 1 frees the block.
    virtual bool Allocate(int32_t size) = 0;
    virtual bool Resize(int32_t size) = 0;
    virtual bool Free() = 0;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    static constexpr uint32_t kDataBlockChunk = _ID;
    // A size read from the data is checked against the bytes its chunk holds
    // when the stream can tell; when it cannot (an unsized chunk), blocks
    // larger than this are read piece by piece before they are allocated,
    // so a damaged size never allocates more than one piece beyond the bytes
    // the stream really holds.
    static constexpr int32_t kStreamedPiece = 1 << 20;

private:
    void ReadLargeBlock(XoStream* stream, int32_t size);
};

ZEPH_CLASS_DESC(XoSimpleDataBlock)

class ZEPH_EXPORT XoSimpleDataBlock : public XoDataBlock {
    ZEPH_DECLARE_CLASS(XoSimpleDataBlock)

    XoSimpleDataBlock() = default;
    XoSimpleDataBlock(const XoSimpleDataBlock&) = delete;
    XoSimpleDataBlock& operator=(const XoSimpleDataBlock&) = delete;
    ~XoSimpleDataBlock() override = default;

    XoDataBlock* Clone() override;
    void* Lock() override;
    uint32_t Unlock() override;
    int32_t GetSize() const override { return size_; }
    bool Allocate(int32_t size) override;
    bool Resize(int32_t size) override;
    bool Free() override;

private:
    // Allocate and Resize: a new block of `size` bytes, with the old bytes
    // that fit when `keep` is set.
    bool Replace(int32_t size, bool keep);

    std::unique_ptr<unsigned char[]> data_;
    int32_t size_ = 0;
    uint32_t locks_ = 0;
};
