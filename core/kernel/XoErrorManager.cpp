#include "core/kernel/XoErrorManager.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/ZephFrontEnds.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoErrorManager, XoManager, "Error log manager", "zeph Managers")
ZEPH_IMPLEMENT_CLASS(DefErrorManager, XoErrorManager, "Error log manager", "zeph DefMgr")

namespace {

constexpr int32_t kGrowStep = 16;
constexpr int kMinErrors = 10;
constexpr size_t kMaxText = 255;

// The translation with the message in place of every "%s" (the message
// itself is not searched again).
std::string FillPlaceholders(const char* translation, const char* message)
{
    std::string out;
    for (const char* p = translation; *p;) {
        if (p[0] == '%' && p[1] == 's') {
            out += message;
            p += 2;
        } else {
            out += *p++;
        }
    }
    return out;
}

} // namespace

DefErrorManager::DefErrorManager() = default;

// The records go with the ring. Their sources were unlinked by the stop, or
// (for a manager never started) left its list when told of its deletion.
DefErrorManager::~DefErrorManager() = default;

zephTypes::String DefErrorManager::TranslateErrorCode(int32_t code) const
{
    if (code == kMaxMessagesReached)
        return "Maximum number of messages reached";
    return {};
}

void DefErrorManager::ErrorCode(int32_t code, XoBasic* source, const char* message)
{
    std::string text;
    XoLogged* logged = zeph_cast<XoLogged>(source);
    const zephTypes::String translation = logged ? logged->TranslateErrorCode(code) : zephTypes::String();
    if (translation.IsEmpty()) {
        text = message ? message : "";
    } else if (std::strstr(translation.c_str(), "%s")) {
        text = FillPlaceholders(translation.c_str(), message ? message : "");
    } else if (!message || !*message) {
        text = translation.c_str();
    } else {
        text = std::string(translation.c_str()) + ": " + message;
    }
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    Log(code, source, text.c_str());
}

void DefErrorManager::Info(const char* message, XoBasic* source) { Log(ZEPH_INFO_WORD, source, message); }
void DefErrorManager::Warning(const char* message, XoBasic* source) { Log(ZEPH_WARNING_WORD, source, message); }
void DefErrorManager::Error(const char* message, XoBasic* source) { Log(ZEPH_ERROR_WORD, source, message); }

namespace {

// The newest matching records of `count` ones read through `record`.
template <typename Record>
std::vector<errorstruct_t> Latest(int32_t count, Record record, uint32_t min_kind, uint32_t max_kind, size_t limit)
{
    std::vector<errorstruct_t> found;
    for (int32_t i = count - 1; i >= 0 && found.size() < limit; --i) {
        const errorstruct_t* r = record(i);
        const uint32_t kind = r ? static_cast<uint32_t>(r->code) >> 28 : 0;
        if (r && kind >= min_kind && kind <= max_kind)
            found.push_back(*r);
    }
    return {found.rbegin(), found.rend()};
}

} // namespace

std::vector<errorstruct_t> XoErrorManager::CopyLatest(uint32_t min_kind, uint32_t max_kind, size_t limit)
{
    return Latest(GetErrorsCount(), [this](int32_t i) { return GetErrorNo(i); }, min_kind, max_kind, limit);
}

std::vector<errorstruct_t> DefErrorManager::CopyLatest(uint32_t min_kind, uint32_t max_kind, size_t limit)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return Latest(count_, [this](int32_t i) { return Slot(i).get(); }, min_kind, max_kind, limit);
}

int32_t DefErrorManager::GetErrorsCount() { return count_; }

const errorstruct_t* DefErrorManager::GetErrorNo(int32_t index)
{
    if (index < 0 || index >= count_)
        return nullptr;
    return Slot(index).get();
}

void DefErrorManager::DropOldest(bool unlink)
{
    std::unique_ptr<errorstruct_t> record = std::move(ring_[static_cast<size_t>(oldest_)]);
    --count_;
    if (++oldest_ >= static_cast<int32_t>(ring_.size()) || count_ == 0)
        oldest_ = 0;
    if (!record || !record->source)
        return;
    // The source may belong to another thread, which may be deleting it
    // right now: its aggregator list is left alone here. The link is undone
    // when the source logs again (its logger holds it then), or it goes with
    // the source.
    if (unlink)
        BreakRef(record->source);
    else
        stale_links_.push_back(record->source);
}

void DefErrorManager::LinkSource(XoAggregated* source)
{
    // A stale link of this source carries over to the new record; any
    // further stale ones are undone now that the caller holds the source.
    bool linked = false;
    for (size_t i = stale_links_.size(); i-- > 0;) {
        if (stale_links_[i] != source)
            continue;
        stale_links_.erase(stale_links_.begin() + static_cast<std::ptrdiff_t>(i));
        if (linked)
            BreakRef(source);
        linked = true;
    }
    if (!linked)
        MakeRef(source);
}

void DefErrorManager::Resize(int32_t capacity)
{
    std::vector<std::unique_ptr<errorstruct_t>> fresh(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < count_; ++i)
        fresh[static_cast<size_t>(i)] = std::move(Slot(i));
    ring_ = std::move(fresh);
    oldest_ = 0;
}

void DefErrorManager::Log(int32_t code, XoBasic* source, const char* message)
{
    auto record = std::make_unique<errorstruct_t>();
    record->source = nullptr;
    record->source_id = source && source->GetCD() ? source->GetCD()->GetID() : 0;
    record->code = code;
    if (!message || !*message) {
        std::strcpy(record->text, "Unknown error");
    } else {
        size_t n = strnlen(message, kMaxText);
        while (n > 0 && static_cast<unsigned char>(message[n - 1]) >= 1 &&
               static_cast<unsigned char>(message[n - 1]) <= 32)
            --n;
        std::memcpy(record->text, message, n);
        record->text[n] = 0;
    }

    // The front ends get a copy made under the lock and are told after it
    // is released: a front end may log back, and a notification from
    // another thread holds the front-end list's lock while it waits for
    // this one, so holding both here could deadlock.
    errorstruct_t notice;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        while (count_ > 0 && count_ >= max_errors_)
            DropOldest(false);
        if (XoAggregated* aggregated = zeph_cast<XoAggregated>(source)) {
            LinkSource(aggregated);
            record->source = aggregated;
        }
        if (count_ == static_cast<int32_t>(ring_.size()))
            Resize(count_ + kGrowStep);
        notice = *record;
        Slot(count_) = std::move(record);
        ++count_;
        in_flight_.push_back(&notice);
    }
    struct Delivered {
        DefErrorManager* log;
        errorstruct_t* notice;
        ~Delivered()
        {
            std::lock_guard<std::recursive_mutex> guard(log->lock_);
            std::erase(log->in_flight_, notice);
        }
    } delivered{this, &notice};
    zeph_Notify(this, ZEPH_NOTIFY_ERROR_MESSAGE, &notice);
}

void DefErrorManager::OnDelete(XoAggregated* object)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (int32_t i = 0; i < count_; ++i)
        if (Slot(i)->source == object)
            Slot(i)->source = nullptr;
    for (errorstruct_t* notice : in_flight_)
        if (notice->source == object)
            notice->source = nullptr;
    std::erase(stale_links_, object);
    XoManager::OnDelete(object);
}

bool DefErrorManager::DoStart()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (max_errors_ > static_cast<int32_t>(ring_.size()))
        Resize(max_errors_);
    return NoError();
}

bool DefErrorManager::DoStop(bool)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The log lets go of every source it knows, stale links included.
    while (count_ > 0)
        DropOldest(true);
    for (XoAggregated* source : std::exchange(stale_links_, {}))
        BreakRef(source);
    ring_.clear();
    ring_.shrink_to_fit();
    count_ = 0;
    oldest_ = 0;
    return NoError();
}

void DefErrorManager::DoAddProperties()
{
    XoErrorManager::DoAddProperties();
    AddPropertyReg("MaxErrors")->_Set(max_errors_);
}

void DefErrorManager::OnPropertyChanged(DProperty* property)
{
    if (property && property->GetPointer() == &max_errors_ && max_errors_ < kMinErrors)
        max_errors_ = kMinErrors;
    XoErrorManager::OnPropertyChanged(property);
}
