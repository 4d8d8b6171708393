/*
 * Routes typed text, erasing and Enter to one focused text field. Typed edits go through SetText,
 * which stores the string and shows it in a label, while ending an edit hands the text to the
 * handlers. The focus is a single shared handle, cleared when its field is destroyed or its edit
 * ends.
 */
#include "platform/ui/input_field.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/guard.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/element.hpp"

namespace platform {
namespace {
Handle<InputField>& FocusedField() {
    static Handle<InputField> field;
    return field;
}
}  // namespace

void InputField::Start() {
    if (Button* button = element().Get<Button>()) button->AddClickHandler([this] { Focus(); });
}

void InputField::OnDestroy() {
    if (FocusedField().Get() == this) FocusedField().Reset();
}

InputField* InputField::Focused() {
    return FocusedField().Get();
}

void InputField::Focus() {
    FocusedField() = Handle<InputField>(this);
}

void InputField::TypeText(std::string_view text) {
    if (InputField* field = Focused()) field->SetText(field->text_ + std::string(text));
}

void InputField::EraseLast() {
    InputField* field = Focused();
    if (!field || field->text_.empty()) return;
    std::string text = field->text_;
    // Back over continuation bytes to the first byte of the last character.
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.erase(at);
    field->SetText(std::move(text));
}

void InputField::EndFocusedEdit() {
    InputField* field = Focused();
    if (!field) return;
    // Focus is dropped before the handlers run, so a handler that calls Focus() keeps the focus it
    // set.
    FocusedField().Reset();
    field->EndEdit();
}

void InputField::SetText(std::string text) {
    text_ = std::move(text);
    if (Label* label = element().GetInChildren<Label>(true)) label->SetText(text_);
}

void InputField::EndEdit() {
    const std::string text = text_;
    // The loop runs over a copy, so a handler may add another without invalidating it.
    for (const auto& handler : std::vector(handlers_)) {
        Guarded("Input field handler", [&] { handler(text); });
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
