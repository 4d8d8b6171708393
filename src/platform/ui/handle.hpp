#pragma once
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// A weak, checked reference to an element or a component that a screen may destroy. T exposes
// `std::weak_ptr<void> Lifetime() const`; the handle reads as empty once the object is freed.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(T* object)  // NOLINT(google-explicit-constructor): handles stand in for pointers
        : object_(object), life_(object ? object->Lifetime() : std::weak_ptr<void>()) {}
    Handle(T& object) : Handle(&object) {}  // NOLINT(google-explicit-constructor)
    template <class U>
    Handle(const Handle<U>& other)  // NOLINT(google-explicit-constructor)
        : object_(other.Get()), life_(object_ ? object_->Lifetime() : std::weak_ptr<void>()) {}

    T* Get() const { return life_.expired() ? nullptr : object_; }
    bool Alive() const { return !life_.expired(); }
    explicit operator bool() const { return Alive(); }
    T* operator->() const { return &Checked(); }
    T& operator*() const { return Checked(); }
    void Reset() { *this = Handle(); }
    bool operator==(const Handle& other) const { return Get() == other.Get(); }

private:
    T& Checked() const {
        if (life_.expired() || !object_) {
            throw std::runtime_error("Use of a destroyed or empty interface reference");
        }
        return *object_;
    }
    T* object_ = nullptr;
    std::weak_ptr<void> life_;
};

}  // namespace platform
