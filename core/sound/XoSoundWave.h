// Sound waves: the sound resource that sources, the framework and the sound
// device refer to. A wave is a cached resource: the sound service keeps it,
// counts its size, swaps idle ones out and brings them back on use.
//
// XoSoundWave is the interface; XoPCMSoundWave holds its samples in memory;
// XoStreamedWavSoundWave reads a ".wav" file, either piece by piece through
// reader cursors or whole into an XoRawExtraData. A sound-device plug-in may
// add its own wave class: the sound service picks a class for a file by the
// extensions at the start of its description (".wav Streaming Soundwave").
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/XoExtraData.h"
#include "core/render/XoCached.h"
#include "core/stream/DFile.h"

ZEPH_CLASS_DESC(XoSoundWave)

class ZEPH_EXPORT XoSoundWave : public XoCached {
    ZEPH_DECLARE_CLASS(XoSoundWave)

    XoSoundWave() = default;
    explicit XoSoundWave(const char* name) : XoCached(name) {}

    // True when the wave can deliver this file or URL from now on.
    virtual bool SetSource(const char*) { return false; }
    virtual int32_t GetNumChannels() const = 0;
    // Samples per second.
    virtual int32_t GetSampleRate() const = 0;
    // Bits per sample of one channel.
    virtual int32_t GetSampleResolution() const = 0;
    // Length in milliseconds.
    virtual int32_t GetTimeEstimate() const = 0;
    // Bytes of one sample frame (all channels).
    virtual int32_t GetBytesPerSample() const = 0;
    virtual int32_t GetBytesPerSecond() const = 0;
    // The whole PCM data in memory, or null.
    virtual const void* GetPCMData() { return nullptr; }
    virtual int32_t GetPCMDataSize() const { return 0; }

    // Streamed access. The position belongs to the caller; each class says
    // what it means (a byte offset, a cursor number).
    virtual bool StreamedIsAvailable() { return false; }
    // Copies at most `max` bytes from the position on and advances it;
    // answers the bytes copied.
    virtual uint32_t StreamedCopyBuffer(void*, uint32_t, int32_t&) { return 0; }
    virtual bool StreamedSeekTo(int32_t, int32_t&) { return false; }
    virtual bool StreamedSeekBy(int32_t, int32_t&) { return false; }
    // The position in milliseconds.
    virtual int32_t StreamedGetPosition(int32_t&) { return 0; }

    // Registration puts the wave into the sound service's cache; both
    // answer true, also without a sound service.
    bool DoRegisterWithService() override;
    bool DoUnregisterWithService() override;
};

ZEPH_CLASS_DESC(XoPCMSoundWave)

// Interleaved PCM samples in one C-heap block. A flushed PCM wave comes back
// only from its swap file or its restore point in an object file.
class ZEPH_EXPORT XoPCMSoundWave : public XoSoundWave {
    ZEPH_DECLARE_CLASS(XoPCMSoundWave)

    // "Soundwave Info" (write bit 2) and "Soundwave Data" (write bit 0x10).
    static constexpr uint32_t kInfoChunk = _ID;
    static constexpr uint32_t kDataChunk = _ID + 1;

    XoPCMSoundWave() = default;
    explicit XoPCMSoundWave(const char* name) : XoSoundWave(name) {}
    ~XoPCMSoundWave() override;

    int32_t GetNumChannels() const override { return channels_; }
    int32_t GetSampleRate() const override { return rate_; }
    int32_t GetSampleResolution() const override { return resolution_; }
    int32_t GetTimeEstimate() const override;
    int32_t GetBytesPerSample() const override { return (resolution_ * channels_) >> 3; }
    int32_t GetBytesPerSecond() const override { return GetBytesPerSample() * rate_; }
    const void* GetPCMData() override { return data_; }
    int32_t GetPCMDataSize() const override { return size_; }

    // Position: a byte offset into the data.
    bool StreamedIsAvailable() override;
    uint32_t StreamedCopyBuffer(void* target, uint32_t max, int32_t& position) override;
    bool StreamedSeekTo(int32_t ms, int32_t& position) override;
    bool StreamedSeekBy(int32_t ms, int32_t& position) override;
    int32_t StreamedGetPosition(int32_t& position) override;

    // The data size: what the sound cache counts.
    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void SetFormat(int32_t channels, int32_t rate, int32_t resolution);
    // Takes the block (allocated with malloc; the wave frees it) and its
    // size; false while the wave is locked, the old data then stays.
    bool SetData(void* block, int32_t size);
    // Hands the block to the caller; the wave is left without data.
    void* DetachData();
    // Frees the data; always true.
    bool RemoveData();

protected:
    // Frees the block and keeps the size.
    void DoFlush() override;

private:
    bool ReadDataChunk(XoStream* stream);

    int32_t channels_ = 0;
    int32_t rate_ = 0;
    int32_t resolution_ = 0;
    int32_t size_ = 0;
    void* data_ = nullptr;
};

ZEPH_CLASS_DESC(XoRawExtraData)

// A raw byte block hung on an object as extra data (C heap, freed with it).
class ZEPH_EXPORT XoRawExtraData : public XoExtraData {
    ZEPH_DECLARE_CLASS(XoRawExtraData)

    XoRawExtraData() = default;
    ~XoRawExtraData() override;

    // A block of `size` bytes (contents undefined); false when it cannot be
    // had or the size is negative.
    bool Allocate(int32_t size);
    void* GetData() const { return data_; }
    int32_t GetSize() const { return size_; }
    uint32_t GetSizeEstimate() const override;

private:
    int32_t size_ = 0;
    void* data_ = nullptr;
};

ZEPH_CLASS_DESC(XoStreamedWavSoundWave)

// A ".wav" file (integer PCM only) held open. Readers stream it through
// cursors: cursor 0 asks for a new one, which is written back to the caller;
// cursors are never given back. Locked, the whole data is read into an
// XoRawExtraData. The data comes back from the file, so the wave is not
// swapped out to a swap file.
class ZEPH_EXPORT XoStreamedWavSoundWave : public XoSoundWave {
    ZEPH_DECLARE_CLASS(XoStreamedWavSoundWave)

    XoStreamedWavSoundWave() = default;
    explicit XoStreamedWavSoundWave(const char* name) : XoSoundWave(name) {}
    ~XoStreamedWavSoundWave() override;

    // A name opens that file (closing one that is open); an empty name
    // closes the file (false when none was open).
    bool SetSource(const char* name) override;
    // False when a file is open already or the file is not a PCM ".wav".
    bool OpenFile(const char* name);
    void CloseFile();
    bool IsOpen() const { return file_.IsOpen(); }

    int32_t GetNumChannels() const override { return channels_; }
    int32_t GetSampleRate() const override { return static_cast<int32_t>(rate_); }
    int32_t GetSampleResolution() const override { return bits_; }
    // 0 when the byte rate is 0.
    int32_t GetTimeEstimate() const override;
    int32_t GetBytesPerSample() const override { return block_align_; }
    int32_t GetBytesPerSecond() const override { return static_cast<int32_t>(byte_rate_); }
    const void* GetPCMData() override;
    int32_t GetPCMDataSize() const override { return static_cast<int32_t>(data_size_); }
    // File offset of the first sample byte.
    uint32_t GetDataOffset() const { return data_offset_; }

    // Position: a cursor number.
    bool StreamedIsAvailable() override { return file_.IsOpen(); }
    uint32_t StreamedCopyBuffer(void* target, uint32_t max, int32_t& cursor) override;
    bool StreamedSeekTo(int32_t ms, int32_t& cursor) override;
    bool StreamedSeekBy(int32_t ms, int32_t& cursor) override;
    // -1 for a cursor that does not exist (none is created).
    int32_t StreamedGetPosition(int32_t& cursor) override;

protected:
    // Reads the whole data into an XoRawExtraData.
    bool DoCache() override;
    // Drops that block when it is the first extra data.
    void DoFlush() override;

private:
    bool FixIxx(int32_t& cursor);
    bool SeekCursor(int32_t cursor, int64_t offset);

    DFile file_;
    int32_t channels_ = 0;
    uint32_t rate_ = 0;
    uint32_t byte_rate_ = 0;
    int32_t block_align_ = 0;
    int32_t bits_ = 0;
    uint32_t data_size_ = 0;
    uint32_t data_offset_ = 0;
    std::vector<int32_t> cursors_;
};
