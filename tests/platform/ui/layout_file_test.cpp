/*
 * Feeds layout JSON to the loader from a fixture file, from literal strings and from files in a
 * temporary folder, then checks the document it returns. That document holds an element tree under
 * root, a map of templates and a map of references from a key to an element name. A refused layout
 * returns a false document and puts its reason in the error string. Behaviour types have to be
 * registered before a layout that names them is loaded. Templates reach the stage only through
 * Instantiate, which copies one under a parent.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_file.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/scroll_view.hpp"
#include "ui_fixture.hpp"

using namespace platform;

namespace {

// gtest refuses TEST and TEST_F under one suite name, so the test that needs a stage has a suite
// of its own beside the plain LayoutFile tests.
class TemplateStage : public testing_support::StageTest {};

// A behaviour whose single setting shows whether Load ran on a copy. A missing "speed" gives 0, so
// a later reading of 90 can only come from the layout's settings. It overrides neither TypeName
// nor any cloning method, so both have to work from the registration alone.
struct Spin : Behaviour {
    float speed = 0;
    void Load(const nlohmann::json& s) override { speed = s.value("speed", 0.0f); }
};

TEST(LayoutFile, DemonstrationLayoutBuildsTreeTemplatesAndReferences) {
    // A plain Behaviour is enough to stand behind the name: loading fails on a component type that
    // nobody registered, so this has to come before the load.
    BehaviourRegistry::Register("ClickCounter", [] { return std::make_unique<Behaviour>(); });
    std::string error;
    auto doc = LoadLayoutFile(MORVANE_FIXTURES_DIR "/ui/demo.json", &error);
    ASSERT_TRUE(doc) << error;
    Element& root = *doc->root;
    Element* play = root.Find("PlayButton");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->Get<Image>()->pictureName(), "button");
    EXPECT_FALSE(root.Find("LockedButton")->Get<Button>()->interactable);
    EXPECT_TRUE(root.Find("LockedButton")->Get<Image>()->greyscale);
    EXPECT_EQ(root.Find("Menu")->Get<VerticalLayoutGroup>()->spacing, 40);
    EXPECT_EQ(root.Find("Title")->Get<Label>()->hAlign(), text::HAlign::Center);
    EXPECT_EQ(root.Find("Spinner")->localRotation().z, 45);
    // A reference is kept as the element's name and not as a pointer; at() throws if the key is
    // absent, which also fails the test.
    EXPECT_EQ(doc->references.at("button_Play"), "PlayButton");
    ASSERT_TRUE(doc->templates.count("template_Row"));
}

// Each case must fail to load with an error containing its fragment. The fragments fix how a place
// is described: names joined from the root down, as in "A/B", and a leading "template t: " inside
// a template. A child without a usable name is reported against its parent, so the bad child of A
// appears as element "A".
TEST(LayoutFile, MalformedLayoutsNameTheFileAndTheElement) {
    struct Case {
        const char* text;
        const char* fragment;
    };
    const Case cases[] = {
        {"{", "bad.json: not valid JSON"},
        {R"({"templates": {}})", "needs a \"root\""},
        {R"({"root": {"name": "A", "children": [{"name": "B", "sizeDelta": [1]}]}})",
         "bad.json: element \"A/B\": \"sizeDelta\" must be an array of 2 numbers"},
        {R"({"root": {"name": "A", "children": [{"nom": "B"}]}})",
         "element \"A\": an element needs a \"name\""},
        {R"({"root": {"name": "A", "components": [{"type": "Nope"}]}})",
         "element \"A\": unknown component or behaviour type \"Nope\""},
        {R"({"root": {"name": "A", "components": [{"type": "Image", "color": "#12"}]}})",
         "#RRGGBB"},
        {R"({"root": {"name": "A"}, "templates": {"t": {"name": "T", "components": [{"type": "Label", "hAlign": "up"}]}}})",
         "element \"template t: T\": unknown hAlign"},
        {R"({"root": {"name": "A", "components": [{"type": "ScrollView", "content": "C"}]}})",
         "ScrollView content \"C\" not found"},
        {R"({"root": {"name": "A"}, "references": {"label_X": "Missing"}})",
         "reference \"label_X\" names no element \"Missing\""},
    };
    for (const Case& c : cases) {
        // A new string for each case, so that a message left from the case before cannot satisfy
        // the search.
        std::string error;
        // The layout comes from the string; the file name passed with it is what the messages are
        // expected to start with.
        EXPECT_FALSE(LoadLayoutText(c.text, "bad.json", &error)) << c.text;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST_F(TemplateStage, TemplateCopiesAreDeepAndIndependent) {
    // Registered before the load, because the template below uses Spin and an unknown type would
    // refuse the whole layout.
    BehaviourRegistry::Register<Spin>("Spin");
    std::string error;
    auto doc = LoadLayoutText(R"({
      "root": {"name": "Canvas", "children": [
        {"name": "Column", "components": [{"type": "VerticalLayoutGroup"}]}]},
      "templates": {"template_Slot": {"name": "Slot", "sizeDelta": [1080, 300],
        "components": [{"type": "Image", "picture": "bg"}, {"type": "Spin", "settings": {"speed": 90}},
                       {"type": "ScrollView", "content": "Inner"}],
        "children": [{"name": "Inner", "stretch": true,
                      "components": [{"type": "Label", "text": "hello"}]}]}}
    })",
                              "t.json", &error);
    ASSERT_TRUE(doc) << error;
    // This refers to an element held through doc, so doc must live as long as templ is used, even
    // after its root has moved to the stage.
    const Element& templ = *doc->templates.at("template_Slot");
    stage->canvas().AddChild(std::move(doc->root));
    Element& column = *stage->Find("Column");
    Element& a = Instantiate(templ, column);
    Element& b = Instantiate(templ, column);
    // Instantiate appends, so the first copy is child 0 and the second is child 1.
    EXPECT_EQ(column.Child(1), &b);  // the last child
    EXPECT_EQ(a.Find("Inner")->Get<Label>()->text(), "hello");
    a.Find("Inner")->Get<Label>()->SetText("changed");
    // Only alpha changes, on one copy. The layout sets no colour, so the other copy must keep the
    // alpha of 1 it started with.
    a.Get<Image>()->color.a = 0.5f;
    EXPECT_EQ(b.Find("Inner")->Get<Label>()->text(), "hello");
    EXPECT_EQ(templ.Find("Inner")->Get<Label>()->text(), "hello");
    EXPECT_EQ(b.Get<Image>()->color.a, 1);
    EXPECT_EQ(a.Get<Image>()->picture, b.Get<Image>()->picture);  // pictures are shared
    ASSERT_NE(b.Get<Spin>(), nullptr);
    EXPECT_EQ(b.Get<Spin>()->speed, 90);
    // The name given at registration has to come back from a copy as well as from a loaded
    // instance.
    EXPECT_EQ(b.Get<Spin>()->TypeName(), "Spin");
    // References inside the copy point into the copy.
    EXPECT_EQ(b.Get<ScrollView>()->content.Get(), b.Find("Inner"));
    // Template behaviours never run; the copies on the stage do.
    loop().Frame(0.01);
    EXPECT_TRUE(b.Get<Spin>()->started());
    EXPECT_FALSE(templ.Get<Spin>()->started());
}

}  // namespace

namespace {

// A layout naming a base: the base's tree with this one's root parts after the base root's, and
// both sets of templates and references.
TEST(LayoutFile, ALayoutOnABaseAddsItsRootPartsTemplatesAndReferences) {
    testing_support::TempDir dir;
    // ASSERT_TRUE needs a function that returns void, which this lambda is; on failure it leaves
    // the lambda and not the test around it.
    const auto write = [&](const char* name, const char* text) {
        ASSERT_TRUE(WriteFileAtomic(dir.path() / name, text));
    };
    write("base.json", R"({"root": {"name": "Canvas", "children": [{"name": "Column"}],
                                     "components": [{"type": "Image", "color": "#FF0000"}]},
                           "templates": {"template_A": {"name": "A"}, "template_B": {"name": "B"}},
                           "references": {"column": "Column", "a": "template_A"}})");
    // This overlaps the base on purpose. "template_B" and the reference "a" exist in both files
    // and the later layout wins: "a" moves from template_A to template_B. What only the base has,
    // such as template_A and "column", stays. The root name "Ignored" has no effect, while its
    // child and its Button join those of the base root.
    write("over.json", R"({"base": "base.json",
                           "root": {"name": "Ignored", "children": [{"name": "Light"}],
                                    "components": [{"type": "Button"}]},
                           "templates": {"template_B": {"name": "B2"}},
                           "references": {"light": "Light", "a": "template_B"}})");
    std::string error;
    auto doc = LoadLayoutFile(dir.path() / "over.json", &error);
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(doc->root->name(), "Canvas");
    ASSERT_EQ(doc->root->childCount(), 2u);
    EXPECT_EQ(doc->root->Child(0)->name(), "Column");
    EXPECT_EQ(doc->root->Child(1)->name(), "Light");
    EXPECT_NE(doc->root->Get<Image>(), nullptr);
    EXPECT_NE(doc->root->Get<Button>(), nullptr);
    EXPECT_EQ(doc->templates.at("template_A")->name(), "A");
    EXPECT_EQ(doc->templates.at("template_B")->name(), "B2");
    EXPECT_EQ(doc->references.at("column"), "Column");
    EXPECT_EQ(doc->references.at("light"), "Light");
    EXPECT_EQ(doc->references.at("a"), "template_B");

    // The second case expects a complaint about the folder and not about reading, so a path
    // leaving the folder is told apart from a file that cannot be read.
    struct Case {
        const char* text;
        const char* error;
    } refused[] = {
        {R"({"base": "missing.json", "root": {"name": "C"}})",
         "bad.json: base layout missing.json cannot be read"},
        {R"({"base": "../base.json", "root": {"name": "C"}})",
         "bad.json: \"base\" must name a layout file of the same folder"},
        {R"({"base": "bad.json", "root": {"name": "C"}})",
         "bad.json: base layout bad.json cannot be read"},  // names itself, at any depth
        {R"({"base": "base.json", "root": {"name": "C", "children": {"name": "X"}}})",
         "bad.json: \"children\" of the root must be a list"},
    };
    // Every case overwrites the same bad.json, which is what lets the third one name itself as its
    // base. The error string is shared and compared whole, so each failed load has to replace the
    // old text rather than add to it.
    for (const auto& c : refused) {
        write("bad.json", c.text);
        EXPECT_FALSE(LoadLayoutFile(dir.path() / "bad.json", &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
