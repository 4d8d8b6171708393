/*
 * Checks what a Passage copies, shares or takes over when it is built, and what UpdatePassage
 * leaves alone when it refills one. The tests build objects directly, then change the sources or
 * compare addresses to tell a copy from a shared object. Two more tests cover Var and AnimPatches,
 * where the C++ type of the argument decides which value field is filled.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "story/passage.hpp"
#include "story/var.hpp"

using namespace morvane;
using PT = Variables::PassageType;

namespace {
// Arguments are positional: after kind and id come the next id, entities, background, animations,
// choices, conditions, assignments, position, scale, slot height, split and texts.
Passage Empty(PT type, const std::string& id) {
    return Passage(type, id, "", {}, Background(), {}, {}, {}, {}, {}, {}, 0,
                   Variables::Split::None, {});
}
}  // namespace

TEST(Passage, EmptyListsAndSnapshots) {
    Passage p = Empty(PT::Dialog, "p1");
    EXPECT_EQ(p.type, PT::Dialog);
    EXPECT_EQ(p.id, "p1");
    EXPECT_FALSE(p.idPrevious.has_value());
    EXPECT_TRUE(p.D_Global.empty());
    EXPECT_TRUE(p.D_Local.empty());
    EXPECT_TRUE(p.L_Entities.empty() && p.L_Textes.empty() && p.L_Animations.empty() &&
                p.L_Choice.empty() && p.L_Condition.empty() && p.L_SetVariable.empty());
    EXPECT_FALSE(p.background.name.has_value());
}

TEST(Passage, CopiesEntitiesAndChoicesSharesTextsAndTakesTheAnimationList) {
    std::vector<Entity> entities{
        Entity("hero", "hero_sad", {1, 2, 0}, {0, 0, 90}, {1, 1, 0}, 0.5f)};
    auto text = std::make_shared<Quorvel::Text>(
        "bubble", "Hello", Variables::TextVerticalAlign::Top, Margin(1, 2, 3, 4), Padding(), "Ana");
    TextList textes{text};
    std::vector<AnimPatches> anims{
        AnimPatches(Variables::Op::Append, "g,hero,opacity", 0.f, "Linear", 1.f, 0, "yoyo", 0.f)};
    // Moving a vector hands over its heap buffer, so the address is noted before the move. Finding
    // the same address in the passage later proves that no step on the way copied the list.
    const AnimPatches* animStorage = anims.data();
    auto bg = std::make_shared<Background>("sky", Vector3{}, Vector3{1, 1, 0});
    auto margin = std::make_shared<Margin>(5, 5, 5, 5);
    std::vector<Choice> choices{Choice("Go", "p2", {}, {}, bg, entities, 300, margin,
                                       Variables::TextVerticalAlign::Bottom)};
    std::vector<Condition> conditions{Condition("p3", std::nullopt)};

    Passage p(PT::Narration, "p1", "p2", entities, Background("bg", {}, {}), std::move(anims),
              choices, conditions, {"x=1"}, {1, 2, 0}, {1, 1, 0}, 900, Variables::Split::Vertical,
              textes);

    // Sources are changed after construction. The second change reaches a list inside an option,
    // so copying the outer vector alone is not enough: the option's entities must be separate too.
    entities[0].name = "changed";
    choices[0].L_Entities[0].name = "changed";
    EXPECT_EQ(p.L_Entities[0].name, "hero");
    EXPECT_EQ(p.L_Choice[0].L_Entities[0].name, "hero");
    // The option keeps the reader's background and margin objects, and the text blocks are
    // the very objects of the given list.
    EXPECT_EQ(p.L_Choice[0].background.get(), bg.get());
    EXPECT_EQ(p.L_Choice[0].margin.get(), margin.get());
    EXPECT_EQ(p.L_Textes[0].get(), text.get());
    EXPECT_EQ(p.L_Animations.data(), animStorage);
    EXPECT_EQ(p.L_Condition[0].target, "p3");
    EXPECT_FALSE(p.L_Condition[0].expression.has_value());
    EXPECT_EQ(p.slotHeight, 900);
    EXPECT_EQ(p.split, Variables::Split::Vertical);
}

TEST(Passage, UpdateKeepsKindIdAndSnapshotsAndReplacesEveryList) {
    // Each list starts with one element, so an update that appended to a list or forgot one would
    // leave it non-empty and fail the checks below.
    Passage p(PT::Choice, "c", "", {Entity()}, Background("a", {}, {}), {AnimPatches()}, {Choice()},
              {Condition("t", "x==1")}, {"x=1"}, {}, {}, 10, Variables::Split::None,
              {std::make_shared<Quorvel::Text>()});
    p.D_Global.insert_or_assign("g", Var("g", 3));
    p.D_Local.insert_or_assign("l", Var("l", true));
    // Kind and id are not among the arguments, and neither are the two snapshots filled just
    // above, so an update has to leave them as they were.
    p.UpdatePassage("n", {}, Background(), {}, {}, {}, {}, {2, 0, 0}, {}, 20,
                    Variables::Split::Horizontal, {});
    EXPECT_EQ(p.type, PT::Choice);
    EXPECT_EQ(p.id, "c");
    EXPECT_EQ(p.D_Global.at("g").valueInt, 3);
    EXPECT_TRUE(p.D_Local.at("l").valueBool);
    EXPECT_EQ(p.idNext, "n");
    EXPECT_TRUE(p.L_Entities.empty() && p.L_Textes.empty() && p.L_Animations.empty() &&
                p.L_Choice.empty() && p.L_Condition.empty() && p.L_SetVariable.empty());
    EXPECT_EQ(p.slotHeight, 20);
    EXPECT_FLOAT_EQ(p.position.x, 2);
}

TEST(Var, ConstructorsByValueType) {
    Var i("score", 5);
    EXPECT_EQ(i.type, Variables::VariableType::Int);
    EXPECT_EQ(i.valueInt, 5);
    EXPECT_FALSE(i.valueString.has_value());
    EXPECT_FALSE(i.valueBool);
    Var b("met", true);
    EXPECT_EQ(b.type, Variables::VariableType::Bool);
    EXPECT_TRUE(b.valueBool);
    EXPECT_EQ(b.valueInt, 0);
    Var s("name", "Ana");  // a literal is a text, not a bool
    EXPECT_EQ(s.type, Variables::VariableType::String);
    EXPECT_EQ(s.valueString, "Ana");
}

TEST(AnimPatches, ExactlyOneValueIsSet) {
    // The third argument selects the constructor: a float fills floatValue and a std::string fills
    // stringValue. The other optional stays unset, so has_value tells the two sorts of patch
    // apart.
    AnimPatches f(Variables::Op::Insert, "g,a,scale,x", 0.8f, "OutQuad", 1, 2, "yoyo", 1.5f);
    EXPECT_TRUE(f.floatValue.has_value());
    EXPECT_FALSE(f.stringValue.has_value());
    AnimPatches s(Variables::Op::Append, "g,a,sprite", std::string("hero_happy"), "Linear", 1, 0,
                  "", 0);
    EXPECT_FALSE(s.floatValue.has_value());
    EXPECT_EQ(s.stringValue, "hero_happy");
}
