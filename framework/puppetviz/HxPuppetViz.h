// HxPuppetViz: the other session members' avatars that this user may see on
// the overview maps. A member is shown unless its privacy right for
// "PUPPETVIZ" or this user's filter for it is -1 (DENY or BLOCK); the list
// follows members joining, leaving and changing rights, and every change
// of it sends "PUPPETVIZ CHANGED" to the front ends. Without a privacy
// handler every new avatar is shown and privacy changes are ignored.
// The maps find the handler among the user's handlers and draw its avatars
// in list order. It never consumes an event.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/HxExport.h"
#include "framework/user/HxUserInputHandler.h"

class HxPuppet;

ZEPH_CLASS_DESC(HxPuppetViz)

class HXCORE_EXPORT HxPuppetViz : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(HxPuppetViz)

    // The right name that decides.
    static constexpr const char* kRight = "PUPPETVIZ";

    HxPuppetViz() { visible_.reserve(16); }
    HxPuppetViz(const HxPuppetViz&) = delete;
    HxPuppetViz& operator=(const HxPuppetViz&) = delete;
    // Lets go of every listed avatar.
    ~HxPuppetViz() override;

    // A listed avatar that is deleted leaves the list without a notice.
    void OnDelete(XoAggregated* object) override;
    bool OnInput(int32_t id, const void* data) override;

    int32_t GetCount() const { return static_cast<int32_t>(visible_.size()); }
    HxPuppet* GetPuppetNo(int32_t index) const;
    const std::vector<HxPuppet*>& GetPuppets() const { return visible_; }

private:
    void Append(HxPuppet* avatar);
    // The entry leaves; the last one takes its place.
    void RemoveAt(size_t index);
    void OnPrivacyChanged();

    std::vector<HxPuppet*> visible_;
};
