#include "platform/ui/input_field.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/log.hpp"
#include "platform/ui/element.hpp"

namespace platform {

void InputField::SetText(std::string text) {
    text_ = std::move(text);
    if (Label* label = element().GetInChildren<Label>(true)) label->SetText(text_);
}

void InputField::EndEdit() {
    const std::string text = text_;
    for (const auto& handler : std::vector(handlers_)) {
        try {
            handler(text);
        } catch (const std::exception& e) {
            Log::Error(std::string("Input field handler failed: ") + e.what());
        }
    }
}

void InputField::Load(const nlohmann::json& settings) {
    text_ = settings.value("text", text_);
}

std::unique_ptr<Component> InputField::Clone() const {
    auto copy = Behaviour::Clone();
    if (auto* field = dynamic_cast<InputField*>(copy.get())) field->text_ = text_;
    return copy;
}

void InputField::Register() {
    BehaviourRegistry::Register<InputField>("InputField");
}

}  // namespace platform
