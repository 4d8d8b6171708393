/*
 * Turns a checked report into a directed Graphviz graph and renders it as SVG, into a string or a
 * file. Findings are gathered per passage first, then the nodes are drawn, then the edges, which
 * add boxes for targets the script lacks. Nodes are named by passage id, so asking for an id again
 * gives the same node. All maps share one Graphviz context, while the graph belongs to a single
 * call and is closed on return.
 */
#include "story_map.hpp"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#if defined(__SANITIZE_ADDRESS__)
// Graphviz and the font library behind it keep caches for the process that the leak check would
// report in every program drawing a map.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libgvc.so\n";
}
#endif

#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "platform/core/files.hpp"
#include "story/enum_names.hpp"

namespace morvane::tools {
namespace {
using PT = Variables::PassageType;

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
    // Reached just for a value outside the listed kinds.
    return "box";
}

std::string StyleOf(PT type) {
    if (type == PT::Dialog) return "rounded";
    // Without the filled style Graphviz would ignore the fillcolor that DrawStoryMap sets for
    // these two kinds.
    if (type == PT::End || type == PT::DeadEnd) return "filled";
    return "";
}

// Graphviz reads backslash escapes (\N, \n, \l ...) in labels; script text is shown as written.
std::string Plain(const std::string& text, std::size_t limit = 48) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the limit
        // is in characters and the cut never splits one. With the default limit, a text of 49
        // characters gives 48 and the dots.
        if ((c & 0xC0) != 0x80 && ++chars > limit) {
            out += "...";
            break;
        }
        // A doubled backslash comes out as a single one in the picture; a bare \N in the script
        // would be replaced by the node's name.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n' || c == '\r' || c == '\t') {
            // Line breaks meant for the layout therefore have to be added after Plain has run, as
            // the node labels do.
            out += ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Declares the attribute with an empty default if the graph does not know it yet, then sets it.
// Graphviz stores its own copy of the value, so temporaries may be passed.
void Set(void* object, const char* name, const std::string& value) {
    agsafeset(object, const_cast<char*>(name), const_cast<char*>(value.c_str()),
              const_cast<char*>(""));
}

struct GraphDeleter {
    void operator()(Agraph_t* g) const { agclose(g); }
};
// One context for the process: the font plugin keeps a pointer to the last font name, which lives
// in the context's font table, so a context freed between two maps leaves it dangling.
GVC_t* Context() {
    static GVC_t* const context = gvContext();
    return context;
}

}  // namespace

bool DrawStoryMap(const Report& report, std::string& svg, std::string* error) {
    GVC_t* const gvc = Context();
    std::unique_ptr<Agraph_t, GraphDeleter> graph(
        agopen(const_cast<char*>("story"), Agdirected, nullptr));
    Agraph_t* g = graph.get();
    Set(g, "rankdir", "TB");
    Set(g, "fontname", "DejaVu Sans");
    Set(g, "labelloc", "t");
    agattr(g, AGNODE, const_cast<char*>("fontname"), const_cast<char*>("DejaVu Sans"));
    agattr(g, AGEDGE, const_cast<char*>("fontname"), const_cast<char*>("DejaVu Sans"));
    agattr(g, AGEDGE, const_cast<char*>("fontsize"), const_cast<char*>("10"));

    std::map<std::string, std::string> findingsOf;  // passage id -> messages
    std::string general;
    for (const auto& f : report.findings) {
        // Both arms are lvalues, so text refers to the stored string and the lines below extend it
        // in place. Several findings on one passage are joined in report order.
        auto& text = f.passageId.empty() ? general : findingsOf[f.passageId];
        if (!text.empty()) text += "\n";
        text += f.kind + " (line " + std::to_string(f.line) + "): " + f.message;
    }
    if (!general.empty()) {
        // Findings tied to no passage become a red caption, placed at the top by labelloc. Plain
        // turns the breaks between them into spaces.
        Set(g, "label", Plain(general, 400));
        Set(g, "fontcolor", "red");
    }

    const auto& passages = report.episode.D_Passage;
    auto node = [&](const std::string& name) {
        // The final 1 creates the node when it does not exist and otherwise returns the one
        // already there.
        return agnode(g, const_cast<char*>(name.c_str()), 1);
    };
    for (const auto& [id, p] : passages) {
        Agnode_t* n = node(id);
        std::string label = Plain(id) + "\n" + std::string(NameOf(p.type));
        if (p.type == PT::DeadEnd) label += "\n(dead end)";
        // An unset first passage compares unequal to every id, so no node gets the mark.
        if (report.episode.idFirstPassage == id) label += "\n(first)";
        Set(n, "label", label);
        Set(n, "shape", ShapeOf(p.type));
        if (const auto style = StyleOf(p.type); !style.empty()) Set(n, "style", style);
        if (p.type == PT::End) Set(n, "fillcolor", "palegreen");
        if (p.type == PT::DeadEnd) Set(n, "fillcolor", "lightgrey");
        auto found = findingsOf.find(id);
        // Graphviz writes the class onto the node's SVG group, where the author page looks for
        // "passage" to highlight the focus. Renaming it here breaks that page.
        Set(n, "class", found == findingsOf.end() ? "passage" : "passage finding");
        if (found != findingsOf.end()) {
            Set(n, "color", "red");
            Set(n, "fontcolor", "red");
            Set(n, "penwidth", "2");
            Set(n, "tooltip", Plain(found->second, 400));
        } else {
            Set(n, "tooltip", Plain(id));
        }
    }

    // Links to passages the script does not hold end in a red dashed box.
    std::set<std::string> missing;
    auto edge = [&](const std::string& from, const std::string& to, const std::string& label) {
        // insert is true just once per target, so a missing passage linked from three places is
        // styled once and shared by three edges.
        if (!passages.contains(to) && missing.insert(to).second) {
            Agnode_t* m = node(to);
            Set(m, "label", Plain(to) + "\n(missing)");
            Set(m, "shape", "box");
            Set(m, "style", "dashed");
            Set(m, "color", "red");
            Set(m, "fontcolor", "red");
            Set(m, "class", "missing");
        }
        // The null name and the non-strict graph allow parallel edges, so two options with the
        // same target stay two labelled lines.
        Agedge_t* e = agedge(g, node(from), node(to), nullptr, 1);
        if (!label.empty()) Set(e, "label", Plain(label));
        if (!passages.contains(to)) Set(e, "color", "red");
    };
    for (const auto& [id, p] : passages) {
        switch (p.type) {
            case PT::Choice:
                for (const auto& c : p.L_Choice) edge(id, c.target, c.text);
                break;
            case PT::Condition:
                for (const auto& c : p.L_Condition) {
                    // An absent or empty expression reads as unconditional, the same rule
                    // ConditionsThatCanFail uses.
                    edge(id, c.target,
                         c.expression && !c.expression->empty() ? "if " + *c.expression : "always");
                }
                break;
            case PT::End:
            case PT::DeadEnd:
                break;
            default:
                edge(id, p.idNext.empty() ? "(no next)" : p.idNext, "");
                break;
        }
    }

    if (gvLayout(gvc, g, "dot") != 0) {
        if (error) *error = "Graphviz could not lay the story map out";
        return false;
    }
    char* data = nullptr;
    unsigned int length = 0;
    const int rendered = gvRenderData(gvc, g, "svg", &data, &length);
    // The picture is copied out before the render buffer is released, and svg keeps its old
    // content when rendering fails.
    if (rendered == 0 && data) svg.assign(data, length);
    gvFreeRenderData(data);
    // The layout data hangs on the graph and must go before the graph is closed, which happens
    // when this function returns.
    gvFreeLayout(gvc, g);
    if (rendered != 0) {
        if (error) *error = "Graphviz could not draw the story map as SVG";
        return false;
    }
    return true;
}

bool WriteStoryMap(const Report& report, const std::string& path) {
    std::string svg, error;
    // The file is written only after the drawing succeeded, so a failed drawing leaves an existing
    // file alone.
    if (!DrawStoryMap(report, svg, &error) || !platform::WriteFileAtomic(path, svg, &error)) {
        std::cerr << path << ": " << error << "\n";
        return false;
    }
    return true;
}

}  // namespace morvane::tools
