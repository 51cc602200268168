/*
 * Gives an object a name and carries it, together with its registration state, through streams.
 * Writing lets the property level go first and then adds one chunk; reading takes the name and the
 * byte back in the same order and registers or unregisters the object to match.
 */
#include "core/object/XoNamed.h"

#include <cstring>

#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_CLASS(XoNamed, XoInterface, "Messaging", "zeph")

const char* XoNamed::GetName(const XoNamed* object)
{
    if (!object)
        return "NULL";
    if (object->name_.get())
        return object->name_.get();
    // One shared buffer, as callers expect of an unnamed object's name.
    static thread_local zephTypes::String description;
    // The next call for an unnamed object on this thread overwrites the text, so a caller that
    // needs two such names must copy the first.
    description = object->GetCD()->GetDesc();
    return description.c_str();
}

uint32_t XoNamed::GetSizeEstimate() const
{
    return XoInterface::GetSizeEstimate() + static_cast<uint32_t>(name_.Length()) + 1u;
}

bool XoNamed::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoInterface::WriteToStream(stream, flags))
        return false;
    if (!(flags & ZEPH_WRITE_OWN_DATA))
        return true;
    if (!stream->StartChunk(_ID, "Named Info"))
        return false;
    stream->WriteString(name_.get());
    const bool carry = IsRegistered() && !(flags & ZEPH_WRITE_NO_REGISTRATION);
    stream->WriteByte(carry ? 1 : 0);
    return stream->EndChunk();
}

bool XoNamed::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoInterface::ProcessChunk(stream, chunk_id);
    name_ = stream->ReadString();
    const int32_t registered = stream->ReadByte();
    const bool carry = !(stream->GetLevelOfDetail() & ZEPH_WRITE_NO_REGISTRATION);
    Invalidate();
    if (registered > 0 && carry) {
        if (!IsRegistered())
            SetRegisteredFlag(DoRegisterWithService());
    } else if (IsRegistered()) {
        // When the service held the last reference, the object is gone
        // after this: nothing may touch it any more.
        AddRef();
        // The flag stays set when the service refuses to let go.
        SetRegisteredFlag(!DoUnregisterWithService());
        RemoveRef();
    }
    return true;
}
