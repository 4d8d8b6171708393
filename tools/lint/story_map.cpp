/*
 * Turns a lint report into one SVG picture of how the passages of a script lead to each other. The
 * passages and their links are first gathered into a layout of numbered entries, and the size of
 * that layout decides how it is drawn: one box per passage, one box per stretch without branches,
 * or a single line of text. The chosen boxes become Graphviz nodes, then the links leaving them
 * become edges, and Graphviz lays the graph out and renders it into memory. The layout refers to
 * strings inside the report and in its own link lists, so both must stay unchanged until the
 * drawing is done.
 */
#include "story_map.hpp"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#if defined(__SANITIZE_ADDRESS__)
// Graphviz and the font library behind it keep caches for the process that the leak check would
// report in every program drawing a map.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its unmangled name. Each line is one rule: a leak whose
    // call stack passes through the named library is not reported.
    return "leak:libfontconfig.so\nleak:libgvc.so\n";
}
#endif

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/files.hpp"
#include "story/enum_names.hpp"

namespace morvane::tools {
namespace {
using PT = Variables::PassageType;

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. Until it gets a case, such a kind is drawn as a box.
const char* ShapeOf(PT type) {
    switch (type) {
        case PT::Narration:
            return "box";
        case PT::Dialog:
            return "box";  // rounded, see StyleOf
        case PT::Info:
            return "note";
        case PT::Choice:
            return "diamond";
        case PT::Condition:
            return "hexagon";
        case PT::Variable:
            return "parallelogram";
        case PT::End:
            return "doublecircle";
        case PT::DeadEnd:
            return "doubleoctagon";
        case PT::Achievement:
            return "house";
        case PT::Jump:
            return "cds";
    }
    return "box";
}

// An empty result means that no style is set at all. "filled" needs a colour to go with it, which
// DrawStoryMap sets for the same two kinds.
std::string StyleOf(PT type) {
    if (type == PT::Dialog) return "rounded";
    if (type == PT::End || type == PT::DeadEnd) return "filled";
    return "";
}

// Graphviz reads backslash escapes (\N, \G, \n, \l ...) in labels; script text is shown as
// written. Tooltips go through its unescaping twice, so a backslash there takes four.
std::string Plain(const std::string& text, std::size_t limit = 48,
                  std::string_view backslash = "\\\\") {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes have 10 as their top bits and are not counted, so the limit is
        // in code points and a cut never falls inside one. With a limit of 48, a text of 48
        // characters stays whole; the 49th is replaced by the dots.
        if ((c & 0xC0) != 0x80 && ++chars > limit) {
            out += "...";
            break;
        }
        if (c == '\\') {
            out += backslash;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            // A line break in script text would add lines to a box, so the breaks a node label
            // needs are added by the caller after this call.
            out += ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The limit is higher than for labels because a tooltip may carry the joined findings of a whole
// box.
std::string Tooltip(const std::string& text) {
    return Plain(text, 400, "\\\\\\\\");
}

// agsafeset declares the attribute with an empty default when the graph does not know it yet, so
// attributes such as "class" or "penwidth" need no declaration beforehand. Cgraph keeps its own
// copy of the strings, which lets callers pass temporaries; the casts only satisfy its C
// signature.
void Set(void* object, const char* name, const std::string& value) {
    agsafeset(object, const_cast<char*>(name), const_cast<char*>(value.c_str()),
              const_cast<char*>(""));
}

// Boxes and links a map draws: the dot layout's time grows faster than their number, and far
// beyond it the layout runs out of memory.
constexpr std::size_t kMapElements = 2500;

// Closing the graph also frees its nodes and edges, so node pointers must not be used after it.
struct GraphDeleter {
    void operator()(Agraph_t* g) const { agclose(g); }
};
// One context for the process: the font plugin keeps a pointer to the last font name, which lives
// in the context's font table, so a context freed between two maps leaves it dangling.
GVC_t* Context() {
    static GVC_t* const context = gvContext();
    return context;
}

// Where a passage leads, with what the edge says.
struct Link {
    std::string to, label;
};
// The type alone decides which fields are read: a next passage stored in a choice, for instance,
// is not drawn.
std::vector<Link> LinksOf(const Passage& p) {
    std::vector<Link> out;
    switch (p.type) {
        case PT::Choice:
            for (const auto& c : p.L_Choice) out.push_back({c.target, c.text});
            break;
        case PT::Condition:
            for (const auto& c : p.L_Condition) {
                // An expression "a > 1" gives the label "if a > 1"; a branch with no expression,
                // or an empty one, is taken without a test.
                out.push_back({c.target, c.expression && !c.expression->empty()
                                             ? "if " + *c.expression
                                             : "always"});
            }
            break;
        case PT::End:
        case PT::DeadEnd:
            break;
        default:
            // The placeholder goes through the same lookup as a real target. Unless a passage has
            // that id, it counts as one missing target, and the passages without a next one share
            // its box.
            out.push_back({p.idNext.empty() ? "(no next)" : p.idNext, ""});
            break;
    }
    return out;
}

// The passages in map order, their links, and how they group into the map's boxes.
struct Layout {
    // This list, the passages and the links are parallel: one index means the same passage in all
    // three, and it is also the value stored in the index map and in the boxes.
    std::vector<const std::string*> ids;
    std::vector<const Passage*> passages;
    std::vector<std::vector<Link>> links;
    std::unordered_map<std::string_view, int> index;
    std::vector<std::vector<int>> boxes;  // passage indexes, in walk order
    std::size_t linkCount = 0;
    std::size_t missing = 0;  // targets the script does not hold
};

// What a map of these boxes and edges draws, with the boxes of the missing targets.
std::size_t ElementsOf(const Layout& layout, std::size_t boxes, std::size_t edges) {
    // The missing targets count the same before and after joining, since a link to one never joins
    // two passages and is therefore still drawn.
    return boxes + edges + layout.missing;
}

// Joins each passage to the one it leads to when that is its only link and the other's only
// way in: one box per stretch between branches and meeting points.
void JoinStretches(Layout& layout, int first) {
    const auto n = layout.ids.size();
    // A next of -1 marks the end of a box.
    std::vector<int> waysIn(n, 0), next(n, -1);
    for (const auto& links : layout.links) {
        for (const auto& l : links) {
            // Links are counted, not passages: a choice with two options to the same passage gives
            // it two ways in, so that passage starts a box of its own.
            if (auto it = layout.index.find(l.to); it != layout.index.end()) ++waysIn[it->second];
        }
    }
    std::vector<bool> joined(n, false);  // has a predecessor in its box
    for (std::size_t u = 0; u < n; ++u) {
        if (layout.links[u].size() != 1) continue;
        auto it = layout.index.find(layout.links[u][0].to);
        if (it == layout.index.end()) continue;
        const int v = it->second;
        // A passage leading to itself cannot be joined to itself. The first passage stays at the
        // front of its box, where the "(first)" mark is looked for. Exactly one way in means no
        // two passages can claim the same successor.
        if (v == static_cast<int>(u) || v == first || waysIn[static_cast<std::size_t>(v)] != 1)
            continue;
        next[u] = v;
        joined[static_cast<std::size_t>(v)] = true;
    }
    layout.boxes.clear();
    std::vector<bool> placed(n, false);
    auto walk = [&](std::size_t from) {
        std::vector<int> box;
        // The placed test ends the walk when a loop comes back to its start; without it the walk
        // would go on for ever.
        for (int v = static_cast<int>(from); v >= 0 && !placed[static_cast<std::size_t>(v)];
             v = next[static_cast<std::size_t>(v)]) {
            placed[static_cast<std::size_t>(v)] = true;
            box.push_back(v);
        }
        layout.boxes.push_back(std::move(box));
    };
    // Starting from passages without a predecessor puts whole stretches in order. For A to B to C,
    // where C is a choice, only A is not joined, and its walk gives the box A, B, C.
    for (std::size_t v = 0; v < n; ++v) {
        if (!joined[v]) walk(v);
    }
    // What is left are loops of passages that only lead to each other.
    for (std::size_t v = 0; v < n; ++v) {
        // If A and B lead only to each other and nothing else leads there, both are joined and the
        // first pass skips them. The one with the lower index starts the box, and the link from
        // its end is drawn back to the box itself.
        if (!placed[v]) walk(v);
    }
}

// The note alone, for a map too large to draw: our own words and counts, nothing to escape.
std::string TooLargeSvg(const std::string& note) {
    // The width allows 8 units per byte of the note plus 8 on either side: a note of 100 bytes
    // gives 816.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(16 + 8 * note.size()) +
           "\" height=\"48\"><g class=\"graph too-large\"><title>story</title>"
           "<text x=\"8\" y=\"28\" font-family=\"DejaVu Sans\" font-size=\"14\">" +
           note + "</text></g></svg>\n";
}

}  // namespace

// The svg argument is left as it was when the result is false, though the note may already be set
// by then.
bool DrawStoryMap(const Report& report, std::string& svg, std::string* error, std::string* note) {
    if (note) note->clear();
    Layout layout;
    for (const auto& [id, p] : report.episode.D_Passage) {
        // The index must be taken before the id is appended, while the size of the list is still
        // the position the passage will get.
        layout.index.emplace(id, static_cast<int>(layout.ids.size()));
        layout.ids.push_back(&id);
        layout.passages.push_back(&p);
        layout.links.push_back(LinksOf(p));
        layout.linkCount += layout.links.back().size();
    }
    {
        // A set, because a target named by several links gets one box and must count once.
        std::set<std::string_view> missing;
        for (const auto& links : layout.links) {
            for (const auto& l : links) {
                if (!layout.index.contains(l.to)) missing.insert(l.to);
            }
        }
        layout.missing = missing.size();
    }
    const auto passages = layout.ids.size();
    std::string coarse;
    // The limit itself still fits: 1000 passages, 1400 links and 100 missing targets make 2500 and
    // are drawn one by one, while one more link leads to joining.
    if (ElementsOf(layout, passages, layout.linkCount) <= kMapElements) {
        for (std::size_t v = 0; v < passages; ++v) layout.boxes.push_back({static_cast<int>(v)});
    } else {
        // A first passage that the script does not hold becomes -1, which equals no index, so it
        // holds back no join.
        const auto first = layout.index.find(report.episode.idFirstPassage.value_or(""));
        JoinStretches(layout, first == layout.index.end() ? -1 : first->second);
        std::size_t edges = 0;
        // Only the last passage of a box has links to draw; the single link of each passage before
        // it lies inside the box.
        for (const auto& box : layout.boxes)
            edges += layout.links[static_cast<std::size_t>(box.back())].size();
        const std::string size = std::to_string(passages) + " passages and " +
                                 std::to_string(layout.linkCount) + " links";
        if (ElementsOf(layout, layout.boxes.size(), edges) > kMapElements) {
            const std::string why = "The story map is too large to draw: " + size + ", " +
                                    std::to_string(layout.boxes.size()) +
                                    " stretches between branches; a map holds " +
                                    std::to_string(kMapElements) + " boxes and links.";
            if (note) *note = why;
            svg = TooLargeSvg(why);
            return true;
        }
        coarse = "One box per stretch of passages between branches: " + size + " are over the " +
                 std::to_string(kMapElements) + " boxes and links a map holds.";
        if (note) *note = coarse;
    }

    GVC_t* const gvc = Context();
    // The owner closes the graph on every return below.
    std::unique_ptr<Agraph_t, GraphDeleter> graph(
        agopen(const_cast<char*>("story"), Agdirected, nullptr));
    Agraph_t* g = graph.get();
    Set(g, "rankdir", "TB");
    Set(g, "fontname", "DejaVu Sans");
    Set(g, "labelloc", "t");
    agattr(g, AGNODE, const_cast<char*>("fontname"), const_cast<char*>("DejaVu Sans"));
    agattr(g, AGEDGE, const_cast<char*>("fontname"), const_cast<char*>("DejaVu Sans"));
    agattr(g, AGEDGE, const_cast<char*>("fontsize"), const_cast<char*>("10"));

    std::unordered_map<std::string_view, std::string> findingsOf;  // passage id -> messages
    std::string general;
    for (const auto& f : report.findings) {
        // A finding about no single passage goes to the title of the whole map.
        auto& text = f.passageId.empty() ? general : findingsOf[f.passageId];
        if (!text.empty()) text += "\n";
        text += f.kind + " (line " + std::to_string(f.line) + "): " + f.message;
    }
    if (!general.empty()) {
        Set(g, "label", Plain(coarse.empty() ? general : coarse + "\n" + general, 400));
        Set(g, "fontcolor", "red");
    } else if (!coarse.empty()) {
        Set(g, "label", Plain(coarse, 400));
    }

    auto node = [&](const std::string& name) {
        // The last argument creates the node when the name is new; otherwise the existing node
        // comes back.
        return agnode(g, const_cast<char*>(name.c_str()), 1);
    };
    std::vector<Agnode_t*> boxOf(passages, nullptr);
    for (const auto& box : layout.boxes) {
        const auto head = static_cast<std::size_t>(box.front());
        const std::string& id = *layout.ids[head];
        const Passage& p = *layout.passages[head];
        Agnode_t* n = node(id);
        // Each passage of the box points to the same node, so links find their box whichever
        // passage they name.
        for (int v : box) boxOf[static_cast<std::size_t>(v)] = n;
        std::string found;
        for (int v : box) {
            auto it = findingsOf.find(*layout.ids[static_cast<std::size_t>(v)]);
            if (it == findingsOf.end()) continue;
            if (!found.empty()) found += "\n";
            found += it->second;
        }
        std::string label, tooltip;
        if (box.size() == 1) {
            label = Plain(id) + "\n" + std::string(NameOf(p.type));
            if (p.type == PT::DeadEnd) label += "\n(dead end)";
            Set(n, "shape", ShapeOf(p.type));
            if (const auto style = StyleOf(p.type); !style.empty()) Set(n, "style", style);
            if (p.type == PT::End) Set(n, "fillcolor", "palegreen");
            if (p.type == PT::DeadEnd) Set(n, "fillcolor", "lightgrey");
            tooltip = id;
        } else {
            const std::string& last = *layout.ids[static_cast<std::size_t>(box.back())];
            // A joined box has at least two passages, so this cannot wrap around. Five passages
            // show "... 3 more ..."; two show just their ids.
            const auto between = box.size() - 2;
            label = Plain(id) + "\n" +
                    (between ? "... " + std::to_string(between) + " more ...\n" : "") + Plain(last);
            Set(n, "shape", "box");
            Set(n, "style", "dashed");
            tooltip = id + " to " + last + ", " + std::to_string(box.size()) + " passages";
        }
        if (report.episode.idFirstPassage == id) label += "\n(first)";
        Set(n, "label", label);
        const std::string cls = box.size() == 1 ? "passage" : "passage stretch";
        Set(n, "class", found.empty() ? cls : cls + " finding");
        if (!found.empty()) {
            Set(n, "color", "red");
            Set(n, "fontcolor", "red");
            Set(n, "penwidth", "2");
            // The findings replace the tooltip that names the passages.
            tooltip = found;
        }
        Set(n, "tooltip", Tooltip(tooltip));
    }

    // Links to passages the script does not hold end in a red dashed box.
    std::unordered_map<std::string_view, Agnode_t*> missing;
    // Edges wait until all boxes exist, since a link may lead to a passage that comes later in map
    // order.
    for (const auto& box : layout.boxes) {
        const auto tail = static_cast<std::size_t>(box.back());
        for (const auto& l : layout.links[tail]) {
            Agnode_t* to = nullptr;
            if (auto it = layout.index.find(l.to); it != layout.index.end()) {
                // A passage further inside a box has the one before it as its only way in, so a
                // link from the end of a box reaches the front of one.
                to = boxOf[static_cast<std::size_t>(it->second)];
            } else if (auto m = missing.find(l.to); m != missing.end()) {
                to = m->second;
            } else {
                to = missing[l.to] = node(l.to);
                Set(to, "label", Plain(l.to) + "\n(missing)");
                Set(to, "shape", "box");
                Set(to, "style", "dashed");
                Set(to, "color", "red");
                Set(to, "fontcolor", "red");
                Set(to, "class", "missing");
                Set(to, "tooltip", Tooltip(l.to + " (missing)"));
            }
            // With no name and the create flag, each call adds a new edge in this non-strict
            // graph, so two options leading to the same passage stay two labelled edges.
            Agedge_t* e = agedge(g, boxOf[tail], to, nullptr, 1);
            if (!l.label.empty()) Set(e, "label", Plain(l.label));
            if (!layout.index.contains(l.to)) Set(e, "color", "red");
        }
    }

    if (gvLayout(gvc, g, "dot") != 0) {
        if (error) *error = "Graphviz could not lay the story map out";
        return false;
    }
    char* data = nullptr;
    unsigned int length = 0;
    const int rendered = gvRenderData(gvc, g, "svg", &data, &length);
    // The picture is copied out before Graphviz frees its buffer.
    if (rendered == 0 && data) svg.assign(data, length);
    gvFreeRenderData(data);
    // The layout has to be freed while the graph is still open. The render result is tested after
    // that, so a failed rendering releases the same things.
    gvFreeLayout(gvc, g);
    if (rendered != 0) {
        if (error) *error = "Graphviz could not draw the story map as SVG";
        return false;
    }
    return true;
}

// The file is written only after the drawing succeeded, so a failed drawing leaves an existing
// file alone. A note about a coarser map is printed but still counts as success.
bool WriteStoryMap(const Report& report, const std::string& path) {
    std::string svg, error, note;
    if (!DrawStoryMap(report, svg, &error, &note) ||
        !platform::WriteFileAtomic(path, svg, &error)) {
        std::cerr << path << ": " << error << "\n";
        return false;
    }
    if (!note.empty()) std::cerr << path << ": " << note << "\n";
    return true;
}

}  // namespace morvane::tools
