// HxProjectPuppet: the avatar the project application gives its user, a
// model avatar that picks. A left click selects the entity under the mouse,
// the space bar the one in the middle of the view: "pick.wav" plays, the
// scene's triggers hear the selection ("select" triggers), and during a
// session the other members are told ("SELECT ON <name>"). Picking the
// selected entity again unselects it; picking another member's avatar pings
// that member instead; picking nothing plays "wrong.wav" and clears the
// selection. It never takes the event: the other handlers still see it.
//
// At most one entity is selected. The selected entity and the avatar are
// linked both ways, so that a deleted entity leaves the selection. 3D
// thread only.
#pragma once

#include <cstdint>

#include "core/sound/DSoundBuffer.h"
#include "core/types/Array.h"
#include "core/types/String.h"
#include "framework/avatar/HxModelPuppet.h"
#include "plugins/project/HxProject.h"

class XoEntity;

ZEPH_CLASS_DESC(HxProjectPuppet)

class HXPROJECT_EXPORT HxProjectPuppet : public HxModelPuppet {
    ZEPH_DECLARE_CLASS(HxProjectPuppet)

    // The root group is named "ProjectPuppet".
    HxProjectPuppet();
    HxProjectPuppet(const HxProjectPuppet&) = delete;
    HxProjectPuppet& operator=(const HxProjectPuppet&) = delete;
    // The selection's links go without a word to the session.
    ~HxProjectPuppet() override;

    // A selected entity that goes leaves the selection.
    void OnDelete(XoAggregated* object) override;
    // The model avatar first; then the left button and the space bar pick.
    // False unless the model avatar took the event.
    bool OnInput(int32_t id, const void* data) override;

    // Tells the scene's triggers; an entity selected already is unselected
    // (the answer is that of Unselect); otherwise it replaces the selection.
    bool Select(XoEntity* entity);
    // False when the entity is not selected.
    bool Unselect(XoEntity* entity);
    bool IsSelected(XoEntity* entity) const;
    int32_t GetSelectedCount() const { return selection_.Count(); }
    XoEntity* GetSelectedNo(int32_t index) const { return selection_.GetNo(index); }

    // A short sound through the audio device of the user's spectator; a
    // wave that cannot be loaded stops the avatar's sound instead.
    void PlaySound(const char* file);
    const DSoundBuffer& GetSound() const { return sound_; }

private:
    void UnselectAll();
    // "SELECT ON " or "SELECT OFF " and the entity's name to every other
    // member, while logged on to a session.
    void TellSession(const char* word, XoEntity* entity);

    zephTypes::ArrayPtr<XoEntity> selection_{16};
    zephTypes::String pick_sound_{"pick.wav"};
    zephTypes::String miss_sound_{"wrong.wav"};
    DSoundBuffer sound_;
};
