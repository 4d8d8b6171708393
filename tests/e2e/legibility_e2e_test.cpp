// Every text of the demo's episodes stands on its background at a contrast of 4.5 : 1 or more:
// each slot and choice of every episode, in English and French, shot by the headless driver and
// measured against the dump of the same frame.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "contrast.hpp"
#include "episode_fixture.hpp"
#include "platform/core/files.hpp"

using namespace e2e;

namespace {

constexpr double kLeast = 4.5;

// The script with its slots chained in document order, every story slot, then every choice
// (each option leading to the next choice), then the ending: one walk shows them all.
struct Chain {
    std::string xml;
    std::vector<std::string> slots;  // passage ids in the order shown
    std::size_t stories = 0;         // how many of them are story slots
};

Chain ChainOf(const fs::path& script) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(script.c_str())) << script;
    pugi::xml_node episode = doc.child("episode");
    std::vector<pugi::xml_node> stories, choices, drop;
    pugi::xml_node end;
    for (pugi::xml_node p : episode.children("passage")) {
        const std::string type = p.attribute("type").value();
        if (type == "narration" || type == "dialog" || type == "info" || type == "deadend") {
            stories.push_back(p);
        } else if (type == "choice") {
            choices.push_back(p);
        } else if (type == "end" && !end) {
            end = p;
        } else {
            drop.push_back(p);
        }
    }
    for (auto p : drop) episode.remove_child(p);
    Chain chain;
    std::vector<pugi::xml_node> order = stories;
    order.insert(order.end(), choices.begin(), choices.end());
    for (std::size_t i = 0; i < order.size(); ++i) {
        pugi::xml_node p = order[i];
        const std::string next = i + 1 < order.size() ? order[i + 1].attribute("id").value()
                                                      : end.attribute("id").value();
        chain.slots.push_back(p.attribute("id").value());
        if (std::string(p.attribute("type").value()) == "choice") {
            for (pugi::xml_node o : p.child("choices").children("option")) {
                o.child("target").text().set(next.c_str());
            }
        } else {
            // A dead end would stop the walk: it stands as a dialog, which it is drawn like.
            if (std::string(p.attribute("type").value()) == "deadend") {
                p.attribute("type").set_value("dialog");
                p.insert_child_after("next", p.child("scale"));
            }
            p.child("next").text().set(next.c_str());
        }
        episode.append_move(p);
    }
    episode.append_move(end);
    chain.stories = stories.size();
    std::ostringstream out;
    doc.save(out);
    chain.xml = out.str();
    return chain;
}

class Legibility : public EpisodeE2E {
protected:
    // Shows each slot of the chained script in turn and measures the texts of the one in focus.
    void Check(const fs::path& script, const std::string& language) {
        const Chain chain = ChainOf(script);
        const fs::path chained = dir.path() / ("chain_" + language + ".xml");
        std::ofstream(chained) << chain.xml;
        std::string steps = "frames 3\nwait 1\n";
        for (std::size_t i = 0; i < chain.slots.size(); ++i) {
            const std::string n = std::to_string(i);
            steps += "wait 0.8\nshot @s" + n + ".png\ndump @s" + n + ".json\n";
            steps += i < chain.stories ? "key space\n" : "click Choice\nframes 2\nkey space\n";
        }
        ASSERT_EQ(Run(chained, steps, "540x960", language), 0) << ReadText(dir.path() / "out.txt");
        for (std::size_t i = 0; i < chain.slots.size(); ++i) {
            const std::string n = std::to_string(i);
            const auto png = platform::ReadFile(dir.path() / ("s" + n + ".png"));
            ASSERT_TRUE(png) << n;
            const auto shot = platform::DecodePicture(*png, "shot").picture;
            ASSERT_TRUE(shot);
            const json d = Dump("s" + n + ".json");
            const json& slot = Node(d, "Slot_" + chain.slots[i]);
            const std::string where = script.string() + " " + chain.slots[i];
            for (const TextContrast& t : MeasureTexts(slot, *shot)) {
                EXPECT_GE(t.ratio, kLeast) << where << " " << t.element << ": \"" << t.text << "\"";
            }
            CheckBubbles(slot, *shot, d["screen"]["canvasScale"].get<double>(), where);
            CheckIcons(slot, where);
        }
    }
    // The glyphs of a bubble's text keep clear of its rounded frame.
    static void CheckBubbles(const json& slot, const platform::Picture& shot, double scale,
                             const std::string& where) {
        const double inset = 24 * scale;  // canvas units the frame and its corners take
        for (const json& bubble : slot["children"]) {
            if (!bubble.contains("image") || bubble["image"]["color"][3] == 0) continue;
            const json& r = bubble["screenRect"];
            const double left = r["x"].get<double>(), right = left + r["width"].get<double>();
            const double top = shot.height - r["y"].get<double>() - r["height"].get<double>();
            const double bottom = shot.height - r["y"].get<double>();
            for (const TextContrast& t : MeasureTexts(bubble, shot)) {
                if (bottom <= 0 || top >= shot.height) continue;  // off the screen
                EXPECT_GE(t.left, left + inset) << where << " \"" << t.text << "\"";
                EXPECT_LE(t.right, right - inset) << where << " \"" << t.text << "\"";
                if (top >= 0) {
                    EXPECT_GE(t.top, top + inset) << where << " \"" << t.text << "\"";
                }
                if (bottom <= shot.height) {
                    EXPECT_LE(t.bottom, bottom - inset) << where << " \"" << t.text << "\"";
                }
            }
        }
    }
    // An option's pictures (its icons) stand clear of its caption's box.
    static void CheckIcons(const json& slot, const std::string& where) {
        for (const json& option : slot["children"]) {
            if (option["name"] != "Choice") continue;
            const json* caption = Find(option, "Caption");
            ASSERT_NE(caption, nullptr) << where;
            const double start = (*caption)["screenRect"]["x"].get<double>();
            for (const json& art : option["children"][0]["children"]) {
                const std::string name = art["name"];
                if (name.rfind("background - ", 0) == 0) continue;
                const json& r = art["screenRect"];
                EXPECT_LE(r["x"].get<double>() + r["width"].get<double>(), start)
                    << where << " " << name << " runs into \"" << (*caption)["label"]["text"] << "\"";
            }
        }
    }
};

TEST_F(Legibility, EveryTextOfTheDemoEpisodesStandsOnItsBackground) {
    const fs::path scripts = fs::path(MORVANE_SOURCE_DIR) / "content/demo/series/1/scripts";
    for (int episode = 1; episode <= 6; ++episode) {
        for (const std::string language : {"en", "fr"}) {
            Check(scripts / std::to_string(episode) / (language + ".xml"), language);
        }
    }
}

}  // namespace
