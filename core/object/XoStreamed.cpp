/*
 * Ties an object to the streams it is written to and read from. A restore point, kept for file
 * streams, records the URL and position after an empty marker chunk, so that RestoreFileData can
 * later reopen the file and feed the following chunks through ProcessChunk. The same virtual read
 * and write path serves cloning through memory, and the network id decides which objects are
 * announced and broadcast.
 */
#include "core/object/XoStreamed.h"

#include <vector>

#include "core/kernel/ZephNetwork.h"
#include "core/stream/FileStream.h"
#include "core/stream/MemoryStream.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"

ZEPH_IMPLEMENT_CLASS(XoStreamed, XoReferenced, "Streaming", "zeph Core")

namespace {
// Restore points are only meaningful on file streams.
constexpr uint32_t kFileStreamID = zeph::ClassId("FileStream");
} // namespace

XoStreamed::~XoStreamed()
{
    // IsNetMaster is also true for id 0, so HasNetID has to be asked as well.
    if (HasNetID() && IsNetMaster())
        zeph_RemoveNetworkObject(this);
}

bool XoStreamed::WriteToStream(XoStream*, uint32_t flags)
{
    if (flags & ZEPH_WRITE_FORGET_RESTORE_POINT)
        RemoveRestorePoint();
    return true;
}

bool XoStreamed::WriteChunk(XoStream*, uint32_t) { return false; }

bool XoStreamed::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return false;
    if (stream && stream->GetCD()->IsKindOfID(kFileStreamID))
        KeepRestorePoint(stream);
    else
        RemoveRestorePoint();
    return true;
}

bool XoStreamed::RestoreFileData()
{
    if (!restore_url_.get() || restore_pos_ < 0)
        return false;
    FileStream stream;
    if (!stream.OpenFile(restore_url_.get()))
        return false;
    if (restore_pos_ > 0 && !stream.SeekBy(restore_pos_))
        return false;
    // The chunks after the restore point, until one is not the object's.
    for (;;) {
        // Each header is the chunk id and its size. The size is not used to skip ahead, so a
        // ProcessChunk override must consume its whole payload or the next header is read from the
        // wrong place.
        unsigned char header[8];
        if (stream.ReadBlock(header, 8) < 8)
            break;
        if (!ProcessChunk(&stream, zephTypes::GetU32LE(header)))
            break;
    }
    stream.CloseFile();
    return true;
}

StrongPtr<XoStreamed> XoStreamed::CloneByStream(uint32_t flags)
{
    // Measure, write into memory of that size, read back.
    MemoryStream stream;
    stream.SetLevelOfDetail(flags);
    if (!stream.CreateDummyStream())
        return nullptr;
    stream.WriteObject(this);
    stream.CloseStream();
    // The dummy pass only counts, and its end position sizes the buffer. The object must write the
    // same amount in the second pass.
    const int64_t size = stream.GetCurrentPosition();
    if (size <= 0 || size > INT32_MAX)
        return nullptr;
    std::vector<unsigned char> buffer(static_cast<size_t>(size));
    if (!stream.CreateStream(buffer.data(), static_cast<uint32_t>(size)))
        return nullptr;
    stream.WriteObject(this);
    stream.CloseStream();
    if (!stream.Read(buffer.data(), static_cast<uint32_t>(size)) || stream.GetObjectCount() < 1)
        return nullptr;
    return StrongPtr<XoStreamed>(stream.GetObjectNo(0));
}

void XoStreamed::SetNetID(uint32_t id)
{
    if (id == netid_)
        return;
    // An id cannot be exchanged for another one. Only a master copy can drop its id, by passing 0.
    if (HasNetID()) {
        if (id == 0 && IsNetMaster()) {
            zeph_RemoveNetworkObject(this);
            netid_ = 0;
        }
        return;
    }
    // All ones asks for a fresh id and makes this the master; a given id loses the top bit, so
    // 0x80000005 is stored as 5.
    if (id == 0xFFFFFFFFu)
        netid_ = zeph_RequestNetworkID() | kNetMaster;
    else
        netid_ = id & ~kNetMaster;
    zeph_AddNetworkObject(this);
}

void XoStreamed::ResetNetID()
{
    if (HasNetID() && IsNetMaster()) {
        zeph_RemoveNetworkObject(this);
        netid_ = 0;
    }
}

void XoStreamed::BroadcastStream(uint32_t flags)
{
    if (HasNetID())
        zeph_SendNetworkStream(this, flags);
}

void XoStreamed::BroadcastChunk(uint32_t chunk_id)
{
    if (HasNetID())
        zeph_SendNetworkChunk(this, chunk_id);
}

void XoStreamed::RemoveRestorePoint()
{
    restore_url_ = nullptr;
    restore_pos_ = 0;
}

void XoStreamed::KeepRestorePoint(XoStream* stream)
{
    restore_url_ = stream->GetCurrentURL();
    restore_pos_ = stream->GetCurrentPosition();
}

bool XoStreamed::SetRestorePoint(XoStream* stream)
{
    if (!stream) {
        RemoveRestorePoint();
        return true;
    }
    if (!stream->StartChunk(_ID, "FileData restore point"))
        return false;
    // The chunk is closed before the position is taken, so the point lies behind its header, where
    // the data starts.
    stream->EndChunk();
    KeepRestorePoint(stream);
    return true;
}
