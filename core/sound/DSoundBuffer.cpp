/*
 * Keeps the two frame stamps in step with the record, so that a reader polling HasChangedSince()
 * or HasPositionChangedSince() notices a new wave or a jump. Setters that do not stamp rely on the
 * caller to call Invalidate().
 */
#include "core/sound/DSoundBuffer.h"

#include "core/kernel/ZephEngine.h"
#include "core/scene/XoEntity.h"
#include "core/sound/XoSoundWave.h"

constinit zephTypes::IDBroker DSoundBuffer::buffer_ids;

DSoundBuffer::DSoundBuffer() : change_stamp(zeph_GetFrameID()), position_stamp(change_stamp) {}

// id_ keeps its initial -1, so the copy draws its own id at its first RequestID().
DSoundBuffer::DSoundBuffer(const DSoundBuffer& other)
    : loop(other.loop), restart(other.restart), extra(other.extra), change_stamp(other.change_stamp),
      position_stamp(other.position_stamp), wave_(other.wave_), entity_(other.entity_.get()),
      position_(other.position_)
{
}

DSoundBuffer& DSoundBuffer::operator=(const DSoundBuffer& other)
{
    if (this == &other)
        return *this;
    wave_ = other.wave_;
    loop = other.loop;
    restart = other.restart;
    entity_ = other.entity_.get();
    extra = other.extra;
    change_stamp = other.change_stamp;
    position_stamp = other.position_stamp;
    position_ = other.position_;
    return *this;
}

DSoundBuffer::~DSoundBuffer()
{
    if (id_ != -1)
        buffer_ids.ReleaseID(id_);
}

bool DSoundBuffer::SetWave(XoSoundWave* wave)
{
    wave_ = wave;
    if (!wave)
        return false;
    change_stamp = position_stamp = zeph_GetFrameID();
    position_ = 0;
    return true;
}

// Does not stamp; Invalidate() has to follow for the new entity to count as a change.
void DSoundBuffer::Set3DEntity(XoEntity* entity) { entity_ = entity; }

int32_t DSoundBuffer::RequestID()
{
    if (id_ == -1)
        id_ = buffer_ids.RequestID();
    return id_;
}

// Stamped in frame 10, HasChangedSince(9) is true and HasChangedSince(10) false.
void DSoundBuffer::Invalidate() { change_stamp = zeph_GetFrameID(); }

void DSoundBuffer::SetPosition(int32_t ms)
{
    position_ = ms;
    position_stamp = zeph_GetFrameID();
}
