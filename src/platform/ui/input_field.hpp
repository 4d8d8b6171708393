#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/behaviour.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/label.hpp"

namespace platform {

// A one-line text entry: its text is shown by the first label below its element, and the end of
// editing (the front end's Enter, or the headless driver's `type` step) calls the handlers with
// the text. Layouts name it "InputField" {"text": "..."}.
class InputField : public Behaviour {
public:
    using Handler = std::function<void(const std::string& text)>;

    const std::string& text() const { return text_; }
    void SetText(std::string text);
    void AddEndEditHandler(Handler handler) { handlers_.push_back(std::move(handler)); }
    // Runs the handlers with the current text; one that throws is logged, the rest still run.
    void EndEdit();

    void Load(const nlohmann::json& settings) override;
    std::unique_ptr<Component> Clone() const override;
    static void Register();

private:
    std::string text_;
    std::vector<Handler> handlers_;
};

}  // namespace platform
