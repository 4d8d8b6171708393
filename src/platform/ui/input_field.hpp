#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/behaviour.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/label.hpp"

namespace platform {

// A one-line text entry: its text is shown by the first label below its element, and the end of
// editing (Enter in the window, or the headless driver's `type` step) calls the handlers with
// the text. A click on its element's button makes it the field the window's typing goes to.
// Layouts name it "InputField" {"text": "..."}.
class InputField : public Behaviour {
public:
    using Handler = std::function<void(const std::string& text)>;

    const std::string& text() const { return text_; }
    void SetText(std::string text);
    void AddEndEditHandler(Handler handler) { handlers_.push_back(std::move(handler)); }
    // Runs the handlers with the current text; one that throws is logged, the rest still run.
    void EndEdit();

    void Start() override;
    void OnDestroy() override;
    void Load(const nlohmann::json& settings) override;
    std::unique_ptr<Component> Clone() const override;
    static void Register();

    // The field the window's typing goes to, or null.
    static InputField* Focused();
    void Focus();
    // Typed text (UTF-8) onto the focused field, one character off it, Enter on it (which ends
    // the edit and leaves the field).
    static void TypeText(std::string_view text);
    static void EraseLast();
    static void EndFocusedEdit();

private:
    std::string text_;
    std::vector<Handler> handlers_;
};

}  // namespace platform
