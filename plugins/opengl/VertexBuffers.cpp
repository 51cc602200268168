/*
 * Copies vertex data into OpenGL buffer objects and records where each component lies. FindOrMake
 * picks the slot and returns an up-to-date entry at once; otherwise Build makes a new buffer, and
 * if that fails the entry points at the vertex data's own memory instead. Client draws share the
 * single client_ entry, which is outside the slots and not counted in memory_. MakeRef ties a slot
 * to its vertex data until Drop, which OnDelete reaches through Remove.
 */
#include "plugins/opengl/VertexBuffers.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "core/render/XoVertexData.h"
#include "plugins/opengl/GLCaps.h"
#include "plugins/opengl/GLLog.h"
#include "plugins/opengl/RT_GL.h"

RTGL_IMPLEMENT_CLASS(ngl_VertexBufferObjects, ngl_GeneralCache, "OpenGL vertex buffer cache", false)

namespace {

void DrainErrors()
{
    // The cap ends the loop even when glGetError keeps reporting an error, as it may without a
    // current context.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

DrawSnapshot DrawSnapshot::Of(const XoVertexData* data)
{
    DrawSnapshot s;
    s.indices = data->GetIndices();
    s.indexCount = data->GetIndexCount();
    s.vertexCount = data->GetVertexCount();
    s.geomType = data->GetGeomType();
    s.version = data->GetVersionID();
    s.changed = data->GetChanges() != 0;
    return s;
}

ngl_VertexBufferObjects::ngl_VertexBufferObjects(const rtgl::GLCaps& caps, const rtgl::GLLog& log)
    : caps_(caps), log_(log)
{
}

ngl_VertexBufferObjects::~ngl_VertexBufferObjects() { RemoveAll(); }

int32_t ngl_VertexBufferObjects::GetEntryCount() const
{
    return static_cast<int32_t>(std::count_if(entries_.begin(), entries_.end(), [](auto& e) { return e.present; }));
}

// With no buffer the offsets hold plain memory addresses; Build later replaces them by distances
// from the buffer's start.
void ngl_VertexBufferObjects::PointAtClient(NGLVERTEXBUFFER& e, XoVertexData* data)
{
    e.data = data;
    e.buffer = 0;
    e.indices = data->GetIndices();
    int32_t size = 0;
    for (int comp = 0; comp < XoVertexData::kComponentCount; ++comp) {
        e.offsets[comp] = reinterpret_cast<uintptr_t>(data->_GetPtr(comp));
        e.sizes[comp] = data->_GetSize(comp);
        size += static_cast<int32_t>(e.sizes[comp]);
    }
    e.size = size;
}

NGLVERTEXBUFFER* ngl_VertexBufferObjects::FindOrMake(XoVertexData* data, bool client, int32_t id,
                                                     const DrawSnapshot* seen)
{
    if (!data)
        return nullptr;
    // Each such lookup rewrites the one client_ entry, so the returned pointer describes only the
    // latest data passed.
    if (client || !caps_.Has(rtgl::GLCaps::kBufferObjects)) {
        PointAtClient(client_, data);
        client_.remade = true;
        return &client_;
    }
    const int32_t slot = id >= 0 ? id : data->GetID();
    if (slot < 0)
        return nullptr;
    if (slot >= static_cast<int32_t>(entries_.size()))
        entries_.resize(static_cast<size_t>(slot) + 1);
    NGLVERTEXBUFFER* e = &entries_[static_cast<size_t>(slot)];
    // With an id given too, this path compares the data's address but does not read the vertex
    // data itself.
    if (seen && e->present && e->data == data && !seen->changed && e->version == seen->version) {
        e->indices = seen->indices;
        e->remade = false;
        return e;
    }
    if (e->present && e->data != data)
        Drop(slot);
    if (e->present) {
        // Indices stay in the vertex data's memory, which may have moved.
        e->indices = data->GetIndices();
        if (data->GetChanges() == 0 && e->version == data->GetVersionID()) {
            e->remade = false;
            return e;
        }
        // Build overwrites the size, so the old amount comes off first and the new one is added
        // afterwards.
        memory_ -= e->size;
    } else {
        *e = NGLVERTEXBUFFER{};
        e->present = true;
        e->data = data;
        MakeRef(data);
    }
    // Errors left by others are not this build's.
    DrainErrors();
    e->remade = true;
    if (Build(*e, data)) {
        if (data->GetChanges() != 0)
            data->SetChanges();
        // Read after SetChanges, so that the stored version is the one later lookups compare.
        e->version = data->GetVersionID();
    } else {
        // Rebuilt at the next lookup.
        e->version = 0;
    }
    memory_ += e->size;
    return e;
}

bool ngl_VertexBufferObjects::Build(NGLVERTEXBUFFER& e, XoVertexData* data)
{
    if (e.buffer) {
        GLuint old = e.buffer;
        glDeleteBuffersARB(1, &old);
        e.buffer = 0;
    }
    PointAtClient(e, data);
    // Nothing to store counts as success: the version is recorded, and no rebuild follows until
    // the data changes.
    if (e.size <= 0)
        return true;

    GLuint buffer = 0;
    glGenBuffersARB(1, &buffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    // Only reserves the storage; the components are copied in through the mapping. e.size counts
    // component 0 too, which is not copied, so the others fit.
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, e.size, nullptr, GL_STATIC_DRAW_ARB);
    auto* mapped = static_cast<uint8_t*>(glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    // A one-shot switch into the failure path. The buffer is unmapped first, and the flag is
    // cleared either way.
    if (fail_next_map_ && mapped) {
        glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
        mapped = nullptr;
    }
    fail_next_map_ = false;
    bool ok = mapped != nullptr && glIsBufferARB(buffer);
    if (ok) {
        uintptr_t offset = 0;
        uintptr_t offsets[XoVertexData::kComponentCount] = {};
        for (int comp = 1; comp < XoVertexData::kComponentCount; ++comp) {
            const uint32_t bytes = e.sizes[comp];
            const void* source = data->_GetPtr(comp);
            if (!bytes || !source)
                continue;
            // Components are packed without gaps: sizes of 1200, 0 and 400 bytes for components 1
            // to 3 give offsets 0, 0 and 1200.
            std::memcpy(mapped + offset, source, bytes);
            offsets[comp] = offset;
            offset += bytes;
        }
        // The driver may lose the contents while mapped.
        ok = glUnmapBufferARB(GL_ARRAY_BUFFER_ARB) == GL_TRUE;
        // Until the unmap succeeds the entry keeps its client addresses, hence the local array.
        if (ok) {
            for (int comp = 1; comp < XoVertexData::kComponentCount; ++comp)
                e.offsets[comp] = offsets[comp];
            e.offsets[0] = 0;
        }
    }
    // While a buffer is bound, GL reads vertex pointers as offsets into it, which would break
    // draws from client memory.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    if (!ok) {
        glDeleteBuffersARB(1, &buffer);
        PointAtClient(e, data);
        DrainErrors();
        return false;
    }
    e.buffer = buffer;
    DrainErrors();
    return true;
}

void ngl_VertexBufferObjects::Drop(int32_t slot)
{
    NGLVERTEXBUFFER& e = entries_[static_cast<size_t>(slot)];
    if (!e.present)
        return;
    memory_ -= e.size;
    BreakRef(e.data);
    if (e.buffer && MakeCurrent()) {
        GLuint buffer = e.buffer;
        glDeleteBuffersARB(1, &buffer);
    }
    // The slot is reset in place, so FindOrMake can go on using its pointer to it after Drop.
    e = NGLVERTEXBUFFER{};
}

void ngl_VertexBufferObjects::Remove(XoVertexData* data)
{
    if (!data)
        return;
    const int32_t slot = data->GetID();
    if (slot >= 0 && slot < static_cast<int32_t>(entries_.size()) && entries_[static_cast<size_t>(slot)].present &&
        entries_[static_cast<size_t>(slot)].data == data)
        Drop(slot);
}

void ngl_VertexBufferObjects::RemoveAll()
{
    for (size_t i = 0; i < entries_.size(); ++i)
        Drop(static_cast<int32_t>(i));
    entries_.clear();
    memory_ = 0;
}

void ngl_VertexBufferObjects::OnDelete(XoAggregated* object)
{
    if (auto* data = zeph_cast<XoVertexData>(object))
        Remove(data);
    XoAggregated::OnDelete(object);
}
