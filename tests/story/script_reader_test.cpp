/*
 * Feeds XML scripts to Manager_Episode and checks what lands in the current Episode record:
 * passages, variable stores, the fault that stopped a read and the steps that follow a good one.
 * ReadScript works at once and returns success, while ParseXml puts the work off to the end of the
 * frame, so tests that use it run one loop frame before they look. The record is shared and
 * outlives each controller, which is why many case loops clear D_Passage before a read. The last
 * test drives ScriptReader alone, for turning offsets into lines and columns.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/log.hpp"
#include "story/enum_names.hpp"
#include "story/manager_episode.hpp"
#include "story_fixture.hpp"

using namespace morvane;
using PT = Variables::PassageType;
using VA = Variables::TextVerticalAlign;
using platform::LogCapture;
using platform::LogLevel;

namespace {

class ScriptReading : public testing_support::StoryTest {
protected:
    // Hooks record what the reading routine does after the script is read.
    void Watch(Manager_Episode& m) {
        // The lambdas write into the fixture's list, which outlives the controllers local to a
        // test. Each step becomes one string, so a single comparison checks both which steps ran
        // and their order.
        m.hooks.saveSerie = [this](const std::string& id) { calls.push_back("save " + id); };
        // The float argument is left unnamed and out of the recorded string, so no test here
        // depends on it.
        m.hooks.loadingEnd = [this](const std::string& tag, float, const std::string& serie,
                                    const std::string& season, const std::string& ep) {
            calls.push_back("loaded " + tag + " " + serie + " " + season + " " + ep);
        };
        m.hooks.showSlot = [this](const std::string& id) { calls.push_back("show " + id); };
        m.hooks.focus = [this](const std::string& id) { calls.push_back("focus " + id); };
    }
    // The reference points into the current episode's passages and is stale once D_Passage is
    // cleared.
    const Passage& P(const std::string& id) { return episode().D_Passage.at(id); }
    std::vector<std::string> calls;
};

// A minimal slot passage, for scripts written inline.
std::string Slot(const std::string& id, const std::string& next, const std::string& margin = "1") {
    // The top margin is passed as text and not as a number, so a test can write "2.5" or "2,5" and
    // see how the reader takes each form. The other margins and the padding are 0.
    return "<passage id=\"" + id +
           "\" type=\"narration\"><format height=\"10\"/>"
           "<position x=\"0\" y=\"0\"/><scale x=\"1\" y=\"1\"/><next>" +
           next +
           "</next>"
           "<background><image>b</image><position x=\"0\" y=\"0\"/><scale x=\"1\" y=\"1\"/>"
           "</background><textes><t><valign>top</valign><text>x</text>"
           "<margin top=\"" +
           margin +
           "\" bottom=\"0\" left=\"0\" right=\"0\"/>"
           "<padding top=\"0\" bottom=\"0\" left=\"0\" right=\"0\"/></t></textes></passage>";
}

}  // namespace

// The expected values mirror every_kind.xml, so a change to that script has to be matched here.
TEST_F(ScriptReading, EveryKindAndValueForm) {
    Manager_Episode m;
    ASSERT_TRUE(m.ReadScript(Fixture("every_kind.xml")));
    Episode& e = episode();
    EXPECT_EQ(e.idFirstPassage, "p9");  // first in the document, not the smallest id
    std::vector<std::string> order;
    // Iteration follows the document, not the ids: a sorted map would put "a1" first and "p2"
    // before "p9".
    for (const auto& [id, p] : e.D_Passage) order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::string>{"p9", "p2", "p3", "v1", "c1", "ch", "j1", "a1",
                                               "end", "de", "odd"}));

    const Passage& n = P("p9");
    EXPECT_EQ(n.type, PT::Narration);
    EXPECT_EQ(n.slotHeight, 900);
    EXPECT_FLOAT_EQ(n.position.x, 1000.5f);  // "," is a thousands separator
    EXPECT_FLOAT_EQ(n.position.y, -2);
    EXPECT_FLOAT_EQ(n.scale.y, 1.5f);
    EXPECT_EQ(n.idNext, "p2");
    EXPECT_EQ(n.background.name, "forest_day");
    EXPECT_FLOAT_EQ(n.background.position.y, 10);
    EXPECT_EQ(n.split, Variables::Split::Vertical);
    // The size checks are fatal where elements are indexed next, so a short list stops the test
    // instead of being read past its end.
    ASSERT_EQ(n.L_Entities.size(), 1u);
    EXPECT_EQ(n.L_Entities[0].name, "ana");
    EXPECT_FLOAT_EQ(n.L_Entities[0].rotation.z, 15);
    EXPECT_FLOAT_EQ(n.L_Entities[0].opacity, 0.75f);
    ASSERT_EQ(n.L_Animations.size(), 3u);
    EXPECT_EQ(n.L_Animations[0].op, Variables::Op::Append);
    EXPECT_EQ(n.L_Animations[0].easeLoops, 0);
    // An animation value that parses as a number fills floatValue and leaves stringValue empty;
    // other text does the reverse. The fallback of -1 turns a missing number into a plain
    // mismatch.
    EXPECT_FLOAT_EQ(n.L_Animations[0].floatValue.value_or(-1), 0.8f);
    EXPECT_FALSE(n.L_Animations[0].stringValue.has_value());
    EXPECT_EQ(n.L_Animations[1].op, Variables::Op::Insert);
    EXPECT_FLOAT_EQ(n.L_Animations[1].insertTime, 1.5f);
    EXPECT_EQ(n.L_Animations[1].stringValue, "ana_angry");
    EXPECT_FALSE(n.L_Animations[1].floatValue.has_value());
    EXPECT_EQ(n.L_Animations[1].easeLoopType, "yoyo");
    EXPECT_FLOAT_EQ(n.L_Animations[2].floatValue.value_or(-1), 12);  // digits-only picture name
    EXPECT_FALSE(n.L_Animations[2].stringValue.has_value());
    EXPECT_EQ(n.L_Animations[2].easeLoops, -1);
    ASSERT_EQ(n.L_Textes.size(), 2u);
    EXPECT_EQ(n.L_Textes[0]->text, "Hello & welcome, <friend>");
    EXPECT_EQ(n.L_Textes[0]->vAlign, VA::Bottom);
    EXPECT_EQ(n.L_Textes[0]->speaker, "Ana");
    EXPECT_EQ(n.L_Textes[0]->background, "bubble_white");
    EXPECT_FLOAT_EQ(n.L_Textes[0]->margin.right, 4);
    EXPECT_FLOAT_EQ(n.L_Textes[0]->padding.left, 7);
    EXPECT_EQ(n.L_Textes[1]->vAlign, VA::Top);  // "middle" is no keyword
    EXPECT_EQ(n.L_Textes[1]->text, "  spaced  ");
    EXPECT_EQ(n.L_Textes[1]->background, "");
    EXPECT_EQ(P("p2").split, Variables::Split::Horizontal);
    EXPECT_EQ(P("p3").split, Variables::Split::None);
    EXPECT_EQ(P("p3").type, PT::Info);

    // Assignments are kept as text, spaces in the value included; reading the script does not
    // carry them out.
    EXPECT_EQ(P("v1").L_SetVariable, (std::vector<std::string>{"score += 2", "hero = Ana Maria"}));
    EXPECT_EQ(P("v1").idNext, "c1");
    const auto& branches = P("c1").L_Condition;
    ASSERT_EQ(branches.size(), 3u);
    EXPECT_EQ(branches[0].expression, "score >= 2");
    EXPECT_EQ(branches[1].expression, "");
    // An empty expression and an absent one stay distinct: the second branch holds an empty
    // string, the third holds no value.
    EXPECT_FALSE(branches[2].expression.has_value());
    EXPECT_EQ(P("c1").idNext, "");

    const Passage& ch = P("ch");
    EXPECT_EQ(ch.slotHeight, 1920);
    ASSERT_EQ(ch.L_Choice.size(), 2u);
    EXPECT_EQ(ch.L_Choice[0].vAlign, VA::Center);  // "middle" centres an option
    EXPECT_EQ(ch.L_Choice[1].vAlign, VA::Top);
    EXPECT_EQ(ch.L_Choice[0].height, 250);
    EXPECT_FLOAT_EQ(ch.L_Choice[0].scale.y, 4);
    EXPECT_EQ(ch.L_Choice[0].background->name, "opt_a");
    EXPECT_FLOAT_EQ(ch.L_Choice[0].margin->left, 20);
    EXPECT_EQ(ch.L_Choice[0].target, "j1");
    EXPECT_EQ(ch.L_Choice[1].L_Entities.at(0).name, "cat");
    EXPECT_EQ(ch.idNext, "");

    EXPECT_EQ(P("j1").idNext, "a1");
    EXPECT_EQ(P("a1").type, PT::Achievement);
    EXPECT_EQ(P("end").idNext, "");
    EXPECT_EQ(P("de").idNext, "");  // a dead end never links onward
    EXPECT_EQ(P("de").slotHeight, 600);
    const Passage& odd = P("odd");  // unknown keyword: an empty narration
    EXPECT_EQ(odd.type, PT::Narration);
    EXPECT_EQ(odd.slotHeight, 0);
    EXPECT_EQ(odd.idNext, "");
    EXPECT_FALSE(odd.background.name.has_value());
    EXPECT_EQ(odd.split, Variables::Split::Horizontal);

    // Declarations: "float" is ignored; current stores start from the declared values.
    std::vector<std::string> globals;
    for (const auto& [k, v] : e.D_Global_Init)
        globals.push_back(k + ":" + std::string(NameOf(v.type)));
    EXPECT_EQ(globals, (std::vector<std::string>{"score:Int", "met:Bool", "hero:String"}));
    // Nothing was restored before this read, so the current stores begin as copies of the declared
    // ones.
    EXPECT_EQ(e.D_Global_Current, e.D_Global_Init);
    EXPECT_EQ(e.D_Local_Current.at("tries").valueInt, 0);
    EXPECT_EQ(e.D_Global_Init.at("hero").valueString, "");
}

// The global stores are replaced as a whole and not merged; a merge would still hold "first"
// beside the other two.
TEST_F(ScriptReading, LaterGlobalElementReplacesEarlierDeclarations) {
    Manager_Episode m;
    ASSERT_TRUE(m.ReadScript(Fixture("two_globals.xml")));
    EXPECT_FALSE(episode().D_Global_Init.contains("first"));
    EXPECT_TRUE(episode().D_Global_Init.contains("second"));
    EXPECT_TRUE(episode().D_Global_Init.contains("third"));
}

TEST_F(ScriptReading, RestoredCurrentStoresAreKeptAndPreviousGlobalsCarryOver) {
    // The finish values of this earlier episode are the source of the carry-over. The controller
    // finds the episode through the previousEpisodeId hook set below.
    Episode& previous =
        Variables::currentSerie->D_Episode.try_emplace("e0", "e0", "s1").first->second;
    previous.D_Global_Finish.insert_or_assign("score", Var("score", 7));
    previous.D_Global_Finish.insert_or_assign("flag", Var("flag", true));  // declared as Int below
    previous.D_Global_Finish.insert_or_assign("extra", Var("extra", "kept"));
    // Stands for a restored save: the declaration alone would give "tries" the value 0, so a 3
    // after the read shows that the store was left as it was.
    episode().D_Local_Current.insert_or_assign("tries", Var("tries", 3));

    Manager_Episode m;
    m.hooks.previousEpisodeId = [] { return std::optional<std::string>("e0"); };
    ASSERT_TRUE(
        m.ReadScript("<s><global><v name=\"score\" type=\"integer\"/>"
                     "<v name=\"flag\" type=\"integer\"/></global>"
                     "<local><v name=\"tries\" type=\"integer\"/></local>"
                     "<passage id=\"x\" type=\"end\"/></s>"));
    const Episode& e = episode();
    EXPECT_EQ(e.D_Global_Init.at("score").valueInt, 7);
    // The declared type wins, but the value fields are carried over as they were. The old flag was
    // a Bool holding true, so the new Int has valueInt 0 and valueBool true.
    EXPECT_EQ(e.D_Global_Init.at("flag").type, Variables::VariableType::Int);
    EXPECT_EQ(e.D_Global_Init.at("flag").valueInt, 0);
    EXPECT_TRUE(e.D_Global_Init.at("flag").valueBool);
    // A variable that this script does not declare is carried over all the same.
    EXPECT_EQ(e.D_Global_Init.at("extra").valueString, "kept");
    EXPECT_EQ(e.D_Global_Current.at("score").valueInt, 7);  // was empty: filled from Init
    EXPECT_EQ(e.D_Local_Current.at("tries").valueInt, 3);   // restored: untouched

    Manager_Episode preview(ScreenIds::kPreview);
    // The hook is the same as before, so only the screen id can account for the different result.
    preview.hooks.previousEpisodeId = m.hooks.previousEpisodeId;
    episode().D_Global_Current.clear();
    ASSERT_TRUE(
        preview.ReadScript("<s><global><v name=\"score\" type=\"integer\"/></global>"
                           "<passage id=\"x\" type=\"end\"/></s>"));
    EXPECT_EQ(episode().D_Global_Init.at("score").valueInt, 0);  // no carry-over in preview
}

// Margins are read with the device's separator, positions with the point whatever the device uses.
// A whole number such as "2" has no separator and reads the same under both settings.
TEST_F(ScriptReading, DecimalFormsFollowTheDeviceOnlyForLocalDecimals) {
    struct Case {
        const char* separator;
        std::string script;
        bool ok;
    };
    const std::string posPoint =
        "<passage id=\"a\" type=\"jump\"><next>b</next></passage>" + Slot("b", "a", "2");
    const Case cases[] = {
        {".", "<s>" + Slot("a", "a", "2.5") + "</s>", true},
        {",", "<s>" + Slot("a", "a", "2.5") + "</s>", false},
        {",", "<s>" + Slot("a", "a", "2,5") + "</s>", true},
        {",", "<s>" + Slot("a", "a", "2") + "</s>", true},
        {".", "<s>" + Slot("a", "a", "2") + "</s>", true},
    };
    for (const auto& c : cases) {
        platform::Settings::Get().decimalSeparator = c.separator;
        // Without this the "a" of an earlier case would still be in the record and could answer
        // for a read that stored nothing.
        episode().D_Passage.clear();
        Manager_Episode m;
        LogCapture log;
        EXPECT_EQ(m.ReadScript(c.script), c.ok) << c.separator << " " << c.script;
        if (c.ok) {
            const float top = P("a").L_Textes.at(0)->margin.top;
            // Taking the comma in "2,5" for a thousands separator would give 25, which fails here.
            EXPECT_TRUE(top == 2.5f || top == 2.f) << top;
        } else {
            EXPECT_TRUE(log.Contains("attribute \"top\" of <margin>"));
        }
    }
    // Positions are decimals: the point on every device.
    platform::Settings::Get().decimalSeparator = ",";
    episode().D_Passage.clear();
    Manager_Episode m;
    std::string script = Slot("a", "a");
    // Replaces the first match, which is the passage's own position; the background has the same
    // text further on. 15 is the length of the piece being replaced.
    script.replace(script.find("<position x=\"0\""), 15, "<position x=\"2.5\"");
    ASSERT_TRUE(m.ReadScript("<s>" + script + "</s>"));
    EXPECT_FLOAT_EQ(P("a").position.x, 2.5f);
}

TEST_F(ScriptReading, MalformedScriptsStopAtTheFirstFaultAndName) {
    struct Case {
        std::string script;
        std::string expected;  // fragment of the one error line
        // 0 means that the fault has no place in the text, as with an empty script; the check for
        // a position in the message is then skipped.
        int line;
        // Counts the passages completed before the fault. The faulty passage is not among them.
        std::size_t passagesKept;
    };
    const std::string ok = Slot("ok", "ok");
    const Case cases[] = {
        {"<s>" + ok + "\n<passage id=\"p\"><next>x</next></passage></s>",
         "passage \"p\": <passage> has no attribute \"type\"", 2, 1},
        {"<s>" + ok + "\n\n<passage type=\"jump\"><next>x</next></passage></s>",
         "<passage> has no attribute \"id\"", 3, 1},
        {"<s>\n<passage id=\"p\" type=\"jump\"/></s>",
         "passage \"p\": <passage> has no child <next>", 2, 0},
        {"<s><passage id=\"p\" type=\"choice\">\n  <format "
         "height=\"1.5\"/><choices/></passage></s>",
         "attribute \"height\" of <format> is not an integer: \"1.5\"", 2, 0},
        {"<s><passage id=\"p\" type=\"narration\"><format height=\"1\"/>\n<position x=\"a\" "
         "y=\"0\"/></passage></s>",
         "attribute \"x\" of <position> is not a decimal: \"a\"", 2, 0},
        {"<s><global>\n<v name=\"x\" type=\"integer\"/>\n<v name=\"x\" type=\"string\"/></global>"
         "</s>",
         "variable \"x\" is declared twice in <global>", 3, 0},
        {"<s><passage id=\"p\" type=\"end\"><animations>\n<a insert=\"\" easeLoops=\"\" "
         "value=\"1\" "
         "path=\"x\" ease=\"Linear\" easeLoopType=\"\"/></animations></passage></s>",
         "<a> has no attribute \"easeTime\"", 2, 0},
        {"<s><passage id=\"p\" type=\"end\"><animations>\n<a insert=\"soon\" easeLoops=\"\" "
         "value=\"1\" path=\"x\" ease=\"Linear\" easeTime=\"1\" easeLoopType=\"\"/></animations>"
         "</passage></s>",
         "attribute \"insert\" of <a> is not a decimal: \"soon\"", 2, 0},
        {"<s><passage id=\"c\" type=\"condition\"><conditions>\n<b><expression>x==1</expression>"
         "</b></conditions></passage></s>",
         "<b> has no child <target>", 2, 0},
        {"<s>" + ok +
             "<passage id=\"e\" type=\"narration\"><entities>\n<e><name>a</name>"
             "<sprite>b</sprite><position x=\"0\" y=\"0\"/><rotation x=\"0\" y=\"0\"/></e>"
             "</entities></passage></s>",
         "<rotation> has no attribute \"z\"", 2, 1},
        {"<s><passage id=\"e\" type=\"end\"><entities>\n<e><name>a</name><sprite>b</sprite>"
         "<position x=\"0\" y=\"0\"/><rotation x=\"0\" y=\"0\" z=\"0\"/><scale x=\"1\" y=\"1\"/>"
         "<opacity>half</opacity></e></entities></passage></s>",
         "text of <opacity> is not a decimal: \"half\"", 2, 0},
        {"<s>\n  <passage id=\"p\" type=\"end\"></s>", "not an XML document", 2, 0},
        {"plain text, no markup", "not an XML document", 1, 0},
        {"", "not an XML document", 0, 0},
        {"<s><v/></s>", "the script holds no <passage> element", 1, 0},
        // Declarations come before every passage wherever they stand: a faulty one after the
        // passages is the fault, and no passage is kept (nor a passage's own fault logged).
        {"<s>" + ok +
             "<passage id=\"p\"><next>x</next></passage><global>\n<v name=\"x\" "
             "type=\"integer\"/>\n<v name=\"x\" type=\"string\"/></global></s>",
         "variable \"x\" is declared twice in <global>", 3, 0},
        {"<s>" + ok + "<local>\n<v type=\"integer\"/></local></s>", "<v> has no attribute \"name\"",
         2, 0},
    };
    for (const auto& c : cases) {
        episode().D_Passage.clear();
        Manager_Episode m;
        Watch(m);
        // The list belongs to the fixture, so steps recorded in one case would otherwise show up
        // in the next.
        calls.clear();
        LogCapture log;
        m.ParseXml(c.script);
        loop().Frame(0.016);
        SCOPED_TRACE(c.script);
        EXPECT_TRUE(calls.empty());  // nothing saved, reported or shown
        // Exactly one error shows that reading did not go on to report faults further down. The
        // check is fatal because the next line takes the last log entry.
        ASSERT_EQ(log.Count(LogLevel::Error), 1u);
        const std::string& line = log.Lines().back().text;
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
        // Fatal, because the optional is dereferenced right after.
        ASSERT_TRUE(m.LastFault().has_value());
        EXPECT_EQ(m.LastFault()->line, c.line);
        if (c.line > 0) {
            EXPECT_NE(line.find("(line " + std::to_string(c.line) + ", column "), std::string::npos)
                << line;
        }
        EXPECT_EQ(episode().D_Passage.size(), c.passagesKept);
    }
}

TEST_F(ScriptReading, RoutineReadsAfterTheFrameThenSavesReportsAndShowsTheStartPassage) {
    struct Case {
        bool replay;
        std::optional<std::string> saved;
        std::string start;
    };
    // A saved passage id is used only when it is present, not empty and the run is no replay.
    // Otherwise the start is the first passage of the document: the last case has "b" saved but
    // replays, so it shows "a".
    const Case cases[] = {
        {false, std::nullopt, "a"}, {false, "", "a"}, {false, "a", "a"},
        {false, "b", "b"},          {true, "b", "a"},
    };
    const std::string script = "<s>" + Slot("a", "b") + Slot("b", "a") + "</s>";
    for (const auto& c : cases) {
        Variables::isAReplay = c.replay;
        episode().idCurrentPassage = c.saved;
        Manager_Episode m;
        Watch(m);
        calls.clear();
        m.ParseXml(script);
        EXPECT_TRUE(calls.empty());  // not before the end of the frame
        loop().Frame(0.016);
        EXPECT_EQ(calls,
                  (std::vector<std::string>{"save 1", "loaded episode 1 s1 e1", "show " + c.start}))
            << c.replay << " " << c.saved.value_or("(none)");
    }
}

// The saved id "b" is ignored in the preview, which starts at "a" and only then focuses on "b".
TEST_F(ScriptReading, PreviewShowsTheFirstPassageFocusesAndKeepsKindsAcrossScripts) {
    Manager_Episode m(ScreenIds::kPreview);
    Watch(m);
    m.needToFocus = true;
    m.focusId = "b";
    episode().idCurrentPassage = "b";
    m.ParseXml("<s>" + Slot("a", "b") + Slot("b", "a") + "</s>");
    loop().Frame(0.016);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"save 1", "loaded episode 1 s1 e1", "show a", "focus b"}));
    // The request to focus is used up by one read and has to be set again for another.
    EXPECT_FALSE(m.needToFocus);
    // The author changes the kind of "b": the passage keeps its first kind, the content changes.
    episode().D_Passage.at("b").D_Global.insert_or_assign("x", Var("x", 1));
    // The second read updates the stored passage in place. Fields filled from the script are
    // emptied first, so the old height and texts are gone, while the kind and the passage's own
    // variables stay.
    ASSERT_TRUE(m.ReadScript("<s>" + Slot("a", "b") +
                             "<passage id=\"b\" type=\"jump\"><next>a</next></passage></s>"));
    EXPECT_EQ(P("b").type, PT::Narration);
    EXPECT_EQ(P("b").slotHeight, 0);
    EXPECT_TRUE(P("b").L_Textes.empty());
    EXPECT_TRUE(P("b").D_Global.contains("x"));

    Manager_Episode devScreen(ScreenIds::kPreview);
    devScreen.dev = true;
    Watch(devScreen);
    calls.clear();
    devScreen.needToFocus = true;
    LogCapture log;
    devScreen.ParseXml("<s>" + Slot("a", "a") + "</s>");
    loop().Frame(0.016);
    // The last recorded step is the show, although a focus was asked for.
    EXPECT_EQ(calls.back(), "show a");          // no focus with the developer flag
    EXPECT_TRUE(log.Has(LogLevel::Info, "a"));  // each id is logged
}

TEST_F(ScriptReading, DuplicateIdUpdatesTheFirstPassage) {
    Manager_Episode m;
    ASSERT_TRUE(m.ReadScript("<s><passage id=\"a\" type=\"end\"/>" + Slot("a", "z") + "</s>"));
    EXPECT_EQ(episode().D_Passage.size(), 1u);
    // The kind stays that of the first element while the link comes from the second, the same rule
    // as for a script read again in the preview.
    EXPECT_EQ(P("a").type, PT::End);
    EXPECT_EQ(P("a").idNext, "z");
}

TEST_F(ScriptReading, HostileDocumentsNeitherCrashNorBlowUp) {
    // Very deep nesting.
    std::string deep = "<s>";
    // With 200000 levels, a reader that called itself once for each level could run out of stack.
    for (int i = 0; i < 200000; ++i) deep += "<d>";
    deep += "<passage id=\"a\" type=\"end\"/>";
    for (int i = 0; i < 200000; ++i) deep += "</d>";
    deep += "</s>";
    Manager_Episode m;
    EXPECT_TRUE(m.ReadScript(deep));
    // The passage is found although it stands far below the root element.
    EXPECT_EQ(episode().idFirstPassage, "a");

    // Passages nested in each other's "next": every level would read all text below it.
    std::string nested = "<s>";
    // Each level adds 10 characters, so the outermost "next" holds 200000. Reading the text for
    // all 20000 levels would copy 10 x (20000 x 20001 / 2), about 2 billion characters, so the
    // reader has to refuse.
    const int levels = 20000;
    for (int i = 0; i < levels; ++i) {
        nested += "<passage id=\"p" + std::to_string(i) + "\" type=\"jump\"><next>xxxxxxxxxx";
    }
    for (int i = 0; i < levels; ++i) nested += "</next></passage>";
    nested += "</s>";
    episode().D_Passage.clear();
    LogCapture log;
    EXPECT_FALSE(m.ReadScript(nested));
    EXPECT_TRUE(log.Contains("is too large to read"));
}

TEST_F(ScriptReading, MissingEpisodeRecordIsReportedNotCrashed) {
    // Points the current id at an episode that the series does not hold, so there is no record to
    // read into.
    Variables::idCurrentEpisode = "nope";
    Manager_Episode m;
    LogCapture log;
    EXPECT_FALSE(m.ReadScript("<s>" + Slot("a", "a") + "</s>"));
    EXPECT_TRUE(log.Contains("no episode record \"nope\""));
    pugi::xml_document doc;
    doc.load_string("<passage id=\"a\" type=\"end\"/>");
    // AddPassage can be called without ReadScript, so it has to notice the missing record by
    // itself.
    EXPECT_FALSE(m.AddPassage(doc.first_child()));
}

TEST_F(ScriptReading, MixedContentReadsEveryTextInOrderWhateverTheParse) {
    // The reader's parse keeps the text before an element's first child as the element's
    // value; a passage handed in from a document parsed with the default flags keeps it as a
    // child node (read by a reader that has loaded no script). Both read the same.
    struct Case {
        std::string next;
        std::string expected;
    };
    // The text of nested elements is joined in document order, with comments left out and CDATA
    // taken literally. In the row with "&amp;" the single space inside <i> is dropped, because
    // pugixml discards text made only of white space by default; the two spaces left are those
    // around the element.
    const Case cases[] = {
        {"plain", "plain"},
        {"a<i>b</i>c", "abc"},
        {"<i>b</i>c", "bc"},
        {"a<i>b<u>c</u>d</i>e<i/>f", "abcdef"},
        {"a<![CDATA[<b>]]>c", "a<b>c"},
        {"<![CDATA[x]]>y", "xy"},
        {"a<!-- note -->b", "ab"},
        {"a &amp; <i> </i> b", "a &  b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        const std::string passage =
            "<passage id=\"j\" type=\"jump\"><next>" + c.next + "</next></passage>";
        episode().D_Passage.clear();
        Manager_Episode m;
        ASSERT_TRUE(m.ReadScript("<s>" + passage + "</s>"));
        EXPECT_EQ(P("j").idNext, c.expected);

        // Cleared again so that the second check cannot pass on the passage stored by the first
        // read.
        episode().D_Passage.clear();
        pugi::xml_document doc;
        // Uses pugixml's default flags, which keep leading text as a child node.
        ASSERT_TRUE(doc.load_string(passage.c_str()));
        ASSERT_TRUE(m.AddPassage(doc.first_child()));
        EXPECT_EQ(P("j").idNext, c.expected);
    }
}

namespace {

// Line look-up counted the lines from the start of the text for every passage, so the linter
// took time in the square of the script; one index of line starts must give the same places.
TEST(ScriptReaderLocate, LineIndexGivesTheSamePlacesAsCountingFromTheStart) {
    // Mixes plain and carriage-return line ends, an empty line, indentation and a last line
    // without a break, the places where a line index is easily off by one.
    const std::string text =
        "<episode>\n<passage id=\"a\"/>\r\n\n  <passage id=\"b\"/>\n</episode>";
    ScriptReader reader({});
    ASSERT_TRUE(reader.Load(text));
    const auto counted = [&](std::size_t offset) {
        const std::string_view before = std::string_view(text).substr(0, offset);
        const auto nl = before.rfind('\n');
        return std::pair<int, int>(
            static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1,
            static_cast<int>(offset - (nl == std::string_view::npos ? 0 : nl + 1)) + 1);
    };
    // Runs up to and including the size, so the place just past the last character is checked too.
    for (std::size_t offset = 0; offset <= text.size(); ++offset)
        EXPECT_EQ(reader.Locate(static_cast<std::ptrdiff_t>(offset)), counted(offset)) << offset;
    // A negative offset means no place and gives 0 for both; an offset past the end is treated as
    // the end of the text.
    EXPECT_EQ(reader.Locate(-1), (std::pair<int, int>(0, 0)));
    EXPECT_EQ(reader.Locate(100000), counted(text.size()));
    // A second text loaded into the same reader gets its own index.
    ASSERT_TRUE(reader.Load("\n\n<episode/>"));
    EXPECT_EQ(reader.Locate(2), (std::pair<int, int>(3, 1)));
}

}  // namespace
