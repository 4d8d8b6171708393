#pragma once
#include <functional>
#include <memory>
#include <type_traits>

#include "platform/tween/tween.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/tween/value_node.hpp"

namespace platform::tween {

// Tweens a value from where it stands when the tween starts to `end` in `duration` seconds.
template <class T>
Tween To(std::type_identity_t<std::function<T()>> get,
         std::type_identity_t<std::function<void(T)>> set, T end, float duration) {
    auto node = std::make_shared<detail::ValueNode<T>>(std::move(get), std::move(set), end,
                                                       duration, false);
    return Tweens::Main().Start(std::move(node));
}

// Tweens Euler angles (degrees), each axis the shortest way round.
template <class V>
Tween ToEuler(std::type_identity_t<std::function<V()>> get,
              std::type_identity_t<std::function<void(V)>> set, V end, float duration) {
    auto node =
        std::make_shared<detail::ValueNode<V>>(std::move(get), std::move(set), end, duration, true);
    return Tweens::Main().Start(std::move(node));
}

}  // namespace platform::tween
