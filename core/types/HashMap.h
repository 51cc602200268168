// Open-addressing hash map from 32-bit keys, behind the class and service
// registries, the variable list and the scene's name cache. Lookups visit as
// many slots as the longest probe run so far instead of stopping at a free
// slot, so removing a key (emptying its value) never breaks another chain.
// The value is a template parameter: registries map to 64-bit pointers here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zephTypes {

template <class V>
class HashMap {
public:
    struct Slot {
        uint32_t key;
        V value;
    };

    HashMap() = default;

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    int32_t LongestProbe() const { return longest_probe_; }
    V EmptyValue() const { return empty_; }

    uint32_t SlotKey(int32_t i) const { return slots_[i].key; }
    V SlotValue(int32_t i) const
    {
        return (i >= 0 && i < capacity_) ? slots_[i].value : empty_;
    }

    V Find(uint32_t key) const
    {
        int32_t i = Locate(key);
        return i < 0 ? empty_ : slots_[i].value;
    }

    // Inserts or replaces; returns the previous value (empty when new).
    V Insert(uint32_t key, V value)
    {
        if ((capacity_ >> kLoadShift) <= count_)
            Grow();
        int32_t found = Locate(key);
        if (found >= 0) {
            V old = slots_[found].value;
            slots_[found].value = value;
            return old;
        }
        const uint32_t home = Home(key);
        uint32_t index = home;
        while (slots_[index].value != empty_)
            index = (index + 1) & mask_;
        slots_[index].key = key;
        slots_[index].value = value;
        ++count_;
        const int32_t run = static_cast<int32_t>((index - home + 1) & mask_);
        if (run > longest_probe_)
            longest_probe_ = run;
        return empty_;
    }

    // Empties the value of the key's slot (the key stays); returns the old value.
    V Remove(uint32_t key)
    {
        int32_t i = Locate(key);
        if (i < 0)
            return empty_;
        V old = slots_[i].value;
        slots_[i].value = empty_;
        --count_;
        return old;
    }

    void RemoveAll()
    {
        slots_.clear();
        slots_.shrink_to_fit();
        count_ = capacity_ = longest_probe_ = 0;
        shift_ = 32;
        mask_ = 0;
    }

private:
    static constexpr int kLoadShift = 1;

    uint32_t Home(uint32_t key) const
    {
        return shift_ >= 32 ? 0 : (key * 0x9E3779B9u) >> shift_;
    }

    int32_t Locate(uint32_t key) const
    {
        if (capacity_ == 0)
            return -1;
        uint32_t index = Home(key);
        for (int32_t n = 0; n < longest_probe_; ++n) {
            if (slots_[index].key == key && slots_[index].value != empty_)
                return static_cast<int32_t>(index);
            index = (index + 1) & mask_;
        }
        return -1;
    }

    void Grow()
    {
        std::vector<Slot> old = std::move(slots_);
        int32_t capacity = capacity_ == 0 ? 1 : capacity_ * 2;
        if (capacity_ == 0)
            while (capacity < (32 << kLoadShift))
                capacity *= 2;
        capacity_ = capacity;
        int log2 = 0;
        while ((1 << log2) < capacity)
            ++log2;
        shift_ = 32 - log2;
        mask_ = static_cast<uint32_t>(capacity - 1);
        slots_.assign(static_cast<size_t>(capacity), Slot{0, empty_});
        count_ = 0;
        longest_probe_ = 0;
        for (const Slot& s : old)
            if (s.value != empty_)
                Insert(s.key, s.value);
    }

    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t longest_probe_ = 0;
    int shift_ = 32;
    uint32_t mask_ = 0;
    V empty_{};
    std::vector<Slot> slots_;
};

// The name the registries know it by.
template <class V>
using DHashMap = HashMap<V>;

} // namespace zephTypes
