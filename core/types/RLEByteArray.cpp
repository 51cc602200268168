/*
 * Stores bytes as runs of (value, length) with lengths 1 to 255, and a sparse matrix as one such
 * array per row. Reads and single-byte changes locate their run by a linear walk from the front,
 * so cost grows with the number of runs. Writes first try to extend a neighbouring run and split a
 * run only when that fails. count_ is kept beside the runs and must stay equal to the sum of their
 * lengths. Neighbouring runs may hold the same value, since a removal does not merge what it
 * brings together.
 */
#include "core/types/RLEByteArray.h"

#include <cstdint>
#include <cstring>

namespace zephTypes {

namespace {
constexpr int32_t kMaxRun = 255;
}

void RLEByteArray::Append(uint8_t value, int32_t n)
{
    // An append that would push count_ past INT32_MAX is dropped whole, not cut short.
    if (n <= 0 || n > INT32_MAX - count_)
        return;
    count_ += n;
    // The last run is topped up before new ones start: 300 equal bytes after a matching run of 250
    // add 5 there, then a run of 255 and one of 40.
    if (runs_.Count() > 0) {
        Run& last = runs_[runs_.Count() - 1];
        if (last.value == value && last.length < kMaxRun) {
            const int32_t take = n < kMaxRun - last.length ? n : kMaxRun - last.length;
            last.length = static_cast<uint8_t>(last.length + take);
            n -= take;
        }
    }
    while (n > 0) {
        const int32_t take = n < kMaxRun ? n : kMaxRun;
        runs_.Add(Run{value, static_cast<uint8_t>(take)});
        n -= take;
    }
}

void RLEByteArray::Add(uint8_t value) { Append(value, 1); }

// Takes each run's length off i until the rest fits. With lengths 3, 5, 2 and i = 6, run 1 is
// found with offset 3.
int32_t RLEByteArray::FindRun(int32_t i, int32_t& offset) const
{
    for (int32_t r = 0; r < runs_.Count(); ++r) {
        if (i < runs_[r].length) {
            offset = i;
            return r;
        }
        i -= runs_[r].length;
    }
    offset = 0;
    return -1;
}

uint8_t RLEByteArray::GetNo(int32_t i) const
{
    if (i < 0 || i >= count_)
        return 0;
    int32_t offset;
    return runs_[FindRun(i, offset)].value;
}

// runs must not point into runs_, because Add may move the storage; data is fetched after the last
// Add for the same reason.
void RLEByteArray::InsertRuns(int32_t at, const Run* runs, int32_t n)
{
    const int32_t old = runs_.Count();
    for (int32_t k = 0; k < n; ++k)
        runs_.Add(Run{});
    Run* data = runs_.GetData();
    std::memmove(data + at + n, data + at, sizeof(Run) * static_cast<size_t>(old - at));
    std::memcpy(data + at, runs, sizeof(Run) * static_cast<size_t>(n));
}

// Takes one byte off run r, dropping the run when it becomes empty.
void RLEByteArray::ShortenRun(int32_t r)
{
    // count_ is left alone here: removals decrement it themselves, while SetNo only moves a byte
    // between runs.
    if (--runs_[r].length == 0)
        runs_.RemoveAtOrdered(r);
}

void RLEByteArray::SetNo(int32_t i, uint8_t value)
{
    if (i < 0 || i == INT32_MAX) // the count would not fit
        return;
    if (i >= count_) {
        const uint8_t filler = runs_.Count() > 0 ? runs_[runs_.Count() - 1].value : 0;
        Append(filler, i - count_);
        Add(value);
        return;
    }
    int32_t offset;
    const int32_t r = FindRun(i, offset);
    const Run run = runs_[r];
    if (run.value == value)
        return;
    if (offset == 0 && r > 0 && runs_[r - 1].value == value && runs_[r - 1].length < kMaxRun) {
        ++runs_[r - 1].length;
        ShortenRun(r);
        return;
    }
    // The neighbour grows before ShortenRun, which may drop run r and shift every later index down
    // by one.
    if (offset == run.length - 1 && r + 1 < runs_.Count() && runs_[r + 1].value == value &&
        runs_[r + 1].length < kMaxRun) {
        ++runs_[r + 1].length;
        ShortenRun(r);
        return;
    }
    // Split into the bytes before, the new byte and the bytes after.
    Run parts[3];
    // Writing at offset 4 of a run of 10 gives lengths 4, 1 and 5; the first part overwrites run r
    // and the rest go in behind it.
    int32_t n = 0;
    if (offset > 0)
        parts[n++] = Run{run.value, static_cast<uint8_t>(offset)};
    parts[n++] = Run{value, 1};
    if (offset < run.length - 1)
        parts[n++] = Run{run.value, static_cast<uint8_t>(run.length - offset - 1)};
    runs_[r] = parts[0];
    InsertRuns(r + 1, parts + 1, n - 1);
}

uint8_t RLEByteArray::RemoveLast()
{
    if (count_ == 0)
        return 0;
    const int32_t r = runs_.Count() - 1;
    const uint8_t value = runs_[r].value;
    ShortenRun(r);
    --count_;
    return value;
}

bool RLEByteArray::Remove(int32_t i)
{
    if (i < 0 || i >= count_)
        return false;
    int32_t offset;
    ShortenRun(FindRun(i, offset));
    --count_;
    return true;
}

void RLEByteArray::RemoveAll()
{
    runs_.RemoveAll();
    count_ = 0;
}

// --- RLEByteMatrix ---

void RLEByteMatrix::Set(int32_t row, int32_t column, uint8_t value)
{
    if (row < 0 || column < 0)
        return;
    if (row >= rows_.Count())
        rows_.SetCount(row + 1);
    if (!rows_[row])
        rows_[row] = std::make_unique<RLEByteArray>();
    rows_[row]->SetNo(column, value);
}

uint8_t RLEByteMatrix::Get(int32_t row, int32_t column) const
{
    const RLEByteArray* r = GetRow(row);
    return r ? r->GetNo(column) : 0;
}

const RLEByteArray* RLEByteMatrix::GetRow(int32_t row) const
{
    return (row >= 0 && row < rows_.Count()) ? rows_[row].get() : nullptr;
}

int64_t RLEByteMatrix::GetMem() const
{
    // Capacities are counted, not used slots, and widening to 64 bits before multiplying keeps the
    // products from overflowing.
    int64_t mem = 4 * int64_t(rows_.Capacity());
    for (const auto& row : rows_)
        if (row)
            mem += 16 + 2 * int64_t(row->Capacity());
    return mem;
}

} // namespace zephTypes
