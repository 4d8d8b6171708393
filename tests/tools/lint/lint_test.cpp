/*
 * Tests the script checker in two ways: in-process, through Check and the Report it returns, and
 * from outside, by running the built morvane-lint. The in-process tests compare the findings, the
 * fault that stops reading, the exit code and the JSON made from the report. The last test
 * compares the program's exit status and printed text for the same kinds of script. Across both, 0
 * means nothing found, 1 means findings and 2 means the script could not be read through.
 */
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/run_program.hpp"
#include "common/temp_dir.hpp"
#include "lint/lint_json.hpp"
#include "lint/script_lint.hpp"
#include "platform/core/files.hpp"

using morvane::tools::Check;
using morvane::tools::Report;

namespace {
std::string LintFixture(const std::string& name) {
    return std::string(MORVANE_FIXTURES_DIR) + "/story/lint/" + name;
}
// A set drops repeats and order, so the cases compare which kinds turn up and not how many
// findings there are.
std::set<std::string> Kinds(const Report& r) {
    std::set<std::string> kinds;
    for (const auto& f : r.findings) kinds.insert(f.kind);
    return kinds;
}
// Runs the built program; returns its exit status and adds its output to `out`.
int RunLint(const std::string& args, std::string& out) {
    const auto run = testing_support::RunProgram("morvane-lint", args);
    out += run.out;
    return run.status;
}
}  // namespace

TEST(Lint, OneFixturePerKindOfFault) {
    struct Case {
        const char* file;
        std::set<std::string> kinds;
        std::string passage;  // the passage the main finding names
        int line;
        int exit;
    };
    const Case cases[] = {
        {"clean.xml", {}, "", 0, 0},
        {"malformed.xml", {"malformed"}, "", 22, 2},
        {"missing_link.xml", {"missing-link"}, "pick", 7, 1},
        {"unreachable.xml", {"unreachable"}, "orphan", 21, 1},
        {"endless_loop.xml", {"endless-loop"}, "loop1", 21, 1},
        {"restart_loop.xml", {"missing-link", "restart-loop", "unreachable"}, "hop", 7, 1},
        {"picture_case.xml", {"picture-case"}, "start", 2, 1},
        {"condition_can_fail.xml", {"condition-can-fail"}, "c", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Report r = Check(platform::ReadFile(LintFixture(c.file)).value_or(""));
        EXPECT_EQ(Kinds(r), c.kinds);
        EXPECT_EQ(r.ExitCode(), c.exit);
        // The clean row has no finding, and front() on an empty vector is undefined.
        if (!r.findings.empty()) {
            EXPECT_EQ(r.findings.front().passageId, c.passage);
            EXPECT_EQ(r.findings.front().line, c.line);
        }
    }
}

TEST(Lint, LoopsWithAWayOutAreNotEndless) {
    // A counter loop through a condition that can leave it is a legitimate stretch.
    const std::string script = R"(<s><global><v name="i" type="integer"/></global>
      <passage id="a" type="variable"><next>c</next><variables><u>i+=1</u></variables></passage>
      <passage id="c" type="condition"><conditions>
        <b><target>a</target><expression>i&lt;3</expression></b><b><target>e</target></b>
      </conditions></passage>
      <passage id="e" type="end"/></s>)";
    EXPECT_TRUE(Check(script).findings.empty());
}

TEST(Lint, DecimalCommaReadsMarginsAsADeviceWithAComma) {
    // The margin top="2.5" on the fifth line is the value that stops reading under a decimal
    // comma. The x="0.5" on the second line uses a point too, but is accepted under both settings.
    const std::string script = R"(<s><passage id="a" type="dialog"><format height="1"/>
      <position x="0.5" y="0"/><scale x="1" y="1"/><next>b</next>
      <background><image>r</image><position x="0" y="0"/><scale x="1" y="1"/></background>
      <textes><t><valign>top</valign><text>x</text>
      <margin top="2.5" bottom="0" left="0" right="0"/>
      <padding top="0" bottom="0" left="0" right="0"/></t></textes></passage>
      <passage id="b" type="end"/></s>)";
    EXPECT_EQ(Check(script).ExitCode(), 0);
    morvane::tools::Options comma;
    comma.decimalSeparator = ',';
    const Report r = Check(script, comma);
    ASSERT_TRUE(r.fault.has_value());
    EXPECT_EQ(r.fault->item, "top");
    EXPECT_EQ(r.fault->line, 5);
}

TEST(Lint, JsonHoldsTheWholeModelInMapOrder) {
    const Report r =
        Check(platform::ReadFile(std::string(MORVANE_FIXTURES_DIR) + "/story/every_kind.xml")
                  .value_or(""));
    const auto j = morvane::tools::ToJson(r);
    EXPECT_EQ(j["idFirstPassage"], "p9");
    EXPECT_EQ(j["D_Global_Init"]["met"]["type"], "Bool");
    EXPECT_TRUE(j["D_Global_Init"]["score"]["valueString"].is_null());
    EXPECT_EQ(j["D_Local_Init"]["tries"]["valueInt"], 0);
    // The keys must come out as p9 first and odd last. Sorted by name, odd would stand before p9,
    // so this fails if the JSON type sorts its keys, as the default nlohmann::json does.
    std::vector<std::string> ids;
    for (auto it = j["D_Passage"].begin(); it != j["D_Passage"].end(); ++it)
        ids.push_back(it.key());
    EXPECT_EQ(ids.front(), "p9");
    EXPECT_EQ(ids.back(), "odd");
    const auto& p9 = j["D_Passage"]["p9"];
    EXPECT_EQ(p9["type"], "Narration");
    EXPECT_EQ(p9["split"], "Vertical");
    EXPECT_EQ(p9["L_Textes"][0]["vAlign"], "Bottom");
    EXPECT_EQ(p9["L_Animations"][0]["op"], "Append");
    EXPECT_EQ(p9["L_Animations"][0]["floatValue"], 0.8);
    EXPECT_TRUE(p9["L_Animations"][0]["stringValue"].is_null());
    EXPECT_TRUE(p9["L_Animations"][1]["floatValue"].is_null());
    EXPECT_EQ(p9["L_Entities"][0]["rotation"]["y"], 180.0);
    // An expression that is absent becomes null and one that is present but empty becomes "", so a
    // reader of the JSON can tell them apart.
    EXPECT_TRUE(j["D_Passage"]["c1"]["L_Condition"][2]["expression"].is_null());
    EXPECT_EQ(j["D_Passage"]["c1"]["L_Condition"][1]["expression"], "");
    EXPECT_EQ(j["D_Passage"]["ch"]["L_Choice"][0]["vAlign"], "Center");
    EXPECT_TRUE(j["D_Passage"]["odd"]["background"]["name"].is_null());
    // Checked for presence alone, whatever the value.
    for (const char* field :
         {"idPrevious", "D_Global", "D_Local", "idNext", "position", "scale", "slotHeight",
          "L_Entities", "background", "L_Choice", "L_SetVariable"}) {
        EXPECT_TRUE(p9.contains(field)) << field;
    }
    ASSERT_TRUE(j.contains("findings"));
    EXPECT_GT(j["findings"].size(), 0u);  // the fixture holds unreachable and lower-case faults
    EXPECT_TRUE(j["findings"][0].contains("kind"));
}

TEST(Lint, ProgramExitCodesAndMalformedJson) {
    std::string out;
    EXPECT_EQ(RunLint(LintFixture("clean.xml"), out), 0) << out;
    out.clear();
    EXPECT_EQ(RunLint(LintFixture("unreachable.xml"), out), 1) << out;
    EXPECT_NE(out.find("unreachable.xml:21: unreachable: passage \"orphan\""), std::string::npos)
        << out;
    // RunLint appends to its argument, so text left from the run before would make the JSON below
    // unparsable.
    out.clear();
    EXPECT_EQ(RunLint(LintFixture("malformed.xml") + " --json", out), 2) << out;
    // With exceptions turned off, bad JSON comes back as a discarded value, and the test can show
    // the output instead of throwing.
    const auto j = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << out;
    EXPECT_EQ(j["error"]["line"], 22);
    EXPECT_EQ(j["D_Passage"].size(), 3u);  // what was read before the fault
    out.clear();
    EXPECT_EQ(RunLint(LintFixture("does_not_exist.xml"), out), 2) << out;

    // Bytes that are not UTF-8 in a script still give JSON (as U+FFFD), not an abort.
    testing_support::TempDir dir;
    std::string script = *platform::ReadFile(LintFixture("clean.xml"));
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 text. Each must come out as its own U+FFFD,
    // which is EF BF BD in UTF-8, hence the two in a row after the F below.
    script.replace(script.find("First"), 5, "F\xff\xfe");
    const std::string path = (dir.path() / "latin1.xml").string();
    ASSERT_TRUE(platform::WriteFileAtomic(path, script));
    out.clear();
    EXPECT_EQ(RunLint(path + " --json", out), 0) << out;
    const auto bad = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(bad.is_discarded()) << out;
    EXPECT_NE(out.find("F\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos) << out;
}
