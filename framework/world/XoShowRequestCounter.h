// XoShowRequestCounter: extra data on an entity that trigger texts show
// with "exshow". Every entity that asked for it to be shown is a requester;
// the entity stays visible while one request is left. A requester's
// "exhide", or its deletion, withdraws its request, and when the last one
// goes the entity is hidden.
#pragma once

#include <cstdint>

#include "core/object/XoExtraData.h"
#include "core/types/Array.h"
#include "framework/HxExport.h"

class XoEntity;

ZEPH_CLASS_DESC(XoShowRequestCounter)

class HXCORE_EXPORT XoShowRequestCounter : public XoExtraData {
    ZEPH_DECLARE_CLASS(XoShowRequestCounter)

    explicit XoShowRequestCounter(XoEntity* entity = nullptr) : entity_(entity) {}
    XoShowRequestCounter(const XoShowRequestCounter&) = delete;
    XoShowRequestCounter& operator=(const XoShowRequestCounter&) = delete;
    ~XoShowRequestCounter() override;

    // A deleted requester withdraws its request.
    void OnDelete(XoAggregated* object) override;

    // True when the request is new (a null requester, typed by the user,
    // counts as one requester).
    bool AddRequest(XoEntity* requester);
    // Withdraws the request; the entity is hidden when none is left.
    void Withdraw(XoEntity* requester);
    int32_t GetRequestCount() const { return requesters_.Count(); }
    XoEntity* GetEntity() const { return entity_; }

private:
    XoEntity* entity_;
    zephTypes::ArrayPtr<XoEntity> requesters_{16};
};
