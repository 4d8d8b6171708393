/*
 * Pins down the small expression language for story variables: updates through UpdateVariable,
 * comparisons through ResultCondition and the choice of a branch through ResolveCondition, plus
 * the copying of variables between maps and episodes. The fixture fills the global and local maps
 * of the current episode. Manager_Episode is handed no episode and works on those same maps, so
 * the tests read its results back through G and L. Expressions outside the grammar must leave the
 * maps alone and show up in the captured log.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/variable_ops.hpp"
#include "story_fixture.hpp"

using namespace morvane;
using platform::LogCapture;
using platform::LogLevel;

namespace {
class Variables14 : public testing_support::StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        auto& e = episode();
        e.D_Global_Current.insert_or_assign("score", Var("score", 10));
        e.D_Global_Current.insert_or_assign("met", Var("met", true));
        e.D_Global_Current.insert_or_assign("hero", Var("hero", "Ana"));
        // The same name sits in both maps with different values, 1 and 100, so a result tells
        // which map the lookup picked.
        e.D_Global_Current.insert_or_assign("both", Var("both", 1));
        e.D_Local_Current.insert_or_assign("both", Var("both", 100));
        e.D_Local_Current.insert_or_assign("tries", Var("tries", 0));
    }
    // G and L use at(), so a name missing from the map throws instead of quietly adding a default
    // variable.
    const Var& G(const std::string& n) { return episode().D_Global_Current.at(n); }
    const Var& L(const std::string& n) { return episode().D_Local_Current.at(n); }
    Manager_Episode m;
};
}  // namespace

// Each row runs one expression on fresh values and checks only the field that belongs to the
// variable's type; the other value columns are filler.
TEST_F(Variables14, Updates) {
    struct Case {
        std::string expression;
        std::string name;
        bool global;
        int32_t valueInt;  // for Int variables
        std::string valueString;
        bool valueBool;
    };
    // Starting from score 10, "score-=-1" takes away -1 and gives 11. An operand that is no whole
    // number or doesn't fit in 32 bits counts as 0, so "=" stores 0 while "+= 1.5" leaves 10.
    // Blanks are dropped even inside a value, which turns "Ana Maria" into "AnaMaria", and "+="
    // leaves a string as it was.
    const Case cases[] = {
        {"score += 5", "score", true, 15, "", false},
        {"score+=5", "score", true, 15, "", false},
        {"score=-1", "score", true, -1, "", false},  // "=" then -1, not "-="
        {"score-=-1", "score", true, 11, "", false},
        {"score -= 3", "score", true, 7, "", false},
        {"score = abc", "score", true, 0, "", false},  // not a whole number: 0
        {"score += 1.5", "score", true, 10, "", false},
        {"score = 99999999999", "score", true, 0, "", false},
        {"score = 4 = 8", "score", true, 4, "", false},  // further pieces ignored
        {"tries += 2", "tries", false, 2, "", false},
        {"both += 1", "both", true, 2, "", false},  // the global wins
        {"met = FALSE", "met", true, 0, "", false},
        {"met += true", "met", true, 0, "", true},
        {"hero = Ana Maria", "hero", true, 0, "AnaMaria", false},
        {"hero += x", "hero", true, 0, "Ana", false},
    };
    for (const auto& c : cases) {
        // Puts the start values back so that no row builds on the one before. The framework has
        // already called SetUp once, so it has to bear repeated calls with no TearDown between
        // them.
        SetUp();
        m.UpdateVariable(c.expression);
        const Var& v = c.global ? G(c.name) : L(c.name);
        SCOPED_TRACE(c.expression);
        // The type is the one the variable has after the update, so this also decides which column
        // of the row counts.
        switch (v.type) {
            case Variables::VariableType::Int:
                EXPECT_EQ(v.valueInt, c.valueInt);
                break;
            case Variables::VariableType::Bool:
                EXPECT_EQ(v.valueBool, c.valueBool);
                break;
            case Variables::VariableType::String:
                EXPECT_EQ(v.valueString, c.valueString);
                break;
        }
    }
    EXPECT_EQ(L("both").valueInt, 100);
}

// Going past either end of int32_t has to wrap around, where plain signed arithmetic in C++ would
// be undefined.
TEST_F(Variables14, IntArithmeticWrapsAsTwosComplement) {
    episode().D_Global_Current.at("score").valueInt = std::numeric_limits<int32_t>::max();
    m.UpdateVariable("score+=1");
    EXPECT_EQ(G("score").valueInt, std::numeric_limits<int32_t>::min());
    m.UpdateVariable("score-=1");
    EXPECT_EQ(G("score").valueInt, std::numeric_limits<int32_t>::max());
    // The lowest int32_t is itself a valid operand. Taking 2147483647 from it gives -4294967295,
    // and adding 2^32 brings that back into range as 1.
    m.UpdateVariable("score=-2147483648");
    m.UpdateVariable("score-=2147483647");
    EXPECT_EQ(G("score").valueInt, 1);
}

// An unknown name is logged as an error and an unreadable expression as a warning; neither may
// touch a map.
TEST_F(Variables14, UnknownNamesAndExpressionsOutsideTheGrammarChangeNothing) {
    const VarMap before = episode().D_Global_Current;
    const VarMap localBefore = episode().D_Local_Current;
    {
        LogCapture log;
        m.UpdateVariable("ghost = 1");
        EXPECT_TRUE(log.Has(LogLevel::Error,
                            "ERROR : Variable name ghost not in global or local variable"));
    }
    // "met = maybe" is well formed but still refused: a bool takes no unknown word, whereas an int
    // takes "abc" as 0.
    for (const char* bad : {"score", "score=", "=5", "", "met = maybe", "score ++"}) {
        // A new capture for each expression lets the count be exactly one. The message must quote
        // the whole expression, so the empty one appears as two quote marks.
        LogCapture log;
        m.UpdateVariable(bad);
        EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << bad;
        EXPECT_TRUE(log.Contains(std::string("\"").append(bad).append("\""))) << bad;
    }
    EXPECT_EQ(episode().D_Global_Current, before);
    EXPECT_EQ(episode().D_Local_Current, localBefore);
}

// Ordering operators work on ints only: "met > false" and "hero > A" are false whatever the
// values. Strings compare with case, so "ana" is not "Ana", while the words for a bool are read
// without it. As with updates, "both" means the global, here 1.
TEST_F(Variables14, Comparisons) {
    struct Case {
        std::string condition;
        bool expected;
    };
    const Case cases[] = {
        {"score == 10", true},  {"score != 10", false},  {"score >= 10", true},
        {"score > 10", false},  {"score <= 9", false},   {"score < 11", true},
        {"score > -5", true},   {"score == abc", false},  // abc counts as 0
        {"score>=10", true},    {"met == TRUE", true},   {"met != false", true},
        {"met > false", false}, {"hero == Ana", true},   {"hero == ana", false},
        {"hero != Bob", true},  {"hero > A", false},     {"both == 1", true},
        {"tries == 0", true},   {"score = 10", false},  // a lone "=" is no comparison
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m.ResultCondition(c.condition), c.expected) << c.condition;
    }
    LogCapture log;
    EXPECT_FALSE(m.ResultCondition("ghost == 1"));
    // Unlike the message from UpdateVariable, this one doesn't carry the variable's name.
    EXPECT_TRUE(log.Has(LogLevel::Error, "ERROR : Variable name not in global or local variable"));
    // A false result alone can't tell a comparison that doesn't hold from one that can't be read,
    // so the warning is checked as well.
    for (const char* bad : {"score ==", "== 3", "met == maybe", "score = 10"}) {
        LogCapture l;
        EXPECT_FALSE(m.ResultCondition(bad));
        EXPECT_EQ(l.Count(LogLevel::Warning), 1u) << bad;
    }
}

// Branches are tried in order, and one with no condition or an empty one holds. In the second case
// "a" fails because score is 10, "b" is empty and wins, and "c" is not needed. When nothing holds,
// or there are no branches, the result is the text "Error", which callers must tell apart from a
// real target.
TEST_F(Variables14, ResolveConditionTakesTheFirstBranchThatHolds) {
    using C = std::vector<Condition>;
    EXPECT_EQ(m.ResolveCondition(C{{"a", std::nullopt}, {"b", "score == 10"}}), "a");
    EXPECT_EQ(m.ResolveCondition(C{{"a", "score == 1"}, {"b", ""}, {"c", std::nullopt}}), "b");
    EXPECT_EQ(m.ResolveCondition(C{{"a", "score == 1"}, {"b", "hero == Ana"}}), "b");
    EXPECT_EQ(m.ResolveCondition(C{{"a", "score == 1"}, {"b", "met == false"}}), "Error");
    EXPECT_EQ(m.ResolveCondition(C{}), "Error");
}

TEST_F(Variables14, CopyIsDeepAndExact) {
    VarMap target;
    target.insert_or_assign("old", Var("old", 1));
    // The copy replaces what the target held instead of merging into it, so "old" has to
    // disappear.
    m.CopyVar(episode().D_Global_Current, target);
    EXPECT_FALSE(target.contains("old"));
    EXPECT_EQ(target, episode().D_Global_Current);
    target.at("score").valueInt = 99;
    EXPECT_EQ(G("score").valueInt, 10);
    std::vector<std::string> keys;
    for (const auto& [k, v] : target) keys.push_back(k);
    // The copy keeps the order in which SetUp inserted the names; a map sorted by key would give
    // both, hero, met, score.
    EXPECT_EQ(keys, (std::vector<std::string>{"score", "met", "hero", "both"}));
}

// GetPreviousGlobal carries the finishing globals of the named episode into the initial globals of
// the current one. A variable already there keeps its type, and the value goes into the field of
// the incoming type: the bool "score" sets valueBool to true, while type stays Int and valueInt
// stays 0. A name not there yet, such as "name", is added.
TEST_F(Variables14, PreviousGlobalsOverwriteInTheFieldOfTheirTypeOrAreAdded) {
    Episode& previous =
        Variables::currentSerie->D_Episode.try_emplace("e0", "e0", "s1").first->second;
    previous.D_Global_Finish.insert_or_assign("score", Var("score", true));
    previous.D_Global_Finish.insert_or_assign("name", Var("name", "Zed"));
    episode().D_Global_Init.insert_or_assign("score", Var("score", 0));
    m.GetPreviousGlobal("e0");
    const Var& score = episode().D_Global_Init.at("score");
    EXPECT_EQ(score.type, Variables::VariableType::Int);
    EXPECT_EQ(score.valueInt, 0);
    EXPECT_TRUE(score.valueBool);
    EXPECT_EQ(episode().D_Global_Init.at("name").valueString, "Zed");
    m.GetPreviousGlobal("unknown");  // nothing to carry
    EXPECT_EQ(episode().D_Global_Init.size(), 2u);
}
