// Owning pointers: StrongPtr holds one reference to its pointee, and
// ArrayStrong one reference per element.
#pragma once

#include <utility>

#include "core/object/XoBasic.h"
#include "core/types/Array.h"

template <class T>
class StrongPtr {
public:
    StrongPtr() = default;
    StrongPtr(T* pointee) { *this = pointee; }
    StrongPtr(const StrongPtr& other) { *this = other.ptr_; }
    StrongPtr(StrongPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ~StrongPtr() { *this = nullptr; }

    // The new pointee gains its reference before the old one loses its, so
    // assigning the object already held never deletes it.
    StrongPtr& operator=(T* pointee)
    {
        if (pointee)
            pointee->AddRef();
        T* old = std::exchange(ptr_, pointee);
        if (old)
            old->RemoveRef();
        return *this;
    }
    StrongPtr& operator=(const StrongPtr& other) { return *this = other.ptr_; }
    StrongPtr& operator=(StrongPtr&& other) noexcept
    {
        if (this != &other) {
            T* taken = std::exchange(other.ptr_, nullptr);
            T* old = std::exchange(ptr_, taken);
            if (old)
                old->RemoveRef();
        }
        return *this;
    }

    // Hands the reference over to the caller.
    T* Detach() { return std::exchange(ptr_, nullptr); }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    operator T*() const { return ptr_; }

private:
    T* ptr_ = nullptr;
};

// Pointers to reference-counted objects, one reference per element.
template <class T>
class ArrayStrong {
public:
    explicit ArrayStrong(int32_t step = 16) : items_(step) {}
    ArrayStrong(const ArrayStrong&) = delete;
    ArrayStrong& operator=(const ArrayStrong&) = delete;
    ~ArrayStrong() { RemoveAll(); }

    int32_t Add(T* p)
    {
        if (p)
            p->AddRef();
        return items_.Add(p);
    }

    // Replaces element i, taking a reference to the new one first.
    void Set(int32_t i, T* p)
    {
        if (p)
            p->AddRef();
        T* old = std::exchange(items_[i], p);
        if (old)
            old->RemoveRef();
    }

    // Grows with null elements; releases the elements beyond n from the
    // lowest index up.
    void SetCount(int32_t n)
    {
        if (n < 0)
            n = 0;
        while (items_.Count() > n) {
            T* p = std::exchange(items_[n], nullptr);
            items_.RemoveAtOrdered(n);
            if (p)
                p->RemoveRef();
        }
        items_.SetCount(n);
    }

    // Releases from the last element to the first.
    void RemoveAll()
    {
        while (items_.Count() > 0) {
            const int32_t last = items_.Count() - 1;
            T* p = items_[last];
            items_.SetCount(last);
            if (p)
                p->RemoveRef();
        }
        items_.RemoveAll();
    }

    int32_t Count() const { return items_.Count(); }
    int32_t Capacity() const { return items_.Capacity(); }
    int32_t Step() const { return items_.Step(); }
    // Grows the storage by the arrays' growth rule until n elements fit.
    void Grow(int32_t n)
    {
        int32_t capacity = items_.Capacity();
        while (capacity < n)
            capacity = zephTypes::GrownCapacity(capacity, items_.Step());
        items_.Reserve(capacity);
    }
    T* operator[](int32_t i) const { return items_[i]; }
    T* GetNo(int32_t i) const { return items_.GetNo(i); }

private:
    zephTypes::ArrayPtr<T> items_;
};
