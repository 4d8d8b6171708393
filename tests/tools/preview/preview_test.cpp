/*
 * Tests the tools for previewing a story script while it is being edited, at three levels.
 * PassageNearestEdit and DrawStoryMap are called directly, AuthorPage is run as a server inside
 * the test, and the built morvane-preview is driven from outside through its script file, its
 * sockets and a browser. The map tests parse the SVG and find boxes and links by their titles. The
 * program tests share one pattern: start a PreviewProcess, connect, save a changed script, then
 * wait for a message or a line of output.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "author_page.hpp"
#include "common/browser.hpp"
#include "common/child_process.hpp"
#include "common/loopback_socket.hpp"
#include "common/temp_dir.hpp"
#include "common/ws_peer.hpp"
#include "edit_focus.hpp"
#include "lint/script_lint.hpp"
#include "lint/story_map.hpp"
#include "platform/core/files.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::Socket;
using testing_support::TempDir;
using testing_support::WsPeer;

// A fixture that cannot be read gives empty text, and the failure shows in the checks of the
// caller.
std::string Fixture(const std::string& name) {
    return platform::ReadFile(std::string(MORVANE_FIXTURES_DIR) + "/" + name).value_or("");
}

// Changes the first occurrence only. Text that is not found fails the test, so a fixture that has
// drifted cannot quietly turn a case into "nothing changed".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(EditFocus_, PassageNearestEditIsTheOneHoldingOrPrecedingTheChange) {
    const std::string before =
        "<e><global><v name=\"n\" type=\"integer\"/></global>\n"
        "<passage id=\"a\" type=\"end\"/>\n"
        "<part><passage id=\"b\" type=\"jump\"><next>c</next></passage></part>\n\n"
        "<passage id=\"c\" type=\"end\"/></e>";
    // The focus is the passage around the change, or else the one before it, or the first one when
    // the change comes before them all. Its id is taken from the new text, as "bb" shows. The row
    // cut off halfway ends just after "type" in the tag of c, so the search has to cope with text
    // that is not well-formed XML.
    struct Case {
        const char* what;
        std::string after;
        std::optional<std::string> focus;
    } cases[] = {
        {"inside a nested passage", Replace(before, "<next>c", "<next>a"), "b"},
        {"in its id", Replace(before, "id=\"b\"", "id=\"bb\""), "bb"},
        {"before every passage", Replace(before, "name=\"n\"", "name=\"m\""), "a"},
        {"between two passages", Replace(before, "</part>\n\n", "</part>\n \n"), "b"},
        {"at the end", before + "\n", "c"},
        {"cut off halfway", before.substr(0, before.find("<passage id=\"c\"") + 20), "c"},
        {"nothing changed", before, std::nullopt},
        {"no passage left", "<e/>", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvane::tools::PassageNearestEdit(before, c.after), c.focus) << c.what;
    }
    // Past the blocks compared at once: the change is found inside the block holding it.
    const std::string padded = "<e>" + std::string(9000, ' ') + before.substr(3);
    // The 9000 spaces go in right after "<e>", which moves the passages that far from the start of
    // the text while leaving them otherwise as they were.
    EXPECT_EQ(morvane::tools::PassageNearestEdit(padded, Replace(padded, "<next>c", "<next>a")),
              "b");
    EXPECT_EQ(morvane::tools::PassageNearestEdit(padded, padded + "\n"), "c");
    EXPECT_EQ(morvane::tools::PassageNearestEdit(padded, padded), std::nullopt);
}

// The SVG's groups: passage or edge title -> the group.
std::map<std::string, pugi::xml_node> Groups(const pugi::xml_document& svg, const char* kind) {
    // The nodes are handles into the document, so they must not be used once it is destroyed or
    // loaded again.
    std::map<std::string, pugi::xml_node> out;
    for (auto g : svg.select_nodes("//g[@class]")) {
        const std::string cls = g.node().attribute("class").value();
        // Compares the start of the class, so "node" takes in "node passage" as well as "node
        // passage finding".
        if (cls.rfind(kind, 0) == 0) out[g.node().child_value("title")] = g.node();
    }
    return out;
}
// Joins the lines of a label in document order, with a bar after each: a box with three lines
// gives "p9|Narration|(first)|", and a link without a label gives "". Entities are already decoded
// here.
std::string Texts(pugi::xml_node g) {
    std::string out;
    for (auto t : g.select_nodes(".//text")) out += std::string(t.node().child_value()) + "|";
    return out;
}
// Looks at outlines and not at the fill, so red lettering alone does not count.
bool Red(pugi::xml_node g) {
    return !g.select_nodes(".//*[@stroke='red']").empty();
}

TEST(StoryMap_, DrawsKindsOptionsBranchesEndingsAndFindings) {
    const auto report = morvane::tools::Check(Fixture("story/every_kind.xml"));
    std::string text, error;
    ASSERT_TRUE(morvane::tools::DrawStoryMap(report, text, &error)) << error;
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_string(text.c_str()));
    const auto nodes = Groups(svg, "node");
    const auto edges = Groups(svg, "edge");

    // The number of shapes tells the outlines apart: an ending is drawn with two ellipses and a
    // dead end with two polygons, while the other kinds have a single polygon.
    struct Passage {
        const char* id;
        const char* label;
        const char* shape;  // the element that draws it
        int shapes;
        bool red;
    } passages[] = {
        {"p9", "p9|Narration|(first)|", "polygon", 1, false},
        {"ch", "ch|Choice|", "polygon", 1, false},
        {"c1", "c1|Condition|", "polygon", 1, false},
        {"end", "end|End|", "ellipse", 2, false},
        {"de", "de|DeadEnd|(dead end)|", "polygon", 2, false},
        {"odd", "odd|Narration|", "polygon", 1, true},  // missing link, unreachable
    };
    for (const auto& p : passages) {
        ASSERT_TRUE(nodes.contains(p.id)) << p.id;
        const auto g = nodes.at(p.id);
        EXPECT_EQ(Texts(g), p.label) << p.id;
        EXPECT_EQ(static_cast<int>(g.select_nodes((".//" + std::string(p.shape)).c_str()).size()),
                  p.shapes)
            << p.id;
        EXPECT_EQ(Red(g), p.red) << p.id;
        // The whole attribute is compared, since the author's page picks out boxes by these
        // classes.
        EXPECT_EQ(std::string(g.attribute("class").value()),
                  p.red ? "node passage finding" : "node passage")
            << p.id;
    }
    // Links are titled "from->to". A condition's link shows its expression after "if", or "always"
    // when there is nothing to test, and a plain link to the next passage has no label.
    struct Edge {
        const char* title;
        const char* label;
    } labelled[] = {
        {"ch->j1", "Stay|"},   {"ch->de", "Leave|"},  {"c1->ch", "if score >= 2|"},
        {"c1->de", "always|"}, {"c1->p9", "always|"}, {"p9->p2", ""},
    };
    for (const auto& e : labelled) {
        ASSERT_TRUE(edges.contains(e.title)) << e.title;
        EXPECT_EQ(Texts(edges.at(e.title)), e.label) << e.title;
    }
    EXPECT_FALSE(edges.contains("end->ignored")) << "an ending links nowhere";
    EXPECT_FALSE(edges.contains("de->p9")) << "a dead end links nowhere";
}

TEST(StoryMap_, MissingTargetsAndMalformedScriptsAreShownInRed) {
    const auto missing = morvane::tools::Check(Fixture("story/lint/missing_link.xml"));
    std::string text;
    ASSERT_TRUE(morvane::tools::DrawStoryMap(missing, text));
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_string(text.c_str()));
    const auto nodes = Groups(svg, "node");
    // The missing target gets a box of its own under the name the script uses. The box, the link
    // to it and the passage that holds the link are all red.
    ASSERT_TRUE(nodes.contains("nowhere"));
    EXPECT_EQ(Texts(nodes.at("nowhere")), "nowhere|(missing)|");
    EXPECT_TRUE(Red(nodes.at("nowhere")));
    EXPECT_TRUE(Red(nodes.at("pick"))) << "the passage with the finding";
    EXPECT_TRUE(Red(Groups(svg, "edge").at("pick->nowhere")));

    // The reader stops at the fault: the passages before it are drawn, the fault is the title.
    const auto malformed = morvane::tools::Check(Fixture("story/lint/malformed.xml"));
    ASSERT_TRUE(malformed.fault);
    ASSERT_TRUE(morvane::tools::DrawStoryMap(malformed, text));
    // Loading again discards the first tree, so the handles in nodes are dead from here on.
    ASSERT_TRUE(svg.load_string(text.c_str()));
    const auto graph = svg.select_node("//g[@class='graph']").node();
    // The red text has to be a direct child of the graph group, which sets the map's title apart
    // from labels inside boxes. With no such child, pugixml passes null nodes along and the search
    // finds nothing.
    EXPECT_NE(
        Texts(graph.find_child_by_attribute("text", "fill", "red").parent()).find("malformed"),
        std::string::npos);
}

TEST(StoryMap_, ScriptTextCannotEscapeItsLabel) {
    std::string script = Fixture("story/lint/missing_link.xml");
    // The script's own escaping is undone when it is read, so the option's text really holds
    // "</text><script>". It must be escaped again in the SVG, and parsing the SVG gives the same
    // characters back. The \N and \G must also come through unexpanded.
    script = Replace(script, "<text>Second</text>",
                     "<text>&lt;/text&gt;&lt;script&gt;alert(1)&lt;/script&gt; \\N \\G</text>");
    const auto report = morvane::tools::Check(script);
    std::string text;
    ASSERT_TRUE(morvane::tools::DrawStoryMap(report, text));
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_string(text.c_str())) << "still well-formed";
    EXPECT_TRUE(svg.select_nodes("//script").empty());
    EXPECT_EQ(Texts(Groups(svg, "edge").at("pick->nowhere")),
              "</text><script>alert(1)</script> \\N \\G|");
}

// Tooltips expanded \N and \G (Graphviz's escapes) in passage ids that the labels showed as
// written: every field shows the id as the script has it.
TEST(StoryMap_, TooltipsShowBackslashEscapesInPassageIdsAsWritten) {
    std::string script = Fixture("story/lint/missing_link.xml");
    script = Replace(script, "id=\"start\"", "id=\"s\\N\\G\"");
    // The id and the link that targets it are renamed together, so that link still holds. The next
    // passage name, "nowhere", exists only as a target, and renaming it keeps it missing.
    script = Replace(script, "id=\"good\"", "id=\"g\\E\\T\\\\\"");
    script = Replace(script, "<target>good", "<target>g\\E\\T\\\\");
    script = Replace(script, "<target>nowhere", "<target>n\\H\\L");
    const auto report = morvane::tools::Check(script);
    std::string text;
    ASSERT_TRUE(morvane::tools::DrawStoryMap(report, text));
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_string(text.c_str()));
    const auto nodes = Groups(svg, "node");
    // Graphviz writes a tooltip as the title of the link element inside the box. The lookup throws
    // for an unknown id, which is why the loop below checks for the ids first.
    auto tooltip = [&](const std::string& id) {
        const auto a = nodes.at(id).select_node(".//a").node();
        return std::string(a.attribute("xlink:title").value());
    };
    for (const std::string id : {"s\\N\\G", "g\\E\\T\\\\", "n\\H\\L"}) {
        ASSERT_TRUE(nodes.contains(id)) << id;
        // Compares the first line of the label together with its closing bar, so an id with
        // something added to it would fail.
        EXPECT_EQ(Texts(nodes.at(id)).substr(0, id.size() + 1), id + "|") << id;
    }
    EXPECT_EQ(tooltip("s\\N\\G"), "s\\N\\G");
    EXPECT_EQ(tooltip("g\\E\\T\\\\"), "g\\E\\T\\\\");
    EXPECT_EQ(tooltip("n\\H\\L"), "n\\H\\L (missing)");
    EXPECT_NE(tooltip("pick").find("targets \"n\\H\\L\", which"), std::string::npos)
        << tooltip("pick");
}

// `blocks` of a choice whose first option runs through ten narrations to the next choice and
// whose second skips them; the last narration of all leads nowhere.
std::string ChainedScript(int blocks) {
    auto narration = [](const std::string& id, const std::string& next) {
        return "<passage id=\"" + id +
               "\" type=\"narration\"><format height=\"400\"/><position x=\"0\" y=\"0\"/>"
               "<scale x=\"1\" y=\"1\"/><next>" +
               next +
               "</next><background><image>room</image><position x=\"0\" y=\"0\"/>"
               "<scale x=\"1\" y=\"1\"/></background><textes/></passage>\n";
    };
    auto option = [](const std::string& target) {
        return "<o><position x=\"0\" y=\"0\"/><scale x=\"1\" y=\"1\"/><format height=\"1\"/>"
               "<entities/><background><image>a</image><position x=\"0\" y=\"0\"/>"
               "<scale x=\"1\" y=\"1\"/></background><valign>center</valign>"
               "<margin top=\"0\" bottom=\"0\" left=\"0\" right=\"0\"/><text>Go</text><target>" +
               target + "</target></o>";
    };
    std::string s = "<episode>\n";
    // A block is one choice and ten narrations, with two links from the choice and one from each
    // narration. With the final "fin", 150 blocks give 150 * 11 + 1 = 1651 passages and 150 * 12 =
    // 1800 links.
    for (int b = 0; b < blocks; ++b) {
        const std::string c = "c" + std::to_string(b), after = "c" + std::to_string(b + 1);
        s += "<passage id=\"" + c + "\" type=\"choice\"><format height=\"1920\"/><choices>" +
             option(c + "_0") + option(b + 1 < blocks ? after : "fin") + "</choices></passage>\n";
        for (int n = 0; n < 10; ++n) {
            // Narrations 0 to 8 lead to the next in their block. The ninth leads to the next
            // choice, or to "nowhere" in the last block, so exactly one link is broken whatever
            // the number of blocks.
            const std::string next = n < 9            ? c + "_" + std::to_string(n + 1)
                                     : b + 1 < blocks ? after
                                                      : "nowhere";
            s += narration(c + "_" + std::to_string(n), next);
        }
    }
    return s + "<passage id=\"fin\" type=\"end\"/>\n</episode>\n";
}

// A 35 MB script's map ran the layout out of memory and crashed the tool: over its limit a map
// draws one box per stretch between branches, and over that again only says it is too large.
TEST(StoryMap_, AMapOverItsSizeIsCoarserOrSaysItIsTooLargeInsteadOfCrashing) {
    const auto coarse = morvane::tools::Check(ChainedScript(150));  // 1 651 passages, 1 800 links
    std::string text, error, note;
    ASSERT_TRUE(morvane::tools::DrawStoryMap(coarse, text, &error, &note)) << error;
    EXPECT_EQ(note.rfind("One box per stretch of passages between branches: 1651 passages", 0), 0u)
        << note;
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_string(text.c_str()));
    const auto nodes = Groups(svg, "node");
    int stretches = 0;
    for (const auto& [id, g] : nodes) {
        stretches += std::string(g.attribute("class").value()).find("stretch") != std::string::npos;
    }
    EXPECT_EQ(stretches, 150);
    EXPECT_EQ(nodes.size(), 150u + 150u + 2u) << "the choices, the stretches, fin, nowhere";
    EXPECT_EQ(Texts(nodes.at("c0")), "c0|Choice|(first)|");
    // Ten narrations in one box: the first id, the eight in between as a count, and the last id.
    EXPECT_EQ(Texts(nodes.at("c7_0")), "c7_0|... 8 more ...|c7_9|");
    EXPECT_TRUE(Red(nodes.at("c149_0"))) << "its last passage links to a missing one";
    EXPECT_FALSE(Red(nodes.at("c148_0")));
    EXPECT_NE(Texts(svg.select_node("//g[@class='graph']").node()).find("One box per stretch"),
              std::string::npos);

    // Here the coarse map is too large as well. The 1401 stretches are 700 choices, 700 runs of
    // narrations and fin, and with three links per block, 2100 in all, they pass the 2500 that a
    // map holds.
    const auto huge = morvane::tools::Check(ChainedScript(700));
    ASSERT_TRUE(morvane::tools::DrawStoryMap(huge, text, &error, &note)) << error;
    EXPECT_EQ(note,
              "The story map is too large to draw: 7701 passages and 8400 links, 1401 stretches "
              "between branches; a map holds 2500 boxes and links.");
    ASSERT_TRUE(svg.load_string(text.c_str()));
    // The result is still a valid SVG, just without boxes.
    EXPECT_TRUE(Groups(svg, "node").empty());

    // The note still holds the text from the huge map, so this also shows that drawing a small one
    // empties it.
    ASSERT_TRUE(
        morvane::tools::DrawStoryMap(morvane::tools::Check(ChainedScript(3)), text, &error, &note));
    EXPECT_EQ(note, "") << "a small map shows every passage";
}

// morvane-preview started on free ports, with a copy of the fixture script and pictures.
class PreviewProcess {
public:
    // The pictures and the script are put in place before the tool starts, because it is given
    // their paths on its command line. Port 0 lets the system choose free ports, so tests can run
    // side by side; the real numbers are then read from what the tool prints.
    explicit PreviewProcess(const std::string& script = Fixture("preview/script.xml")) {
        fs::copy(std::string(MORVANE_FIXTURES_DIR) + "/preview/pictures", dir.path() / "pictures");
        Save(script);
        tool = std::make_unique<ChildProcess>(std::vector<std::string>{
            std::string(MORVANE_BIN_DIR) + "/morvane-preview", (dir.path() / "script.xml").string(),
            "--pictures", (dir.path() / "pictures").string(), "--socket-port", "0", "--http-port",
            "0", "--page-port", "0"});
        socketPort = Port("Readers: ws://127.0.0.1:");
        httpPort = Port("Pictures: http://127.0.0.1:");
        pagePort = Port("Author's page: http://127.0.0.1:");
    }
    // Saved as editors do: a new file renamed over the old one.
    void Save(const std::string& text) {
        ASSERT_TRUE(platform::WriteFileAtomic(dir.path() / "script.xml", text));
    }
    // Written in place.
    void Overwrite(const std::string& text) {
        // The file is emptied and then filled, so the tool may catch it partly written, which
        // cannot happen with the rename in Save.
        std::ofstream(dir.path() / "script.xml", std::ios::trunc) << text;
    }
    // Gives 0 when no number follows the prefix, which is why tests check that a port is above 0
    // before they use it.
    int Port(const std::string& prefix) { return std::atoi(tool->LineAfter(prefix).c_str()); }

    // Declared before the tool, so it is destroyed after it: the process is let go while its
    // folder still exists.
    TempDir dir;
    std::unique_ptr<ChildProcess> tool;
    int socketPort = 0, httpPort = 0, pagePort = 0;
};

// Gives a null JSON value when no message arrives in time, so a test can wait for silence as well
// as for a message.
nlohmann::json NextMessage(WsPeer& peer, std::chrono::milliseconds timeout = 5s) {
    auto text = peer.Next(timeout);
    if (!text) return nullptr;
    return nlohmann::json::parse(*text);
}

TEST(PreviewTool_, PushesTheScriptOnConnectAndOnEverySaveWithTheEditedPassageAsFocus) {
    PreviewProcess p;
    ASSERT_GT(p.socketPort, 0) << p.tool->Output();
    const std::string script = Fixture("preview/script.xml");
    WsPeer reader;
    ASSERT_TRUE(reader.Connect("127.0.0.1", p.socketPort));
    auto first = NextMessage(reader);
    // The whole message is compared, so a focus field sent before there has been an edit would
    // fail.
    EXPECT_EQ(first, (nlohmann::json{{"type", "xml"}, {"data", script}})) << "no edit yet";

    const std::string edited = Replace(script, "Shall we go?", "Shall we leave?");
    p.Save(edited);
    EXPECT_EQ(NextMessage(reader),
              (nlohmann::json{{"type", "xml"}, {"data", edited}, {"focus", "talk"}}));

    // A save that changes nothing sends nothing; an edit written in place is seen too.
    p.Save(edited);
    // The next message has to be the one for this edit. Had the unchanged save sent anything, that
    // would arrive first and fail the comparison.
    const std::string edited2 =
        Replace(edited, "<format height=\"700\"/>", "<format height=\"750\"/>");
    p.Overwrite(edited2);
    EXPECT_EQ(NextMessage(reader),
              (nlohmann::json{{"type", "xml"}, {"data", edited2}, {"focus", "calm"}}));

    // A later reader gets the latest script with its focus at once.
    WsPeer late;
    ASSERT_TRUE(late.Connect("127.0.0.1", p.socketPort));
    // The focus comes from the last edit, although this reader was not connected when it was made.
    EXPECT_EQ(NextMessage(late)["focus"], "calm");
}

TEST(PreviewTool_, AFileReadHalfWrittenDoesNotMoveTheFocus) {
    PreviewProcess p;
    const std::string script = Fixture("preview/script.xml");
    WsPeer reader;
    ASSERT_TRUE(reader.Connect("127.0.0.1", p.socketPort));
    // Taking the first message makes sure the reader holds the full script, which is what the
    // later edit is measured against.
    ASSERT_FALSE(NextMessage(reader).is_null());
    // The tool reads the file while the editor is half-way through writing it: held back.
    const auto from = p.tool->Output().size();
    // The text is cut ahead of the passage "talk". Measured from this half, the next save would
    // seem to change at the cut, and the focus would land too early.
    p.Overwrite(script.substr(0, script.find("<next>talk</next>")));
    ASSERT_NE(p.tool->WaitFor("not sent", 5s, from), std::string::npos) << p.tool->Output();
    // The whole file: the edit is where it differs from what the readers have, not from the half.
    const std::string edited = Replace(script, "Shall we go?", "Shall we leave?");
    p.Overwrite(edited);
    EXPECT_EQ(NextMessage(reader),
              (nlohmann::json{{"type", "xml"}, {"data", edited}, {"focus", "talk"}}));
}

TEST(PreviewTool_, AScriptWithFaultsIsReportedWithItsLineAndNotPushed) {
    PreviewProcess p;
    WsPeer reader;
    ASSERT_TRUE(reader.Connect("127.0.0.1", p.socketPort));
    ASSERT_FALSE(NextMessage(reader).is_null());
    EXPECT_NE(p.tool->Output().find("script.xml:45: unreachable: passage \"lost\""),
              std::string::npos)
        << "findings that do not keep the script back are printed\n"
        << p.tool->Output();

    const std::string script = Fixture("preview/script.xml");
    // Two rows break the reading of the script, and two can be read but would trap a reader in a
    // loop. All four hold the script back, unlike the unreachable passage above. The printed text
    // is looked for in the output from where the case before left off.
    struct Case {
        const char* what;
        std::string text;
        std::string printed;
    } cases[] = {
        {"not XML", Replace(script, "</episode>", ""), "script.xml:50: malformed"},
        {"required child missing", Replace(script, "<next>talk</next>", ""),
         "script.xml:2: malformed"},
        {"the walk never stops", Replace(script, "<next>pick</next>", "<next>start</next>"),
         "endless-loop"},
        {"the episode would restart for ever",
         Replace(script, "<next>pick</next>", "<next>nowhere</next>"), "restart-loop"},
    };
    std::size_t from = p.tool->Output().size();
    for (const auto& c : cases) {
        p.Save(c.text);
        const auto at = p.tool->WaitFor("not sent: the script has faults", 5s, from);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << p.tool->Output();
        EXPECT_NE(p.tool->Output().substr(from).find(c.printed), std::string::npos)
            << c.what << "\n"
            << p.tool->Output().substr(from);
        from = at;
    }
    // One wait covers the four cases, since a push from any of them would be the next message
    // here.
    EXPECT_TRUE(NextMessage(reader, 500ms).is_null()) << "nothing reached the reader";
    // This is the text the reader received at the start, yet it is sent again, because faulty
    // versions were saved in between.
    p.Save(script);
    EXPECT_EQ(NextMessage(reader)["data"], script) << "the mended script goes out";
}

// While the map was drawn, on the thread that serves readers, a reader's handshake waited for
// it (36 s for a 20 MB script): the map is drawn on a thread of its own.
TEST(PreviewTool_, AReaderConnectingWhileTheMapIsDrawnIsServedAtOnce) {
    PreviewProcess p;
    ASSERT_GT(p.socketPort, 0) << p.tool->Output();
    // A map near its size limit takes the layout a second or more; readers take milliseconds.
    const std::string large = ChainedScript(495);
    std::size_t from = p.tool->Output().size();
    p.Save(large);
    ASSERT_NE(p.tool->WaitFor("passages sent to", 10s, from), std::string::npos)
        << p.tool->Output();
    WsPeer reader;
    ASSERT_TRUE(reader.Connect("127.0.0.1", p.socketPort));
    EXPECT_EQ(NextMessage(reader)["data"], large);
    // The note about stretches is printed once the map is drawn, so its absence at this moment
    // shows that the reader was served first. The wait below then shows that the map does get
    // finished.
    EXPECT_EQ(p.tool->Output().find("One box per stretch", from), std::string::npos)
        << "the reader had its script before the map was drawn";
    EXPECT_NE(p.tool->WaitFor("One box per stretch", 60s, from), std::string::npos)
        << p.tool->Output();
}

// A long poll whose client had hung up held a worker for 20 s: after 64 dropped polls the page
// itself went unanswered.
TEST(AuthorPage_, ADroppedPollFreesItsPlaceAtOnceAndPollsOverTheLimitAreAnsweredAtOnce) {
    morvane::tools::AuthorPage page;
    std::string error;
    ASSERT_TRUE(page.Listen("127.0.0.1", 0, &error)) << error;
    // Publishing makes version 1, the version the polls below say they already have, so they are
    // kept waiting instead of being answered.
    page.Publish({});
    // Checks every 10 ms for up to 5 s and gives the last count seen, so a failure shows how many
    // polls were really waiting.
    auto waitFor = [&](std::size_t waiting) {
        for (int i = 0; i < 500 && page.Waiting() != waiting; ++i)
            std::this_thread::sleep_for(10ms);
        return page.Waiting();
    };
    // "Connection: close" makes the server hang up after its answer, and ClosedWithin takes that
    // as the sign that the poll was answered.
    const std::string poll = "GET /state?since=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    constexpr auto kMax = morvane::tools::AuthorPage::kMaxWaiting;
    // Later rounds show that the places given up by dropped polls can be filled again, right up to
    // the limit.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Socket>> polls;
        for (std::size_t i = 0; i < kMax; ++i) {
            polls.push_back(std::make_unique<Socket>(page.Port()));
            ASSERT_TRUE(polls.back()->Send(poll));
        }
        // The places must all be taken before the extra poll is sent, or it would find one free
        // and wait like the others.
        ASSERT_EQ(waitFor(kMax), kMax) << "round " << round;
        // One more is answered at once with the state as it is.
        Socket over(page.Port());
        ASSERT_TRUE(over.Send(poll));
        EXPECT_TRUE(over.ClosedWithin(2s));
        EXPECT_NE(over.Received().find("\"version\":1"), std::string::npos) << over.Received();
        polls.clear();  // every client hangs up
        EXPECT_EQ(waitFor(0), 0u) << "round " << round;
    }
    // After three full rounds of dropped polls, an ordinary request must still find a worker.
    httplib::Client client("127.0.0.1", page.Port());
    auto home = client.Get("/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);

    // A poll still waits for the next version, and gets it.
    Socket waiting(page.Port());
    ASSERT_TRUE(waiting.Send(poll));
    ASSERT_EQ(waitFor(1), 1u);
    // Setting the focus raises the version to 2, which releases the waiting poll.
    page.SetFocus("talk");
    EXPECT_TRUE(waiting.ClosedWithin(2s));
    EXPECT_NE(waiting.Received().find("\"version\":2"), std::string::npos) << waiting.Received();
    EXPECT_NE(waiting.Received().find("\"focus\":\"talk\""), std::string::npos);
}

TEST(PreviewTool_, PicturesAreServedByNameWithTheirCapitalsAndNeverFromOutsideTheFolder) {
    PreviewProcess p;
    ASSERT_GT(p.httpPort, 0);
    // The secret file lies beside the pictures folder, and link.png inside the folder points to
    // it. A picture can thus be reached by a harmless name and still lead outside.
    fs::create_directories(p.dir.path() / "pictures" / "sub");
    std::ofstream(p.dir.path() / "pictures" / "sub" / "Deep One.png") << "deep";
    std::ofstream(p.dir.path() / "secret.txt") << "secret";
    fs::create_symlink(p.dir.path() / "secret.txt", p.dir.path() / "pictures" / "link.png");
    httplib::Client client("127.0.0.1", p.httpPort);
    const std::string hall = Fixture("preview/pictures/Hall_Day.png");
    // A picture is found with or without its extension, but its capitals have to match. The paths
    // that climb out are tried plain, with encoded dots and with encoded slashes, and each gets
    // the same 404 as a name that does not exist.
    struct Case {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/Hall_Day.png", 200, hall},
        {"/Hall_Day", 200, hall},
        {"/hall_day.png", 404, ""},
        {"/hall_day", 404, ""},
        {"/sub/Deep%20One.png", 200, "deep"},
        {"/../secret.txt", 404, ""},
        {"/%2E%2E/secret.txt", 404, ""},
        {"/sub/..%2F..%2Fsecret.txt", 404, ""},
        {"/link.png", 404, ""},
        {"/link", 404, ""},
        {"/", 404, ""},
    };
    for (const auto& c : cases) {
        auto res = client.Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        // The empty body in the 404 rows is a filler and is not compared.
        if (c.status == 200) {
            EXPECT_EQ(res->body, c.body) << c.path;
        }
    }
}

}  // namespace

using testing_support::Browser;

TEST(AuthorPage_, ABrowserShowsTheMapWithItsFindingsAndFollowsEachSave) {
    PreviewProcess p;
    ASSERT_GT(p.pagePort, 0) << p.tool->Output();
    Browser browser("http://127.0.0.1:" + std::to_string(p.pagePort) + "/");
    ASSERT_TRUE(browser.Ready()) << browser.Output();

    // These expressions run inside the page. The title of a box is its passage id, so each of them
    // gives the ids in the order the map holds them, joined by spaces.
    const std::string passages =
        "[...document.querySelectorAll('g.passage title')].map(t => t.textContent).join(' ')";
    const std::string flagged =
        "[...document.querySelectorAll('g.passage.finding title')].map(t => t.textContent)"
        ".join(' ')";
    const std::string findings = "document.getElementById('findings').textContent";
    const std::string focused =
        "[...document.querySelectorAll('g.passage.focus title')].map(t => t.textContent)"
        ".join(' ')";
    // The page fills in after it has loaded, so the first check of each new state waits. The ones
    // after it read the page as it stands, and so count on the map, findings and status changing
    // together.
    EXPECT_EQ(browser.WaitFor(passages, "start talk pick calm storm end lost"),
              "start talk pick calm storm end lost");
    EXPECT_EQ(browser.Eval(flagged), "lost");
    EXPECT_EQ(browser.Eval(findings),
              "line 45: unreachable (passage \"lost\"): no path from the first passage \"start\" "
              "reaches it");
    EXPECT_EQ(browser.Eval(focused), "");

    // The author links the lost passage in instead of another: the findings follow, the edited
    // passage is in focus.
    const std::string script = Fixture("preview/script.xml");
    p.Save(Replace(script, "<target>calm</target>", "<target>lost</target>"));
    EXPECT_EQ(browser.WaitFor(focused, "pick"), "pick");
    EXPECT_EQ(browser.Eval(findings),
              "line 34: unreachable (passage \"calm\"): no path from the first passage \"start\" "
              "reaches it");
    EXPECT_EQ(browser.Eval("document.getElementById('status').textContent"),
              "Sent to the readers.");
    EXPECT_EQ(browser.Eval(flagged), "calm");

    // A faulty save shows its fault and says the readers did not get it.
    p.Save(Replace(script, "<next>talk</next>", ""));
    // The class of the status line changes to "held" when a save is kept from the readers, and the
    // fault takes its place among the findings with its line.
    EXPECT_EQ(browser.WaitFor("document.getElementById('status').className", "held"), "held");
    EXPECT_NE(browser.Eval(findings).get<std::string>().find("line 2: malformed"),
              std::string::npos);
}
