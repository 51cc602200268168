/*
 * Keeps a node's flags word and render state, and keeps the parent group's kind counters in step
 * with that word. Kind and mask edits pass through ChangeByte, while a loaded word goes through
 * _ReplaceFlagsWord, which compares the effective kinds before and after storing. Both call
 * _Changed, which passes the change on for entities only. In a stream the word comes first and the
 * render state reference second, and reading relies on that order.
 */
#include "core/scene/XoProcess.h"

#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoProcess, XoNamed, "Processable", "zeph 3D")

XoProcess::XoProcess(const char* name) : XoNamed(name && *name ? name : nullptr) {}

XoProcess::XoProcess(const XoProcess& src) : XoNamed(src), render_state_(src.render_state_), flags_(src.flags_)
{
    CopyPropertiesFrom(&src, true);
}

XoProcess::~XoProcess() = default;

void XoProcess::SetRenderState(XoRenderState* state)
{
    render_state_ = state;
    _Changed();
}

XoRenderState* XoProcess::CreateRenderState()
{
    if (!render_state_) {
        render_state_ = zeph_create<XoRenderState>(&XoRenderState::_CD);
        _Changed();
    }
    return render_state_.get();
}

void XoProcess::_Changed()
{
    if (GetCD()->IsKindOfID(XoEntity::_ID))
        static_cast<XoEntity*>(this)->_Touch();
}

void XoProcess::_SetKind(uint32_t kinds) { ChangeByte(kinds, PF_KIND_BITS); }

void XoProcess::_SetMask(uint32_t word) { ChangeByte(word, PF_MASK_BITS); }

void XoProcess::ChangeByte(uint32_t word, uint32_t byte_mask)
{
    // Only the selected byte is compared, so hiding an already hidden node ends here and
    // subscribers hear nothing.
    if ((word & byte_mask) == (flags_ & byte_mask))
        return;
    XoGroup* parent = nullptr;
    if (GetCD()->IsKindOfID(XoEntity::_ID))
        parent = static_cast<XoEntity*>(this)->GetParent();
    // GetKindBits reads flags_, so the old kinds must leave the counters before the store and the
    // new ones enter after it. Hiding a purely visual node turns 0x00010000 into 0x01010000: the
    // parent loses 0x10000 and gains 0.
    if (parent)
        parent->DecreaseKindCount(GetKindBits());
    flags_ = (flags_ & ~byte_mask) | (word & byte_mask);
    _Changed();
    if (parent)
        parent->IncreaseKindCount(GetKindBits());
    NotifySubscribers(static_cast<int32_t>(XoEntity::_ID + 1), this);
}

void XoProcess::_ReplaceFlagsWord(uint32_t word)
{
    const uint32_t before = GetKindBits();
    if (GetCD()->IsKindOfID(XoGroup::_ID))
        word = (word & ~PF_KIND_BITS) | (flags_ & PF_KIND_BITS);
    flags_ = word;
    _Changed();
    const uint32_t now = GetKindBits();
    if (now == before || !GetCD()->IsKindOfID(XoEntity::_ID))
        return;
    if (XoGroup* parent = static_cast<XoEntity*>(this)->GetParent()) {
        parent->DecreaseKindCount(before);
        parent->IncreaseKindCount(now);
    }
}

bool XoProcess::_ChunkHolds(XoStream* stream, int64_t bytes)
{
    // A negative count is accepted as enough; only a count from 0 to bytes - 1 is reported.
    const int64_t left = stream->GetChunkBytesLeft();
    if (left < 0 || left >= bytes)
        return true;
    const std::string text = std::string("Chunk cut short in ") + GetCD()->GetNameText();
    zeph_Error(text.c_str(), this);
    return false;
}

void XoProcess::DoAddProperties()
{
    // The named level declares nothing: the interface's own step marks the
    // declaration as running.
    XoInterface::DoAddProperties();
    AddPropertyRO("RenderState", &XoProcess::_CD)->SetConst(&render_state_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoProcess::WriteToStream(XoStream* stream, uint32_t flags)
{
    // Writers carry on after a chunk that could not be closed: a sink that
    // cannot seek leaves its chunks unsized, and the rest still belongs in it.
    XoNamed::WriteToStream(stream, flags);
    // Flag 4 writes the state object itself, ahead of the chunk that refers to it; flag 2 selects
    // the chunk.
    if (flags & 4)
        stream->WriteObject(render_state_.get());
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kProcessInfoChunk, "Process Info"))
        return false;
    stream->WriteInt(static_cast<int32_t>(flags_));
    stream->WriteReference(render_state_.get());
    stream->EndChunk();
    return true;
}

bool XoProcess::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kProcessInfoChunk)
        return XoNamed::ProcessChunk(stream, chunk_id);
    // Both values are checked for before either is read, so a short chunk leaves the members
    // unchanged.
    if (!_ChunkHolds(stream, 8))
        return true;
    const auto word = static_cast<uint32_t>(stream->ReadInt());
    render_state_ = zeph_cast<XoRenderState>(stream->ReadReference());
    // Tells the parent's record of the new state too.
    _ReplaceFlagsWord(word);
    return true;
}
