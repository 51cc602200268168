// The sound entities of a scene:
//   XoSoundSource    plays a wave where it stands; heard while playing and,
//                    when it has an audible bounding volume, while the
//                    listener is inside it
//   XoSoundObstruct  a shape that stands between sources and the listener,
//                    reported while the listener is near it
//   XoSoundRoom      a shape whose acoustics apply while the listener is in it
// Their sound settings are sound properties in the entity's own render state,
// inherited and combined down the tree. The engine's sound pass visits them
// once a frame and reports them to the sound device. (The listener,
// XoMicrophone, has its own header.)
#pragma once

#include <cstdint>

#include "core/scene/XoEntity.h"
#include "core/sound/DSoundBuffer.h"
#include "core/types/String.h"

class Xo3DSoundProperty;
class XoBasicSoundProperty;
class XoRenderState;
class XoSoundWave;

ZEPH_CLASS_DESC(XoSoundSource)

class ZEPH_EXPORT XoSoundSource : public XoEntity {
    ZEPH_DECLARE_CLASS(XoSoundSource)

    // "Sound Source Info" (the class id itself: the older form with the two
    // distances) and "Sound Source File".
    static constexpr uint32_t kLegacyInfoChunk = _ID;
    static constexpr uint32_t kInfoChunk = _ID + 1;
    static constexpr uint32_t kFileChunk = _ID + 2;

    // Positional (the buffer's entity is the source itself), not playing.
    explicit XoSoundSource(const char* name = nullptr, XoGroup* parent = nullptr);
    // The buffer and entity part of src; no file name, not playing, and
    // positional as itself.
    XoSoundSource(const XoSoundSource& src);
    ~XoSoundSource() override;

    XoEntity* Copy() const override;
    // The sound pass: a playing source that the listener can hear reports
    // its buffer with its render state on the stack.
    void Process(ProcessInfo_t& pi) override;
    // The existing volume of the kind; computes nothing.
    XoShape* UpdateBoundingVolume(int32_t kind) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // The sound service's wave of that name; false (the old wave stays)
    // when there is none. An unnamed source takes the name
    // "3D Sound Source " and the file name.
    bool Load(const char* file_name);
    const char* GetFileName() const { return file_.c_str(); }
    // A new wave carries the play position over where it can; none stops
    // the source. Always true.
    bool SetWave(XoSoundWave* wave);
    XoSoundWave* GetWave() const { return buffer_.GetWave(); }
    // Nothing without a wave. Keep: from the position it has, else from 0.
    void Play(bool keep_position);
    void Stop();
    bool IsPlaying() const { return playing_; }
    void EnableLooping(bool on);
    bool IsLooping() const { return buffer_.loop; }
    // Positional (the sound comes from this entity) or not.
    void Set3D(bool on);
    void SetPosition(int32_t ms) { buffer_.SetPosition(ms); }
    int32_t GetPosition() const { return buffer_.GetPosition(); }
    DSoundBuffer& GetBuffer() { return buffer_; }

    // The properties in the entity's own render state, made on first use.
    // The render state owns them.
    Xo3DSoundProperty* Get3DSoundProperty();
    XoBasicSoundProperty* GetBasicSoundProperty();
    void SetMinDist(float d);
    // Also the radius of the audible bounding volume.
    void SetMaxDist(float d);
    void SetDopplerFactor(float f);
    void SetPitch(float pitch);
    void SetSpeed(float speed);
    void SetVolume(float db);

    // Called every frame while playing: advances the position, wraps a
    // looping one, stops a single one 500 ms after its end.
    void DoPlaying(int32_t ms);

private:
    zephTypes::String file_;
    DSoundBuffer buffer_;
    bool playing_ = false;
};

ZEPH_CLASS_DESC(XoSoundObstruct)

class ZEPH_EXPORT XoSoundObstruct : public XoEntity {
    ZEPH_DECLARE_CLASS(XoSoundObstruct)

    explicit XoSoundObstruct(const char* name = nullptr, XoGroup* parent = nullptr);
    // Shares src's shape and render state.
    XoSoundObstruct(const XoSoundObstruct& src);

    XoEntity* Copy() const override;
    // Reported while the listener is closer than the shape's bounding
    // sphere plus the listener's range.
    void Process(ProcessInfo_t& pi) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // The shape (the sound-environment volume) and the render state with
    // its sound properties; without a shape the entity keeps neither.
    void SetSoundObstruction(XoShape* shape, XoRenderState* state);
    XoShape* GetShape() const { return GetBoundingVolume(KIND_SOUND_ENVIRONMENT); }
};

ZEPH_CLASS_DESC(XoSoundRoom)

class ZEPH_EXPORT XoSoundRoom : public XoEntity {
    ZEPH_DECLARE_CLASS(XoSoundRoom)

    explicit XoSoundRoom(const char* name = nullptr, XoGroup* parent = nullptr);
    XoSoundRoom(const XoSoundRoom& src);

    XoEntity* Copy() const override;
    // Reported while the listener is inside the shape.
    void Process(ProcessInfo_t& pi) override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // Both or neither: without either the room keeps none.
    void SetSoundEnvironment(XoShape* shape, XoRenderState* state);
    XoShape* GetShape() const { return GetBoundingVolume(KIND_SOUND_ENVIRONMENT); }
};
