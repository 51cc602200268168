// DSoundBuffer: what a caller hands the sound device to play: a wave with its
// play flags, the entity the sound comes from (none: not positional), a small
// id the device keys its voices by, and the frames at which the buffer last
// changed and its play position last jumped. Owners keep it by value (a sound
// source, the user, the trigger machinery) and pass it by address; the
// device keeps nothing of it beyond the call but its id.
#pragma once

#include <cstdint>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/types/IDBroker.h"

class XoEntity;
class XoSoundWave;

class ZEPH_EXPORT DSoundBuffer {
public:
    DSoundBuffer();
    // A copy takes everything but the id: it asks for one of its own, so
    // that no two live buffers ever share an id.
    DSoundBuffer(const DSoundBuffer& other);
    // Keeps this buffer's own id.
    DSoundBuffer& operator=(const DSoundBuffer& other);
    ~DSoundBuffer();

    // Null leaves the buffer without wave and answers false; otherwise both
    // stamps become the current frame and the position 0.
    bool SetWave(XoSoundWave* wave);
    XoSoundWave* GetWave() const { return wave_.get(); }

    // The entity whose world position the sound comes from; weak.
    void Set3DEntity(XoEntity* entity);
    XoEntity* Get3DEntity() const { return entity_.get(); }

    // The id, taken from the shared broker on the first request.
    int32_t RequestID();
    int32_t GetID() const { return id_; }
    int32_t GetPosition() const { return position_; }

    // The wave, a flag or the entity changed.
    void Invalidate();
    // A jump of the play position (ms).
    void SetPosition(int32_t ms);
    // The position advancing as it plays: no stamp.
    void IncreasePosition(int32_t ms) { position_ += ms; }

    // Whether a stamp is later than the frame, wrap-around included.
    bool HasChangedSince(uint32_t frame) const { return Later(change_stamp, frame); }
    bool HasPositionChangedSince(uint32_t frame) const { return Later(position_stamp, frame); }

    bool loop = false;
    // Clear: starting this buffer must not cut off a sound that is playing.
    bool restart = true;
    // Nothing in the system sets it; it travels with the record.
    StrongPtr<XoReferenced> extra;
    uint32_t change_stamp;
    uint32_t position_stamp;

    static constinit zephTypes::IDBroker buffer_ids;

private:
    static bool Later(uint32_t stamp, uint32_t frame) { return static_cast<int32_t>(frame - stamp) < 0; }

    StrongPtr<XoSoundWave> wave_;
    SafePtr<XoEntity> entity_;
    int32_t id_ = -1;
    int32_t position_ = 0;
};
