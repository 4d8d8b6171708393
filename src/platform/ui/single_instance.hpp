#pragma once
#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"

namespace platform {

// The class-wide `instance` of a controller: the first one claims it; a second instance
// removes its own element.
template <class T>
class SingleInstance {
public:
    static T* instance() { return Slot().Get(); }
    // True if `self` is (now) the instance; otherwise its element is destroyed.
    static bool Claim(T& self) {
        if (T* current = Slot().Get(); current && current != &self) {
            self.element().Destroy();
            return false;
        }
        Slot() = Handle<T>(&self);
        return true;
    }
    static void Release(T& self) {
        if (Slot().Get() == &self) Slot().Reset();
    }

private:
    static Handle<T>& Slot() {
        static Handle<T> slot;
        return slot;
    }
};

}  // namespace platform
