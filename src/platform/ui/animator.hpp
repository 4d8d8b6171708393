#pragma once
#include <map>
#include <string>
#include <string_view>

#include "platform/ui/component.hpp"

namespace platform {

// An animation controller's parameters: boolean flags by name ("TapOn"); the renderer plays
// the states they select.
class Animator : public Component {
public:
    void SetBool(std::string_view name, bool value) { flags_[std::string(name)] = value; }
    bool GetBool(std::string_view name) const {
        auto it = flags_.find(name);
        return it != flags_.end() && it->second;
    }
    const std::map<std::string, bool, std::less<>>& flags() const { return flags_; }

    std::string TypeName() const override { return "Animator"; }
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Animator>(*this); }

private:
    std::map<std::string, bool, std::less<>> flags_;
};

}  // namespace platform
