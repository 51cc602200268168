// Growable arrays of the type library. All of them share one growth rule:
// a full array grows by its step, or doubles once its capacity exceeds 64
// steps; appending a block grows it to exactly what the block needs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace zephTypes {

// The capacity a full array of `capacity` slots grows to.
constexpr int32_t GrownCapacity(int32_t capacity, int32_t step)
{
    return capacity + (capacity > 64 * step ? capacity : step);
}

// Elements held by value and copied on assignment.
template <class T>
class ArrayVal {
public:
    explicit ArrayVal(int32_t step = 16) : step_(step > 0 ? step : 16) {}
    ArrayVal(const ArrayVal& other) : step_(other.step_) { CopyFrom(other); }
    ArrayVal(ArrayVal&& other) noexcept { Swap(other); }
    ~ArrayVal() { Free(); }

    ArrayVal& operator=(const ArrayVal& other)
    {
        if (this != &other) {
            Free();
            CopyFrom(other);
        }
        return *this;
    }
    ArrayVal& operator=(ArrayVal&& other) noexcept
    {
        if (this != &other) {
            Free();
            Swap(other);
        }
        return *this;
    }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    int32_t Step() const { return step_; }
    bool IsEmpty() const { return count_ == 0; }
    T* GetData() { return data_; }
    const T* GetData() const { return data_; }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    // Appends and returns the new element's index.
    int32_t Add(const T& value)
    {
        if (count_ == capacity_) {
            T copy(value); // value may live inside this array
            Reserve(GrownCapacity(capacity_, step_));
            new (data_ + count_) T(std::move(copy));
        } else {
            new (data_ + count_) T(value);
        }
        return count_++;
    }

    // Appends n elements; the storage grows to exactly count + n when needed.
    void Append(const T* values, int32_t n)
    {
        if (n <= 0)
            return;
        if (count_ + n > capacity_)
            Reserve(count_ + n);
        for (int32_t i = 0; i < n; ++i)
            new (data_ + count_ + i) T(values[i]);
        count_ += n;
    }

    // Removes element i; the last element fills the hole.
    void RemoveAt(int32_t i)
    {
        if (i < 0 || i >= count_)
            return;
        if (i != count_ - 1)
            data_[i] = std::move(data_[count_ - 1]);
        data_[--count_].~T();
    }

    // Removes element i, keeping the order of the others.
    void RemoveAtOrdered(int32_t i)
    {
        if (i < 0 || i >= count_)
            return;
        for (int32_t k = i; k + 1 < count_; ++k)
            data_[k] = std::move(data_[k + 1]);
        data_[--count_].~T();
    }

    // Grows (with default elements) or shrinks to n elements.
    void SetCount(int32_t n)
    {
        if (n < 0)
            n = 0;
        if (n > capacity_)
            Reserve(n);
        for (int32_t i = count_; i < n; ++i)
            new (data_ + i) T();
        for (int32_t i = n; i < count_; ++i)
            data_[i].~T();
        count_ = n;
    }

    void RemoveAll() { Free(); }

    int32_t Find(const T& value) const
    {
        for (int32_t i = 0; i < count_; ++i)
            if (data_[i] == value)
                return i;
        return -1;
    }

    // True when the address lies inside the storage (start to start + capacity).
    bool _Contains(const void* address) const
    {
        auto a = reinterpret_cast<uintptr_t>(address);
        auto s = reinterpret_cast<uintptr_t>(data_);
        return data_ && a >= s && a < s + static_cast<uintptr_t>(capacity_) * sizeof(T);
    }

    void Reserve(int32_t capacity)
    {
        if (capacity <= capacity_ || capacity <= 0)
            return;
        T* fresh = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(capacity)));
        for (int32_t i = 0; i < count_; ++i) {
            new (fresh + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        ::operator delete(data_);
        data_ = fresh;
        capacity_ = capacity;
    }

private:
    void CopyFrom(const ArrayVal& other)
    {
        step_ = other.step_;
        if (other.count_ > 0) {
            Reserve(other.count_);
            for (int32_t i = 0; i < other.count_; ++i)
                new (data_ + i) T(other.data_[i]);
            count_ = other.count_;
        }
    }
    void Free()
    {
        for (int32_t i = count_; i-- > 0;)
            data_[i].~T();
        ::operator delete(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }
    void Swap(ArrayVal& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
        std::swap(step_, other.step_);
    }

    T* data_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t step_ = 16;
};

// Pointers that the array does not own.
template <class T>
class ArrayPtr : public ArrayVal<T*> {
public:
    explicit ArrayPtr(int32_t step = 16) : ArrayVal<T*>(step) {}

    // Removes the first entry equal to p (the last element fills the hole).
    bool Remove(const T* p)
    {
        int32_t i = this->Find(const_cast<T*>(p));
        if (i < 0)
            return false;
        this->RemoveAt(i);
        return true;
    }
    // Null outside the array.
    T* GetNo(int32_t i) const { return (i >= 0 && i < this->Count()) ? (*this)[i] : nullptr; }
};

} // namespace zephTypes
