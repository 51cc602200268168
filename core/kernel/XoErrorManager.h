// The error log: receives every report of the logged objects, keeps the
// most recent ones in a ring of at most "MaxErrors" records and hands each
// new record to the front ends (notification 0xFE310001).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/kernel/XoManager.h"

// One log record.
struct errorstruct_t {
    // The reporting object when it is an XoAggregated; cleared when it is
    // deleted. Holds no reference.
    XoAggregated* source;
    // Class id of the reporting object, 0 without one.
    uint32_t source_id;
    // The error word.
    int32_t code;
    // At most 255 characters, without trailing blanks or control characters.
    char text[256];
};

ZEPH_CLASS_DESC(XoErrorManager)

class ZEPH_EXPORT XoErrorManager : public XoManager {
    ZEPH_DECLARE_CLASS(XoErrorManager)

    // Logs the message with the word; a logged source's translation of the
    // word is combined with it.
    virtual void ErrorCode(int32_t code, XoBasic* source, const char* message) = 0;
    // Log the message as it is with the word of their kind.
    virtual void Info(const char* message, XoBasic* source) = 0;
    virtual void Warning(const char* message, XoBasic* source) = 0;
    virtual void Error(const char* message, XoBasic* source) = 0;
    virtual int32_t GetErrorsCount() = 0;
    // 0 is the oldest record, count - 1 the newest; null outside.
    virtual const errorstruct_t* GetErrorNo(int32_t index) = 0;
    // Copies of the newest records whose kind (the word's top four bits) is
    // at least `min_kind` and at most `max_kind`, at most `limit`, oldest
    // first: safe while other threads log.
    virtual std::vector<errorstruct_t> CopyLatest(uint32_t min_kind, uint32_t max_kind, size_t limit);
};

ZEPH_CLASS_DESC(DefErrorManager)

// Threads: any thread may log; a source must stay alive while its logger's
// call runs, and the log touches a source's aggregator list only then, in
// the source's deletion and in the log's stop.
class ZEPH_EXPORT DefErrorManager : public XoErrorManager {
    ZEPH_DECLARE_CLASS(DefErrorManager)

    // Word of the translation below.
    static constexpr int32_t kMaxMessagesReached = 0x21001000;

    DefErrorManager();
    ~DefErrorManager() override;

    void ErrorCode(int32_t code, XoBasic* source, const char* message) override;
    void Info(const char* message, XoBasic* source) override;
    void Warning(const char* message, XoBasic* source) override;
    void Error(const char* message, XoBasic* source) override;
    int32_t GetErrorsCount() override;
    const errorstruct_t* GetErrorNo(int32_t index) override;
    std::vector<errorstruct_t> CopyLatest(uint32_t min_kind, uint32_t max_kind, size_t limit) override;

    zephTypes::String TranslateErrorCode(int32_t code) const override;
    // A deleted source leaves its records without source.
    void OnDelete(XoAggregated* object) override;

protected:
    bool DoStart() override;
    bool DoStop(bool force) override;
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;

private:
    void Log(int32_t code, XoBasic* source, const char* text);
    // Drops the oldest record; its link to its source is undone only with
    // `unlink` (a stop), else kept as a stale link.
    void DropOldest(bool unlink);
    // Links a source to this log for a new record (with the lock held).
    void LinkSource(XoAggregated* source);
    // Moves the records, oldest first, into storage of `capacity` places.
    void Resize(int32_t capacity);
    std::unique_ptr<errorstruct_t>& Slot(int32_t position)
    {
        return ring_[static_cast<size_t>(oldest_ + position) % ring_.size()];
    }

    int max_errors_ = 100;
    // The ring: its size is the capacity; `count_` records from `oldest_` on.
    std::vector<std::unique_ptr<errorstruct_t>> ring_;
    int32_t count_ = 0;
    int32_t oldest_ = 0;
    // Copies of records being delivered to the front ends: a deleted source
    // is cleared in them too, so that a later front end never meets it.
    std::vector<errorstruct_t*> in_flight_;
    // Sources of dropped records whose mutual link is still in place, once
    // per record. A dropped record may come from another thread than its
    // source's, so its link waits for the source's next record or deletion.
    std::vector<XoAggregated*> stale_links_;
    std::recursive_mutex lock_;
};
