// Aggregation: the list of objects interested in this one (its aggregators,
// also offered as subscribers). They are told when it is deleted, receive its
// object messages, and carry mutual links (MakeRef). The class also holds the
// object's registration with its service and forwards network broadcasts.
#pragma once

#include <cstdint>

#include "core/object/XoStreamed.h"
#include "core/types/Array.h"

class XoBrowseInfo;

ZEPH_CLASS_DESC(XoAggregated)

class ZEPH_EXPORT XoAggregated : public XoStreamed {
    ZEPH_DECLARE_CLASS(XoAggregated)

    XoAggregated() : aggregators_(4) {}
    XoAggregated(const XoAggregated&) : XoStreamed(), aggregators_(4) {}
    XoAggregated& operator=(const XoAggregated&) { return *this; }
    ~XoAggregated() override;

    void Delete() override;
    void OnDelete(XoAggregated* object) override;
    uint32_t GetSizeEstimate() const override;

    virtual XoBrowseInfo* CreateBrowseInfo(XoBrowseInfo* parent, int32_t flags);
    virtual void OnMessage(int32_t msg, void* data);
    virtual bool DoRegisterWithService();
    virtual bool DoUnregisterWithService();

    void AddAggregator(XoBasic* object) { aggregators_.Add(object); }
    void RemoveAggregator(XoBasic* object) { aggregators_.Remove(object); }
    int32_t GetAggregatorCount() const { return aggregators_.Count(); }
    XoBasic* GetAggregatorNo(int32_t i) const { return aggregators_.GetNo(i); }
    bool IsAggregator(const XoBasic* object) const { return aggregators_.Find(const_cast<XoBasic*>(object)) >= 0; }
    XoBasic* FindAggregator(ClassDesc* cd) const;

    void AddSubscriber(XoBasic* object) { AddAggregator(object); }
    void RemoveSubscriber(XoBasic* object) { RemoveAggregator(object); }
    int32_t GetSubscriberCount() const { return GetAggregatorCount(); }
    XoBasic* GetSubscriberNo(int32_t i) const { return GetAggregatorNo(i); }

    void MakeRef(XoAggregated* other);
    void BreakRef(XoAggregated* other);
    void NotifySubscribers(int32_t msg, void* data);

    void BroadcastMessage(int32_t msg, int32_t value);
    void BroadcastData(int32_t msg, const void* data, int32_t size);

    bool RegisterWithService();
    bool UnregisterWithService();
    bool IsRegistered() const { return registered_; }

protected:
    // The "Named Info" chunk of a named object restores the flag directly.
    void SetRegisteredFlag(bool registered) { registered_ = registered; }

private:
    // Tells every aggregator (OnDelete) that this object goes, emptying the list.
    void TellAggregators();
    // Removes every entry equal to `object`, keeping the others' order.
    void RemoveAllOf(const XoBasic* object);

    bool registered_ = false;
    zephTypes::ArrayPtr<XoBasic> aggregators_;
};
