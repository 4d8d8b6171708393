#pragma once
#include <string_view>

#include "platform/ui/element.hpp"

namespace morvane {

// Makes the application start's behaviours (Manager_Splashscreen, AudioSingleton,
// RotateOverTime, AudioSource) known to layouts.
void RegisterAppStart();

// The component of that kind on the first element named `name` of the tree `from` is in.
template <class T>
T* FindOnScreen(platform::Element& from, std::string_view name) {
    platform::Element* root = &from;
    while (root->parent()) root = root->parent();
    platform::Element* e = root->Find(name);
    return e ? e->GetInChildren<T>(true) : nullptr;
}

}  // namespace morvane
