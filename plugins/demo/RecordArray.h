// The growable record array of the demo camera: animated-texture lists,
// on-screen buttons and the text arrays inside them. The capacity grows by
// 16 records, or doubles once it exceeds 64 such steps. Records are held
// one by one, so growing never moves a record: what a record refers to (a
// face in the view, a pick zone, a weak pointer) stays where it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/demo/ArgScan.h"

namespace hxdemo {

template <class Record>
class RecordArray {
public:
    static constexpr int32_t kGrowStep = 16;

    RecordArray() = default;
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;

    int32_t Count() const { return static_cast<int32_t>(records_.size()); }
    int32_t Capacity() const { return capacity_; }
    bool Empty() const { return records_.empty(); }
    Record& operator[](int32_t index) { return *records_[static_cast<size_t>(index)]; }
    const Record& operator[](int32_t index) const { return *records_[static_cast<size_t>(index)]; }

    // A new default record after the last.
    template <class... Args>
    Record& Append(Args&&... args)
    {
        Grow();
        records_.push_back(std::make_unique<Record>(std::forward<Args>(args)...));
        return *records_.back();
    }
    void Clear() { records_.clear(); }

    // The index of the first record whose name is the text (case matters),
    // or -1.
    int32_t Find(std::string_view name) const
    {
        for (size_t i = 0; i < records_.size(); ++i)
            if (records_[i]->name == name)
                return static_cast<int32_t>(i);
        return -1;
    }

private:
    void Grow()
    {
        if (capacity_ > Count())
            return;
        capacity_ += capacity_ > 64 * kGrowStep ? capacity_ : kGrowStep;
        records_.reserve(static_cast<size_t>(capacity_));
    }

    std::vector<std::unique_ptr<Record>> records_;
    int32_t capacity_ = 0;
};

// A text array of the records (frames, functions): texts of at most 255
// characters, grown as the record arrays grow.
class TextArray {
public:
    int32_t Count() const { return texts_.Count(); }
    int32_t Capacity() const { return texts_.Capacity(); }
    const std::string& operator[](int32_t index) const { return texts_[index].name; }
    void Append(std::string_view text) { texts_.Append().name = Cut255(text); }
    void Set(int32_t index, std::string_view text) { texts_[index].name = Cut255(text); }

private:
    struct Text {
        std::string name;
    };
    RecordArray<Text> texts_;
};

} // namespace hxdemo
