// HxTriggers: the scene object that makes models interactive. Authors write
// trigger texts on entities ("HxTrigger" custom properties, and "HxTrigger"
// lines in the text track of a key-frame controller): an event word, then a
// command. Events about entities arrive here from the avatar (select,
// collide, uncollide), the collision object (inbox, outbox, inprox,
// outprox), the animation clock (anim, once a frame) and tree loading
// (onload); the matching texts run through Event, the interpreter of the
// trigger command language. An event that nothing handled passes on to the
// parent of an entity that is marked to pass its events on (hint 0x80).
//
// Trigger texts are model content: they run with the model origin of the
// user's command channel. While the left mouse button is down every check
// tells the front ends "entity:clicked:" and the entity's handle of the live
// objects' registry. 3D thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/object/XoAggregated.h"
#include "core/scene/DTreeNameCache.h"
#include "core/sound/DSoundBuffer.h"
#include "framework/HxExport.h"

class HxScene;
class XoAVPlayer;
class XoAnimatedGeometry;
class XoEntity;
class XoGroup;
class XoKeyFrameController;
class XoSoundDevice;

ZEPH_CLASS_DESC(HxTriggers)

class HXCORE_EXPORT HxTriggers : public XoAggregated {
    ZEPH_DECLARE_CLASS(HxTriggers)

    // The entity's unhandled events and entity paths pass on to its parent.
    static constexpr uint32_t HINT_PASS_ON = 0x80;

    // The modes of the key-frame family.
    enum kfmode_t : int32_t {
        KF_START = 0,
        KF_REVERSE = 1,
        KF_REVERSELOOP = 2,
        KF_PINGPONG = 3,
        KF_LOOP = 4,
        KF_STOP = 5,
        KF_PAUSE = 6,
        KF_JUMP = 7,
        KF_RESET = 8,
        KF_TOGGLE = 9,
    };

    // A key-frame controller with a text track.
    struct TextTrackRecord {
        XoKeyFrameController* controller;
        // The track text last seen, compared by identity.
        const char* last;
        int32_t hint;
    };
    // A sound started by a trigger, found by the object's name.
    struct AudioRecord {
        char name[256];
        DSoundBuffer buffer;
    };

    HxTriggers() = default;
    HxTriggers(const HxTriggers&) = delete;
    HxTriggers& operator=(const HxTriggers&) = delete;
    ~HxTriggers() override;

    void OnDelete(XoAggregated* object) override;

    // The events, each passed on to the parent while nothing fired and the
    // entity passes its events on; true when something fired.
    bool Select(XoEntity* entity) { return CheckTrigger(entity, "select"); }
    bool Collide(XoEntity* entity) { return CheckTrigger(entity, "collide"); }
    bool Uncollide(XoEntity* entity) { return CheckTrigger(entity, "uncollide"); }
    bool Anim(XoEntity* entity) { return CheckTrigger(entity, "anim"); }
    bool InBox(XoEntity* entity) { return CheckTrigger(entity, "inbox"); }
    bool OutBox(XoEntity* entity) { return CheckTrigger(entity, "outbox"); }
    bool InProx(XoEntity* entity) { return CheckTrigger(entity, "inprox"); }
    bool OutProx(XoEntity* entity) { return CheckTrigger(entity, "outprox"); }
    bool CheckTrigger(XoEntity* entity, const char* event);

    // Runs one command for the entity (null: typed by the user); true when
    // it was recognised and succeeded.
    bool Event(XoEntity* entity, const char* command);

    // Registers the entity's text track (true when a record was added) and
    // the aliases its "HxKFName=" and "Alias=" properties give.
    bool Add(XoEntity* entity);
    // Forgets the entity's controller records and its names.
    void Remove(XoEntity* entity);
    void AddAlias(XoEntity* entity, const char* name);
    void AddNamedKF(XoEntity* entity, const char* name) { AddAlias(entity, name); }
    // Fires "onload" on the entity and its whole sub-tree (no passing on).
    bool OnLoad(XoEntity* entity);
    // Once a frame: "anim" where a text track reached a new text.
    void UpdateTextTracks();

    int32_t GetTextTrackCount() const { return static_cast<int32_t>(tracks_.size()); }
    const TextTrackRecord& GetTextTrackNo(int32_t i) const { return tracks_[static_cast<size_t>(i)]; }
    int32_t GetAudioRecordCount() const { return static_cast<int32_t>(audio_.size()); }
    const AudioRecord& GetAudioRecordNo(int32_t i) const { return *audio_[static_cast<size_t>(i)]; }
    DTreeNameCache& GetNameCache() { return names_; }

    // ---- the routines of the commands ----------------------------------------
    bool asyncload(const char* name, int32_t duration);
    bool load(const char* names);
    bool unload(const char* names);
    bool toggleload(const char* names);
    bool startkf(XoEntity* entity, const char* names, bool named, int32_t mode);
    bool startkf_single(XoEntity* entity, int32_t mode);
    bool startkf_all(XoEntity* entity, int32_t mode);
    // State 0 hides, 1 shows, -1 toggles.
    bool showhide(XoEntity* entity, const char* names, int32_t state);
    bool ivshowhide(XoEntity* entity, const char* names, int32_t state);
    bool showhideEx(XoEntity* entity, const char* names, bool show);
    bool enabledisable(XoEntity* entity, const char* path, bool enable);
    bool playaudio(const char* object, const char* wave, uint32_t count);
    bool stopaudio(const char* object);

protected:
    // Runs the entity's texts that match the event word (an empty word
    // matches all); true when a command succeeded.
    bool _CheckTrigger(XoEntity* entity, const char* event);

private:
    struct Command;
    static const Command kCommands[];

    HxScene* GetScene() const;
    XoGroup* GetWorld() const;
    // The first group of exactly that name in the world.
    XoGroup* FindWorldGroup(const char* name) const;
    // The entities the names text names, word by word (name cache).
    template <class Visit>
    void ForEachNamed(const char* names, Visit&& visit);
    bool RunText(XoEntity* entity, std::string_view text, std::string_view event);
    void ForgetLastText(XoKeyFrameController* controller);
    XoSoundDevice* AudioDevice() const;
    bool LoadOne(std::string_view name);
    bool UnloadOne(std::string_view name);

    // The commands (Command table); -1 unhandled, else the result.
    int32_t DoAsyncLoad(XoEntity*, const char*);
    int32_t DoAniTexture(XoEntity*, const char*);
    int32_t DoBackground(XoEntity*, const char*);
    int32_t DoCamLink(XoEntity*, const char*);
    int32_t DoChangePuppet(XoEntity*, const char*);
    int32_t DoChangePuppetTexture(XoEntity*, const char*);
    int32_t DoClipNear(XoEntity*, const char*);
    int32_t DoClipFar(XoEntity*, const char*);
    int32_t DoCamFOV(XoEntity*, const char*);
    int32_t DoEnable(XoEntity*, const char*);
    int32_t DoDisable(XoEntity*, const char*);
    int32_t DoExHide(XoEntity*, const char*);
    int32_t DoExShow(XoEntity*, const char*);
    int32_t DoFrontEnd(XoEntity*, const char*);
    int32_t DoDumpScene(XoEntity*, const char*);
    int32_t DoInvisible(XoEntity*, const char*);
    int32_t DoIvInvisible(XoEntity*, const char*);
    int32_t DoIvVisible(XoEntity*, const char*);
    int32_t DoIvMsg(XoEntity*, const char*);
    int32_t DoVisible(XoEntity*, const char*);
    int32_t DoSetCamPos(XoEntity*, const char*);
    int32_t DoSetCamPosFixed(XoEntity*, const char*);
    int32_t DoSetCamRot(XoEntity*, const char*);
    int32_t DoStopAudio(XoEntity*, const char*);
    int32_t DoSpeed(XoEntity*, const char*);
    int32_t DoSetCamOffset(XoEntity*, const char*);
    int32_t DoSoloView(XoEntity*, const char*);
    int32_t DoLoad(XoEntity*, const char*);
    int32_t DoLoadPlan(XoEntity*, const char*);
    int32_t DoPlayAudio(XoEntity*, const char*);
    int32_t DoToggleLoad(XoEntity*, const char*);
    int32_t DoToggleVisible(XoEntity*, const char*);
    int32_t DoUnload(XoEntity*, const char*);
    int32_t DoUpdateText(XoEntity*, const char*);

    DTreeNameCache names_;
    std::vector<TextTrackRecord> tracks_;
    std::vector<std::unique_ptr<AudioRecord>> audio_;
};
