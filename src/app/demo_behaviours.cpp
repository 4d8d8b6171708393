/*
 * Registers a click-counting behaviour under the name that layouts use for it. Load must run
 * before Start, since it stores the element names that Start looks up on the current stage.
 * Without a button Start logs a warning and attaches nothing; without a label the clicks are still
 * counted and logged.
 */
#include "app/demo_behaviours.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/log.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/stage.hpp"

namespace morvane {

namespace {
class ClickCounter : public platform::Behaviour {
public:
    void Load(const nlohmann::json& settings) override {
        button_ = settings.value("button", "");
        label_ = settings.value("label", "");
    }
    void Start() override {
        auto* stage = platform::Stage::Current();
        platform::Element* b = stage ? stage->Find(button_) : nullptr;
        platform::Element* l = stage ? stage->Find(label_) : nullptr;
        if (!b || !b->Get<platform::Button>()) {
            platform::Log::Warning("ClickCounter: no button " + button_);
            return;
        }
        // Held through a handle and checked on each click, because the label may be missing or
        // gone by then.
        platform::Handle<platform::Label> label =
            l ? l->GetInChildren<platform::Label>(true) : nullptr;
        b->Get<platform::Button>()->AddClickHandler([this, label] {
            ++count_;
            platform::Log::Info("Clicked " + button_ + " " + std::to_string(count_));
            if (auto* t = label.Get()) t->SetText("Clicks: " + std::to_string(count_));
        });
    }

private:
    std::string button_, label_;
    int count_ = 0;
};
}  // namespace

void RegisterDemoBehaviours() {
    platform::BehaviourRegistry::Register<ClickCounter>("ClickCounter");
}

}  // namespace morvane
