// XoProcess: everything that takes part in the per-frame tree walk (every
// scene node and the tree processors). It adds a render state, pushed while
// the node and its subtree are drawn, and one flags word:
//   bit 0        process point (registered with the tree's processor)
//   bits 12-15   drawing pass of a node in a viewport's drawable list
//   bits 16-23   kinds (visual, audible, light, sound environment, occluder)
//   bits 24-31   masks: a set mask bit switches its kind off for the node
//                and its subtree
// Bits 1-11 mean nothing here; they are kept and stored with the word.
// Groups count their children's effective kinds, so a pass that asks for
// one kind skips every subtree without it. ProcessInfo_t is the record that
// one pass carries down the tree.
#pragma once

#include <cstdint>

#include "core/object/StrongPtr.h"
#include "core/object/XoNamed.h"
#include "core/render/DRenderContext.h"

class XoRenderState;
class XoStream;
namespace zephTypes {
class DTransform;
}

// The record one pass carries down the tree; nodes change it in place and
// restore what their parents rely on (the mask always, the parent world and
// the plane mask per child).
struct ProcessInfo_t {
    // Bits 16-23: the kinds the walk is for; bits 12-15: the drawing pass;
    // bit 0: skip process points while walking children.
    uint32_t mask = 0;
    // The next node's parent transform when it is not its real parent's
    // (null below the first node, the normal case).
    const zephTypes::DTransform* parentWorld = nullptr;
    // The engine's world time of this frame, ms.
    uint32_t worldTime = 0;
    // The accumulator onto which nodes push their render properties for
    // their subtree and from which they pop them again.
    XoRenderState* renderState = nullptr;
    RenderInfo_t renderInfo;
};

ZEPH_CLASS_DESC(XoProcess)

class ZEPH_EXPORT XoProcess : public XoNamed {
    ZEPH_DECLARE_CLASS_ID(XoProcess, 0x55FA7F04u)

    // The kinds; the same index selects an entity's bounding-volume slot.
    enum kind_t : int32_t {
        KIND_VISUAL = 0,
        KIND_AUDIBLE = 1,
        KIND_LIGHT = 2,
        KIND_SOUND_ENVIRONMENT = 3,
        KIND_OCCLUDER = 4,
        KIND_COUNT = 8,
    };

    // Flags word.
    static constexpr uint32_t PF_PROCESS_POINT = 0x1;
    static constexpr uint32_t PF_PASS_BITS = 0xF000;
    static constexpr uint32_t PF_KIND_BITS = 0x00FF0000;
    static constexpr uint32_t PF_MASK_BITS = 0xFF000000;
    // Kind bits.
    static constexpr uint32_t KB_VISUAL = 0x10000;
    static constexpr uint32_t KB_AUDIBLE = 0x20000;
    static constexpr uint32_t KB_LIGHT = 0x40000;
    static constexpr uint32_t KB_SOUND_ENVIRONMENT = 0x80000;
    static constexpr uint32_t KB_OCCLUDER = 0x100000;
    // Mask bits of the visual and audible kinds.
    static constexpr uint32_t MB_HIDDEN = 0x01000000;
    static constexpr uint32_t MB_MUTED = 0x02000000;
    // Drawing passes of the viewport's drawables.
    static constexpr uint32_t PASS_BEFORE = 0x1000;
    static constexpr uint32_t PASS_AFTER = 0x2000;
    static constexpr uint32_t PASS_AFTER2 = 0x4000;
    static constexpr uint32_t PASS_LAST = 0x8000;

    // An empty name is stored as no name.
    explicit XoProcess(const char* name = nullptr);
    // Name and the whole flags word; shares the render state; copies the
    // custom properties.
    XoProcess(const XoProcess& src);
    XoProcess& operator=(const XoProcess&) = delete;
    ~XoProcess() override;

    // The node's step in one pass.
    virtual void Process(ProcessInfo_t& pi) = 0;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    uint32_t GetFlags() const { return flags_; }
    // Only the low 16 bits of f; nobody is told but the parent's record.
    void SetFlags(uint32_t f)
    {
        flags_ |= f & 0xFFFFu;
        _Changed();
    }
    void ClearFlags(uint32_t f)
    {
        flags_ &= ~(f & 0xFFFFu);
        _Changed();
    }

    // The kinds whose mask bit is clear.
    uint32_t GetKindBits() const { return EffectiveKinds(flags_); }
    // The mask byte as kind bits.
    uint32_t GetMask() const { return (flags_ >> 8) & PF_KIND_BITS; }
    uint32_t _ProcessWhat(uint32_t kinds) const { return GetKindBits() & kinds & PF_KIND_BITS; }
    // Replace the kind byte / the mask byte; a change moves the parent
    // group's counters and tells the subscribers.
    void _SetKind(uint32_t kinds);
    void _SetMask(uint32_t word);
    void SetMask(uint32_t kinds) { _SetMask(flags_ | (kinds << 8)); }
    void ClearMask(uint32_t kinds) { _SetMask(flags_ & ~(kinds << 8)); }

    void Hide() { _SetMask(flags_ | MB_HIDDEN); }
    void Show() { _SetMask(flags_ & ~MB_HIDDEN); }
    bool IsHidden() const { return (flags_ & MB_HIDDEN) != 0; }
    void Mute() { _SetMask(flags_ | MB_MUTED); }
    void Unmute() { _SetMask(flags_ & ~MB_MUTED); }
    bool IsMuted() const { return (flags_ & MB_MUTED) != 0; }
    // Every kind off / on (also undoes Hide, Mute and SetMask).
    void Disable() { _SetMask(flags_ | PF_MASK_BITS); }
    void Enable() { _SetMask(flags_ & ~PF_MASK_BITS); }

    XoRenderState* GetRenderState() const { return render_state_.get(); }
    // Takes a reference on the new state (null removes it).
    void SetRenderState(XoRenderState* state);
    // The render state, made empty on first request.
    XoRenderState* CreateRenderState();

    static uint32_t EffectiveKinds(uint32_t word) { return word & ~(word >> 8) & PF_KIND_BITS; }

    // "Process Info".
    static constexpr uint32_t kProcessInfoChunk = _ID;

protected:
    void DoAddProperties() override;

    // Stores a whole new flags word, moving the parent group's counters when
    // the effective kinds change (no subscriber is told). A group keeps its
    // own kind bits: they are its children's.
    void _ReplaceFlagsWord(uint32_t word);
    // True when the chunk being read still holds `bytes`; otherwise the
    // chunk is reported as cut short.
    bool _ChunkHolds(XoStream* stream, int64_t bytes);
    // The flags word or the render state changed: an entity's parent group
    // takes the flags and drops what it kept of the entity's last step.
    void _Changed();

    StrongPtr<XoRenderState> render_state_;
    uint32_t flags_ = 0;

private:
    // Replaces the bits of `byte_mask` with those of `word`.
    void ChangeByte(uint32_t word, uint32_t byte_mask);
};
