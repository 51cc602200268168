// Run-length coded byte arrays: long stretches of equal bytes (flags, masks,
// grid cells) cost two bytes per run. RLEByteArray is one row of runs;
// RLEByteMatrix is a sparse set of such rows.
#pragma once

#include <cstdint>
#include <memory>

#include "core/types/Array.h"

namespace zephTypes {

class RLEByteArray {
public:
    // A run of 1 to 255 equal bytes.
    struct Run {
        uint8_t value;
        uint8_t length;
    };
    static_assert(sizeof(Run) == 2);

    explicit RLEByteArray(int32_t step = 16) : runs_(step) {}

    // Number of bytes (the sum of the run lengths).
    int32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

    // Appends a byte.
    void Add(uint8_t value);
    // Byte i; 0 outside the array.
    uint8_t GetNo(int32_t i) const;
    // Sets byte i. Past the end the gap is first filled with the last byte
    // (0 in an empty array). A negative index is ignored.
    void SetNo(int32_t i, uint8_t value);
    // Removes the last byte and returns it (0 when empty).
    uint8_t RemoveLast();
    // Removes byte i; false outside the array.
    bool Remove(int32_t i);
    void RemoveAll();

    // The runs as (value, length) byte pairs.
    int32_t RunCount() const { return runs_.Count(); }
    const Run* GetRuns() const { return runs_.GetData(); }
    const uint8_t* GetData() const { return reinterpret_cast<const uint8_t*>(runs_.GetData()); }
    int32_t GetDataSize() const { return runs_.Count() * static_cast<int32_t>(sizeof(Run)); }
    // Run slots allocated.
    int32_t Capacity() const { return runs_.Capacity(); }

private:
    // The run holding byte i and i's offset inside it.
    int32_t FindRun(int32_t i, int32_t& offset) const;
    void InsertRuns(int32_t at, const Run* runs, int32_t n);
    void ShortenRun(int32_t r);
    void Append(uint8_t value, int32_t n);

    ArrayVal<Run> runs_;
    int32_t count_ = 0;
};

class RLEByteMatrix {
public:
    RLEByteMatrix() = default;
    RLEByteMatrix(const RLEByteMatrix&) = delete;
    RLEByteMatrix& operator=(const RLEByteMatrix&) = delete;

    // Sets an element; the row is created on its first write. Negative
    // indices are ignored.
    void Set(int32_t row, int32_t column, uint8_t value);
    // An element; 0 where nothing was written.
    uint8_t Get(int32_t row, int32_t column) const;
    // Row slots (rows not written yet are null).
    int32_t RowCount() const { return rows_.Count(); }
    const RLEByteArray* GetRow(int32_t row) const;
    // Memory held: 4 bytes per row slot, and per row 16 bytes and 2 per run slot.
    int64_t GetMem() const;
    void RemoveAll() { rows_.RemoveAll(); }

private:
    ArrayVal<std::unique_ptr<RLEByteArray>> rows_;
};

} // namespace zephTypes
