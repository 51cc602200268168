// Weak pointers: SafePtr (one pointee) and SafeArray (many). Each sits in its
// pointees' aggregator lists and is cleared when a pointee is deleted; they
// hold no references.
#pragma once

#include "core/object/XoAggregated.h"
#include "core/types/Array.h"

template <class T>
class SafePtr final : public XoBasicPtr {
public:
    SafePtr() = default;
    SafePtr(T* pointee) : XoBasicPtr(pointee), ptr_(pointee) {}
    SafePtr(const SafePtr& other) : XoBasicPtr(other.ptr_), ptr_(other.ptr_) {}
    ~SafePtr() override { Leave(ptr_); }

    SafePtr& operator=(const SafePtr& other) { return *this = other.ptr_; }
    SafePtr& operator=(T* pointee)
    {
        ptr_ = static_cast<T*>(ChangePtr(ptr_, pointee));
        return *this;
    }

    ClassDesc* GetCD() const override { return &XoBasicPtr::_CD; }
    void OnDelete(XoAggregated*) override { ptr_ = nullptr; }
    XoBasic* GetPtr() const override { return ptr_; }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    operator T*() const { return ptr_; }

private:
    T* ptr_ = nullptr;
};

template <class T>
class SafeArray final : public XoBasic {
public:
    SafeArray() : items_(16) {}
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    ~SafeArray() override
    {
        for (int32_t i = items_.Count(); i-- > 0;)
            Leave(items_[i]);
    }

    ClassDesc* GetCD() const override { return &XoBasic::_CD; }

    // Removes every element equal to the deleted object (the last element
    // fills each hole, and the place is examined again).
    void OnDelete(XoAggregated* object) override
    {
        for (int32_t i = 0; i < items_.Count();) {
            if (static_cast<XoAggregated*>(items_[i]) == object)
                items_.RemoveAt(i);
            else
                ++i;
        }
    }

    void Append(T* const* pointers, int32_t n)
    {
        items_.Append(const_cast<T**>(pointers), n);
        for (int32_t i = 0; i < n; ++i)
            Join(pointers[i]);
    }
    int32_t Add(T* pointer)
    {
        Append(&pointer, 1);
        return items_.Count() - 1;
    }

    // Index of the first element equal to the pointer, or -1.
    int32_t Find(const T* pointer) const { return items_.Find(const_cast<T*>(pointer)); }
    // Removes the first element equal to the pointer (the last element
    // takes its place); false when it is not there.
    bool Remove(T* pointer)
    {
        const int32_t i = Find(pointer);
        if (i < 0)
            return false;
        items_.RemoveAt(i);
        Leave(pointer);
        return true;
    }

    void SetCount(int32_t n)
    {
        if (n < 0)
            n = 0;
        for (int32_t i = n; i < items_.Count(); ++i)
            Leave(items_[i]);
        items_.SetCount(n);
    }

    int32_t Count() const { return items_.Count(); }
    T* operator[](int32_t i) const { return items_[i]; }
    T* GetNo(int32_t i) const { return items_.GetNo(i); }

private:
    void Join(T* p)
    {
        if (p)
            p->AddAggregator(this);
    }
    void Leave(T* p)
    {
        if (p)
            p->RemoveAggregator(this);
    }

    zephTypes::ArrayPtr<T> items_;
};
