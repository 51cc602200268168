/*
 * Gives an object named properties, either declared by its class or custom ones made at run time,
 * plus a chain of extra data. Declaration is lazy: `state_` is 0 before it, 1 while
 * DoAddProperties runs and 2 afterwards. Streams and copies may set values earlier; these wait as
 * custom records and are handed over once the class declares the name. Changed values are reported
 * through OnPropertyChanged, and persistent ones are read from and written to DSmartRegistry.
 */
#include "core/object/XoInterface.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/object/SmartRegistry.h"
#include "core/object/XoExtraData.h"
#include "core/stream/XoStream.h"
#include "platform/DebugOutput.h"

ZEPH_IMPLEMENT_CLASS(XoInterface, XoAggregated, "Property interface", "zeph")

namespace {

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

} // namespace

XoInterface::XoInterface() : props_(16) {}

// The list holds plain pointers, so the records are deleted by hand before it is emptied.
XoInterface::~XoInterface()
{
    for (DProperty* p : props_)
        delete p;
    props_.RemoveAll();
    extra_ = nullptr;
}

zephTypes::String XoInterface::GetConfigName() const { return {}; }

const char* XoInterface::GetPropertyDescription(const DProperty* property) const
{
    return (property && property->GetType() == PT_CUSTOM) ? "CUSTOM" : nullptr;
}

// Overrides must call this before adding properties: AddProperty and CreateProperties both check
// for state 1.
void XoInterface::DoAddProperties() { state_ = 1; }

void XoInterface::OnPropertyChanged(DProperty* property)
{
    // Clearing the mark keeps ApplyChanges from reporting the same change again.
    if (property)
        property->SetChanged(false);
}

// Declares the properties once and returns the number of records, custom ones included. A call
// made while `state_` is 1 or 2 just returns the count.
int32_t XoInterface::CreateProperties()
{
    if (state_ == 0) {
        std::vector<Rebinding> rebinding;
        // Points to a local list, so it is valid only while DoAddProperties runs; AddProperty
        // queues a value only when it is set.
        rebinding_ = &rebinding;
        DoAddProperties();
        rebinding_ = nullptr;
        if (state_ != 1) {
            std::string msg = std::string("Error in ") + GetCD()->GetName().c_str() + "::DoAddProperties()";
            zeph::platform::DebugOutput(msg.c_str());
            zeph::platform::DebugOutput("\n");
        }
        // Set even after an error, so the class is not asked again until RemoveProperties puts the
        // state back to 0.
        state_ = 2;
        FinishRebinding(rebinding);
    }
    return props_.Count();
}

// Custom records go too, and pointers to any record become invalid. The next CreateProperties
// declares the class's properties anew.
void XoInterface::RemoveProperties()
{
    for (DProperty* p : props_)
        delete p;
    props_.RemoveAll();
    state_ = 0;
}

// Returns the record for the caller to bind. A name that exists, in any letter case, gives its
// existing record instead of a second one. A call outside DoAddProperties is reported but still
// carried out.
DProperty* XoInterface::AddProperty(const char* name, ClassDesc* cd)
{
    if (state_ != 1) {
        zeph::platform::DebugOutput("AddProperty should only be called from within DoAddProperties");
        zeph::platform::DebugOutput("\n");
    }
    zephTypes::String trimmed(name);
    trimmed.Trim();
    if (DProperty* existing = _GetPropertyByName(trimmed)) {
        if (existing->GetType() == PT_CUSTOM && rebinding_)
            Rebind(existing, trimmed, cd);
        return existing;
    }
    auto* p = new DProperty;
    p->SetName(trimmed);
    p->owner_ = this;
    p->classid_ = cd ? cd->GetID() : 0;
    props_.Add(p);
    return p;
}

void XoInterface::Rebind(DProperty* record, const char* name, ClassDesc* cd)
{
    // A value set (by a stream or a copy) before the class declared the
    // name; the record keeps its place and whether it travels in streams.
    const char* raw = record->_Name();
    const char* eq = raw ? std::strchr(raw, '=') : nullptr;
    // A custom record keeps its value in the raw name, as in "Size=3". The "3" must be taken out
    // before StoreName replaces that text.
    rebinding_->push_back(Rebinding{record, eq ? eq + 1 : ""});
    const uint32_t streamed = record->Flags() & DProperty::PF_STREAMED;
    record->StoreName(name);
    record->flags_ = DProperty::PF_FRESH | streamed;
    record->type_ = PT_NULL;
    record->data_ = nullptr;
    record->size_ = 0;
    record->owner_ = this;
    record->classid_ = cd ? cd->GetID() : 0;
}

// Runs after DoAddProperties because AddProperty returns a record that is not bound yet; only now
// are its type and flags known. Values for names that turned out read-only are dropped by
// SetDeclared.
void XoInterface::FinishRebinding(std::vector<Rebinding>& list)
{
    for (Rebinding& r : list) {
        DProperty* p = r.record;
        if (p->GetType() == PT_NULL || p->GetType() == PT_CUSTOM) {
            // The class did not bind it after all: it stays custom.
            p->SetSimple(p->GetName().c_str(), r.value.c_str());
            continue;
        }
        SetDeclared(p, r.value.c_str());
    }
}

DProperty* XoInterface::AddPropertyRO(const char* name, ClassDesc* cd)
{
    DProperty* p = AddProperty(name, cd);
    p->SetFlag(DProperty::PF_READONLY, true);
    // A read-only property starts without a pending change, so ApplyChanges does not report it.
    p->SetChanged(false);
    return p;
}

DProperty* XoInterface::AddPropertyReg(const char* name, ClassDesc* cd)
{
    DProperty* p = AddProperty(name, cd);
    p->SetPersistent(true);
    return p;
}

// Looks only at the records that exist, ignoring case, and never triggers the declaration.
DProperty* XoInterface::_GetPropertyByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (DProperty* p : props_)
        if (SameName(p->GetName().c_str(), name))
            return p;
    return nullptr;
}

DProperty* XoInterface::GetPropertyByName(const char* name)
{
    if (!name || !*name)
        return nullptr;
    DProperty* p = _GetPropertyByName(name);
    // The declaration runs only when the name is missing, so a custom record set earlier is
    // returned as it stands.
    if (!p && state_ == 0 && CreateProperties() > 0)
        p = _GetPropertyByName(name);
    return p;
}

// Compares the raw name, which for a custom record includes the value: "size=" finds "Size=3". An
// empty prefix gives the first record, even one without a name.
DProperty* XoInterface::FindPropertyPrefix(const char* prefix) const
{
    if (!prefix)
        return nullptr;
    const size_t n = std::strlen(prefix);
    for (DProperty* p : props_) {
        const char* raw = p->_Name();
        if (raw && strncasecmp(raw, prefix, n) == 0)
            return p;
        if (!raw && n == 0)
            return p;
    }
    return nullptr;
}

DProperty* XoInterface::GetPropertyByPtr(const void* member)
{
    // Members are bound during the declaration, so it has to run before the search.
    if (CreateProperties() == 0)
        return nullptr;
    for (DProperty* p : props_)
        if (p->GetPointer() == member)
            return p;
    return nullptr;
}

DProperty* XoInterface::NewCustom(const char* name, const char* value)
{
    auto* p = new DProperty;
    p->SetSimple(name, value);
    // Marked as streamed so that WriteToStream includes it.
    p->SetStreamed(true);
    p->owner_ = this;
    props_.Add(p);
    return p;
}

// Sets an existing record from text. True means that the value was accepted, even if nothing
// changed; OnPropertyChanged runs only for a real change.
bool XoInterface::SetDeclared(DProperty* p, const char* value)
{
    if (p->IsReadOnly())
        return false;
    p->FromString(value);
    if (p->HasChanged())
        OnPropertyChanged(p);
    return true;
}

bool XoInterface::SetProperty(const char* name, const char* value)
{
    if (!name || !*name)
        return false;
    // Without a value, the name may hold both parts, split at the first '='. "Size=3" sets Size to
    // "3", "A=b=c" sets A to "b=c", "Size" sets an empty value and "=3" is refused. A split-off
    // name is cut to 255 characters.
    if (!value) {
        const char* eq = std::strchr(name, '=');
        if (!eq)
            return SetProperty(name, "");
        if (eq == name)
            return false;
        std::string left(name, static_cast<size_t>(eq - name));
        if (left.size() > 255)
            left.resize(255);
        return SetProperty(left.c_str(), eq + 1);
    }
    // Declare first, or a name that the class knows would be added as a custom property.
    if (!_GetPropertyByName(name))
        CreateProperties();
    return _SetProperty(name, value);
}

bool XoInterface::_SetProperty(const char* name, const char* value)
{
    DProperty* p = _GetPropertyByName(name);
    if (p && p->GetType() != PT_NULL)
        return SetDeclared(p, value);
    NewCustom(name, value);
    return true;
}

bool XoInterface::SetProperty(const char* name, int32_t value)
{
    if (!name || !*name)
        return false;
    DProperty* p = _GetPropertyByName(name);
    if (!p && state_ == 0) {
        CreateProperties();
        p = _GetPropertyByName(name);
    }
    if (p && p->GetType() != PT_NULL) {
        if (p->IsReadOnly())
            return false;
        p->FromInt(value);
        if (p->HasChanged())
            OnPropertyChanged(p);
        return true;
    }
    NewCustom(name, zephTypes::String::FromInt(value));
    return true;
}

bool XoInterface::RemoveProperty(const char* name)
{
    DProperty* p = _GetPropertyByName(name);
    if (!p || p->GetType() != PT_CUSTOM)
        return false;
    // Taken out of the list before it is deleted, with the order of the others kept.
    props_.RemoveAtOrdered(props_.Find(p));
    delete p;
    return true;
}

// For a member that was changed directly: its property is invalidated and reported at once. A
// record with no type yet is returned without a report.
DProperty* XoInterface::ApplyPtr(const void* member)
{
    DProperty* p = GetPropertyByPtr(member);
    if (!p || p->GetType() == PT_NULL)
        return p;
    p->Invalidate();
    OnPropertyChanged(p);
    return p;
}

void XoInterface::ApplyChanges()
{
    // The count is read on each pass, so records added by OnPropertyChanged are visited too.
    for (int32_t i = 0; i < props_.Count(); ++i)
        if (props_[i]->HasChanged())
            OnPropertyChanged(props_[i]);
}

void XoInterface::CopyPropertiesTo(XoInterface* other, bool custom_only) const
{
    if (!other)
        return;
    for (int32_t i = 0; i < props_.Count(); ++i) {
        const DProperty* p = props_[i];
        if (custom_only && p->GetType() != PT_CUSTOM)
            continue;
        // _SetProperty does not make the target declare its properties; names it lacks become
        // custom records there until it does.
        other->_SetProperty(p->GetName(), p->ToString().c_str());
    }
}

void XoInterface::CopyPropertiesFrom(const XoInterface* other, bool custom_only)
{
    if (!other)
        return;
    for (int32_t i = 0; i < other->props_.Count(); ++i) {
        const DProperty* p = other->props_[i];
        if (!p)
            break;
        if (custom_only && p->GetType() != PT_CUSTOM)
            continue;
        _SetProperty(p->GetName(), p->ToString().c_str());
    }
}

bool XoInterface::HasCustomProperties() const
{
    for (const DProperty* p : props_)
        if (p->GetType() == PT_CUSTOM)
            return true;
    return false;
}

void XoInterface::ReadProperties()
{
    if (CreateProperties() > 0) {
        DSmartRegistry reg;
        if (reg.Open(this, GetConfigName())) {
            // A value just read equals the stored one, so it needs no writing back.
            for (DProperty* p : props_)
                if (p->IsPersistent() && !p->IsReadOnly() && reg.Read(p))
                    p->SetDirty(false);
        }
    }
    // Runs even if the registry did not open, so changes already pending are still reported.
    ApplyChanges();
}

void XoInterface::WriteProperties()
{
    if (props_.Count() == 0)
        return;
    // Changes are reported before the values are written, so adjustments made in OnPropertyChanged
    // are stored as well.
    ApplyChanges();
    DSmartRegistry reg;
    bool opened = false;
    for (DProperty* p : props_) {
        if (p->IsReadOnly() || !p->IsPersistent() || !p->IsDirty())
            continue;
        // Opened at the first property that needs writing; with nothing dirty the registry is not
        // touched. A failed write leaves its property dirty for the next call.
        if (!opened) {
            if (!reg.Open(this, GetConfigName()))
                return;
            opened = true;
        }
        if (reg.Write(p))
            p->SetDirty(false);
    }
}

uint32_t XoInterface::GetSizeEstimate() const
{
    uint32_t size = XoAggregated::GetSizeEstimate() + 4u * static_cast<uint32_t>(props_.Capacity());
    // Counts 29 bytes per record plus its raw name, so a custom "Size=3" adds 29 + 6 = 35.
    for (const DProperty* p : props_)
        size += 29u + (p->_Name() ? static_cast<uint32_t>(std::strlen(p->_Name())) : 0u);
    return size;
}

bool XoInterface::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoAggregated::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (extra_)
        stream->WriteObject(extra_.get());
    // Written even without extra data; reading the null reference then clears the chain.
    if (!stream->StartChunk(kExtraDataChunk, "Interface Extra Data"))
        return false;
    stream->WriteReference(extra_.get());
    stream->EndChunk();
    for (const DProperty* p : props_) {
        if (!(p->Flags() & DProperty::PF_STREAMED))
            continue;
        if (!stream->StartChunk(kStreamedPropertiesChunk, "Interface Streamed Properties"))
            return false;
        stream->WriteString(p->GetName());
        stream->WriteString(p->ToString().c_str());
        stream->EndChunk();
    }
    return true;
}

bool XoInterface::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id == kStreamedPropertiesChunk) {
        zephTypes::DynString name = stream->ReadString();
        zephTypes::DynString value = stream->ReadString();
        // Loading does not trigger the declaration. An undeclared name waits as a custom record,
        // which AddProperty later takes over. Name and value must be read in the order they were
        // written.
        _SetProperty(name.c_str(), value.c_str());
        return true;
    }
    if (chunk_id == kExtraDataChunk) {
        XoStreamed* ref = stream->ReadReference();
        extra_ = (ref && ref->GetCD()->IsKindOfID(XoExtraData::_ID)) ? static_cast<XoExtraData*>(ref) : nullptr;
        return true;
    }
    return XoAggregated::ProcessChunk(stream, chunk_id);
}

bool XoInterface::AddExtraData(XoExtraData* item)
{
    if (!item)
        return false;
    if (!extra_) {
        extra_ = item;
        return true;
    }
    return extra_->Append(item);
}

bool XoInterface::RemoveExtraData(XoExtraData* item)
{
    if (!extra_)
        return false;
    if (extra_.get() == item) {
        // The rest of the chain moves up. The removed item keeps its own link to it, so adding the
        // item back brings those items along.
        extra_ = item->GetNext();
        return true;
    }
    return extra_->Remove(item);
}

XoExtraData* XoInterface::FindExtraData(uint32_t id) const
{
    if (!extra_)
        return nullptr;
    // GetNext skips the item it is called on, so the first one is tested here.
    if (extra_->GetCD()->IsKindOfID(id))
        return extra_.get();
    return extra_->GetNext(id);
}

XoExtraData* XoInterface::GetExtraData() const { return extra_.get(); }
