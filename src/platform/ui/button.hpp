#pragma once
#include <functional>
#include <vector>

#include "platform/ui/component.hpp"

namespace platform {

// Calls its click handlers, in the order they were added, when tapped.
class Button : public Component {
public:
    using Handler = std::function<void()>;
    void AddClickHandler(Handler handler) { handlers_.push_back(std::move(handler)); }
    void RemoveAllClickHandlers() { handlers_.clear(); }
    std::size_t clickHandlerCount() const { return handlers_.size(); }
    bool interactable = true;
    // False: touches pass over it to what is behind (the stage's pointer); Click still works.
    bool takesTaps = true;

    // Runs the handlers if the button can take the click now (interactable, shown, not inside a
    // non-interactable opacity group); a handler that throws is logged and the rest still run.
    bool Click();
    bool CanClick() const;

    std::string TypeName() const override { return "Button"; }
    // Handlers are added by the code that owns a screen, so copies start without any.
    std::unique_ptr<Component> Clone() const override;

private:
    std::vector<Handler> handlers_;
};

}  // namespace platform
