/*
 * Sends typed text to input fields and checks that it reaches the one holding the keyboard. A
 * click on the field's button gives it the keyboard, the static calls of InputField then act on
 * that field, and ending the edit passes the text to the handlers and lets the keyboard go.
 */
#include "platform/ui/input_field.hpp"

#include <gtest/gtest.h>

#include "platform/ui/button.hpp"
#include "ui_fixture.hpp"

namespace {
using platform::Button;
using platform::InputField;
using platform::Label;

class InputFieldTest : public testing_support::StageTest {
protected:
    // A field with a button and a label, as layouts make them; its behaviour started.
    InputField& Field(const char* name, std::vector<std::string>& ended) {
        auto& e = stage->canvas().CreateChild(name);
        e.Add<Button>();
        e.CreateChild("Text").Add<Label>();
        auto& field = e.Add<InputField>();
        // The handler keeps a reference to the caller's list, which must outlive the field.
        field.AddEndEditHandler([&ended](const std::string& text) { ended.push_back(text); });
        loop().Frame(0.02);
        return field;
    }
};

TEST_F(InputFieldTest, TypingGoesToTheClickedFieldAndEnterEndsItsEdit) {
    std::vector<std::string> ended, other;
    InputField& a = Field("a", ended);
    InputField& b = Field("b", other);
    InputField::TypeText("lost");  // no field has the keyboard yet
    EXPECT_EQ(a.text(), "");

    a.element().Get<Button>()->Click();
    EXPECT_EQ(InputField::Focused(), &a);
    InputField::TypeText("10.0.0.");
    InputField::TypeText("5é");
    InputField::EraseLast();  // the whole two-byte character
    // Removes the 5, leaving "10.0.0." for the 7.
    InputField::EraseLast();
    InputField::TypeText("7");
    EXPECT_EQ(a.text(), "10.0.0.7");
    EXPECT_EQ(a.element().Find("Text")->Get<Label>()->text(), "10.0.0.7") << "shown as typed";
    EXPECT_TRUE(ended.empty()) << "typing alone ends nothing";

    InputField::EndFocusedEdit();
    EXPECT_EQ(ended, (std::vector<std::string>{"10.0.0.7"}));
    EXPECT_EQ(InputField::Focused(), nullptr);
    InputField::TypeText("x");
    EXPECT_EQ(a.text(), "10.0.0.7") << "the field has left the keyboard";
    EXPECT_EQ(b.text(), "");
    EXPECT_TRUE(other.empty());

    b.element().Get<Button>()->Click();
    // Destroyed while it has the keyboard, without an end to its edit.
    b.element().Destroy();
    loop().Frame(0.02);
    EXPECT_EQ(InputField::Focused(), nullptr) << "a field that goes leaves the keyboard";
    // With no field focused, both calls must do nothing.
    InputField::EraseLast();
    InputField::EndFocusedEdit();
}

}  // namespace
