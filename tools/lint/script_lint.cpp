/*
 * Parses an episode script and reports places where a player's walk through its passages would
 * break, hang or restart. CheckForReaders reads the script, records the line of each passage id
 * and runs the two checks on walks that do not stop; CheckRest adds the remaining checks to the
 * same Report and sorts the findings by line. Check runs both in that order. The checks are
 * methods of Checker, which reads the episode from the Report and appends findings to it. The
 * graph checks share WalkEdges, so they agree on where a walk may go without the player.
 */
#include "script_lint.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace morvane::tools {
namespace {
using PT = Variables::PassageType;

// Passages at which the walk waits or finishes. EndlessLoops leaves them out of its graph, and
// RestartLoop does not look past them.
bool IsStop(PT t) {
    return t == PT::Choice || t == PT::End || t == PT::DeadEnd;
}
bool HasNext(PT t) {
    return t == PT::Narration || t == PT::Dialog || t == PT::Info || t == PT::Variable ||
           t == PT::Achievement || t == PT::Jump;
}

// Where the walk may go from a passage that does not stop it.
std::vector<std::string> WalkEdges(const Passage& p) {
    // The target is returned even when the script does not hold it, so callers must test it before
    // looking it up.
    if (HasNext(p.type)) return {p.idNext};
    std::vector<std::string> out;
    // Every branch counts as possible, since expressions are not evaluated here. A choice falls
    // through to an empty list: its options are the player's to take, not the walk's.
    if (p.type == PT::Condition) {
        for (const auto& c : p.L_Condition) out.push_back(c.target);
    }
    return out;
}

std::string Q(const std::string& s) {
    return "\"" + s + "\"";
}

class Checker {
public:
    // Both arguments are kept by reference, so the report and its line table must outlive the
    // checker.
    Checker(Report& r, const std::unordered_map<std::string, int>& lines) : r_(r), lines_(lines) {}

    void Add(std::string kind, const std::string& id, std::string message) {
        auto it = lines_.find(id);
        r_.findings.push_back(
            {std::move(kind), id, it == lines_.end() ? 0 : it->second, std::move(message)});
    }
    bool Holds(const std::string& id) const { return r_.episode.D_Passage.contains(id); }

    void MissingLinks() {
        for (const auto& [id, p] : r_.episode.D_Passage) {
            if (HasNext(p.type) && !Holds(p.idNext)) {
                Add("missing-link", id,
                    "\"next\" links to " + Q(p.idNext) + ", which the script does not hold");
            }
            // Options and branches are tested whatever the passage type, so a stray option on a
            // narration is reported too.
            for (const auto& c : p.L_Choice) {
                if (!Holds(c.target)) {
                    Add("missing-link", id,
                        "option " + Q(c.text) + " targets " + Q(c.target) +
                            ", which the script does not hold");
                }
            }
            for (const auto& c : p.L_Condition) {
                if (!Holds(c.target)) {
                    Add("missing-link", id,
                        "branch targets " + Q(c.target) + ", which the script does not hold");
                }
            }
        }
    }

    // Depth-first search with an explicit stack. If the script does not hold the first passage,
    // nothing is seeded and every passage is reported.
    void Unreachable() {
        const std::string first = r_.episode.idFirstPassage.value_or("");
        std::unordered_set<std::string> seen;
        std::vector<std::string> todo;
        if (Holds(first)) {
            todo.push_back(first);
            seen.insert(first);
        }
        while (!todo.empty()) {
            const Passage& p = r_.episode.D_Passage.at(todo.back());
            todo.pop_back();
            std::vector<std::string> next = WalkEdges(p);
            // WalkEdges yields nothing for a choice, so the options are added here; without them,
            // all that lies behind a choice would look unreachable.
            for (const auto& c : p.L_Choice) next.push_back(c.target);
            for (const auto& n : next) {
                // Marking a passage when it is pushed, not when it is popped, queues it at most
                // once and lets the search end on cycles.
                if (Holds(n) && seen.insert(n).second) todo.push_back(n);
            }
        }
        for (const auto& [id, p] : r_.episode.D_Passage) {
            if (!seen.contains(id))
                Add("unreachable", id,
                    "no path from the first passage " + Q(first) + " reaches it");
        }
    }

    // Strongly connected stretches of passages that never stop the walk and have no way out.
    void EndlessLoops() {
        // Builds a graph of the passages that do not stop, finds its strongly connected components
        // and reports the cyclic ones that no edge leaves. Two narrations A and B linking to each
        // other get order 0 and 1; B's edge back lowers its low to 0, so both form one component,
        // reported at A.
        const auto& passages = r_.episode.D_Passage;
        std::vector<const std::string*> ids;
        std::unordered_map<std::string, int> index;
        for (const auto& [id, p] : passages) {
            if (IsStop(p.type)) continue;
            index.emplace(id, static_cast<int>(ids.size()));
            // Points at the map's own key, which stays valid because the checks do not change the
            // map.
            ids.push_back(&id);
        }
        const int n = static_cast<int>(ids.size());
        std::vector<std::vector<int>> edges(static_cast<std::size_t>(n));
        std::vector<bool> exits(static_cast<std::size_t>(n), false);
        for (int v = 0; v < n; ++v) {
            for (const auto& target : WalkEdges(passages.at(*ids[static_cast<std::size_t>(v)]))) {
                // A target outside the index is either a stopping passage or one the script does
                // not hold; both end the loop, so both count as exits.
                auto it = index.find(target);
                if (it == index.end())
                    exits[static_cast<std::size_t>(v)] = true;  // stops or restarts
                else
                    edges[static_cast<std::size_t>(v)].push_back(it->second);
            }
        }
        // Iterative Tarjan.
        std::vector<int> order(static_cast<std::size_t>(n), -1),
            low(static_cast<std::size_t>(n), 0), comp(static_cast<std::size_t>(n), -1);
        std::vector<int> stack;
        std::vector<bool> onStack(static_cast<std::size_t>(n), false);
        std::vector<std::vector<int>> components;
        int counter = 0;
        for (int root = 0; root < n; ++root) {
            if (order[static_cast<std::size_t>(root)] >= 0) continue;
            // Each frame is a passage and the position of its next untried edge. Keeping them in a
            // vector instead of recursing means a long chain of passages cannot exhaust the call
            // stack.
            std::vector<std::pair<int, std::size_t>> frames{{root, 0}};
            while (!frames.empty()) {
                // These are references into the last frame, and they dangle once frames grows or
                // shrinks.
                auto& [v, next] = frames.back();
                const auto sv = static_cast<std::size_t>(v);
                if (next == 0 && order[sv] < 0) {
                    order[sv] = low[sv] = counter++;
                    stack.push_back(v);
                    onStack[sv] = true;
                }
                if (next < edges[sv].size()) {
                    // The position must advance before the push below, which may move the frames;
                    // the continue then fetches fresh references.
                    const int w = edges[sv][next++];
                    const auto sw = static_cast<std::size_t>(w);
                    if (order[sw] < 0) {
                        frames.emplace_back(w, 0);
                    } else if (onStack[sw]) {
                        // Only passages still on the stack count. One already assigned to a
                        // component cannot lead back here, and using its order would merge
                        // separate components.
                        low[sv] = std::min(low[sv], order[sw]);
                    }
                    continue;
                }
                // No edge from v or below it reaches anything earlier, so v and everything above
                // it on the stack form one component.
                if (low[sv] == order[sv]) {
                    std::vector<int> members;
                    int w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        onStack[static_cast<std::size_t>(w)] = false;
                        comp[static_cast<std::size_t>(w)] = static_cast<int>(components.size());
                        members.push_back(w);
                    } while (w != v);
                    components.push_back(std::move(members));
                }
                // Copied because v refers into the frame about to be popped.
                const int finished = v;
                frames.pop_back();
                if (!frames.empty()) {
                    const auto parent = static_cast<std::size_t>(frames.back().first);
                    low[parent] = std::min(low[parent], low[static_cast<std::size_t>(finished)]);
                }
            }
        }
        for (std::size_t c = 0; c < components.size(); ++c) {
            auto& members = components[c];
            const int v0 = members.front();
            const auto& e0 = edges[static_cast<std::size_t>(v0)];
            // A component of one passage is a loop only if that passage links to itself.
            const bool cyclic =
                members.size() > 1 || std::find(e0.begin(), e0.end(), v0) != e0.end();
            if (!cyclic) continue;
            bool way_out = false;
            for (int v : members) {
                const auto sv = static_cast<std::size_t>(v);
                // One edge out of any member is enough to spare the component, even if it is a
                // condition's branch that might not hold in play.
                if (exits[sv]) way_out = true;
                for (int w : edges[sv]) {
                    if (comp[static_cast<std::size_t>(w)] != static_cast<int>(c)) way_out = true;
                }
            }
            if (way_out) continue;
            // Members come off the stack in search order. Sorting makes the finding attach to the
            // first passage in the map and keeps the message stable.
            std::sort(members.begin(), members.end());  // map order
            std::string list;
            for (std::size_t i = 0; i < members.size() && i < 6; ++i) {
                list += (i ? ", " : "") + Q(*ids[static_cast<std::size_t>(members[i])]);
            }
            if (members.size() > 6) list += ", ...";
            Add("endless-loop", *ids[static_cast<std::size_t>(members.front())],
                "passages " + list +
                    " loop back with no choice, ending or dead end: the walk never stops");
        }
    }

    // Follows the walk from the first passage up to the stops and reports at most one missing
    // target. Gaps behind a choice are left to MissingLinks.
    void RestartLoop() {
        const std::string first = r_.episode.idFirstPassage.value_or("");
        if (!Holds(first)) return;
        std::unordered_set<std::string> seen{first};
        std::vector<std::string> todo{first};
        while (!todo.empty()) {
            // A copy, because pop_back destroys the string and the id is still needed for the
            // message.
            const std::string id = todo.back();
            todo.pop_back();
            const Passage& p = r_.episode.D_Passage.at(id);
            if (IsStop(p.type)) continue;
            for (const auto& n : WalkEdges(p)) {
                if (!Holds(n)) {
                    Add("restart-loop", id,
                        "the walk from the first passage meets the missing passage " + Q(n) +
                            " (from " + Q(id) +
                            ") before any choice: the episode restarts for ever");
                    return;
                }
                if (seen.insert(n).second) todo.push_back(n);
            }
        }
    }

    void PictureCase() {
        for (const auto& [id, p] : r_.episode.D_Passage) {
            for (const auto& a : p.L_Animations) {
                std::vector<std::string> parts;
                std::size_t start = 0;
                while (true) {
                    const std::size_t at = a.path.find(',', start);
                    parts.push_back(a.path.substr(
                        start, at == std::string::npos ? std::string::npos : at - start));
                    if (at == std::string::npos) break;
                    start = at + 1;
                }
                // Index of the property within the comma-separated path: 1 for "background,image",
                // 2 for a path such as "a,b,sprite". Shorter paths fail the bounds test that
                // follows.
                const std::size_t prop = !parts.empty() && parts[0] == "background" ? 1 : 2;
                if (prop >= parts.size() || (parts[prop] != "image" && parts[prop] != "sprite"))
                    continue;
                if (!a.stringValue) continue;
                const std::string& name = *a.stringValue;
                // The lambda takes unsigned char because std::isupper is undefined for negative
                // values, which bytes above 127 can be as plain char.
                if (std::any_of(name.begin(), name.end(),
                                [](unsigned char ch) { return std::isupper(ch); })) {
                    Add("picture-case", id,
                        "picture " + Q(name) + " of animation " + Q(a.path) +
                            " is looked up as written, but package names are lower case");
                }
            }
        }
    }

    // A condition passes if one branch has no expression or if two branches complement each other.
    // One with no branches at all is reported.
    void ConditionsThatCanFail() {
        for (const auto& [id, p] : r_.episode.D_Passage) {
            if (p.type != PT::Condition) continue;
            bool always = false;
            std::vector<std::string> exprs;
            for (const auto& c : p.L_Condition) {
                if (!c.expression || c.expression->empty())
                    always = true;
                else {
                    // Spaces are dropped so that "hp > 5" and "hp<=5" split into comparable names
                    // and values.
                    std::string e;
                    for (char ch : *c.expression)
                        if (ch != ' ') e += ch;
                    exprs.push_back(e);
                }
            }
            if (always || Complementary(exprs)) continue;
            Add("condition-can-fail", id,
                "no branch is unconditional, so all may fail: the walk then goes to \"Error\" and "
                "restarts the episode");
        }
    }

private:
    // Two branches on the same name and value whose operators cover every value.
    static bool Complementary(const std::vector<std::string>& exprs) {
        // Each pair is listed one way round only; the double loop below tries the branches in both
        // orders.
        static const std::pair<const char*, const char*> pairs[] = {
            {"==", "!="}, {">", "<="}, {"<", ">="}};
        // Longer operators must come before their prefixes: with ">" first, "hp>=5" would split
        // into "hp" and "=5".
        static const char* ops[] = {"==", ">=", ">", "<=", "<", "!="};
        struct Cmp {
            std::string name, op, value;
        };
        std::vector<Cmp> cmps;
        for (const auto& e : exprs) {
            for (const char* op : ops) {
                const std::size_t at = e.find(op);
                if (at == std::string::npos) continue;
                cmps.push_back({e.substr(0, at), op, e.substr(at + std::strlen(op))});
                break;
            }
        }
        for (const auto& a : cmps) {
            for (const auto& b : cmps) {
                // Names and values are compared as text, so "5" and "5.0" do not match. For "hp>5"
                // and "hp<=5" both parts agree, and the pair ">" and "<=" gives true.
                if (a.name != b.name || a.value != b.value) continue;
                for (const auto& [x, y] : pairs) {
                    if ((a.op == x && b.op == y)) return true;
                }
            }
        }
        return false;
    }

    Report& r_;
    const std::unordered_map<std::string, int>& lines_;
};

}  // namespace

Report CheckForReaders(std::string_view script, const Options& options) {
    Report report;
    ScriptReader::Options readerOptions;
    readerOptions.decimalSeparator = options.decimalSeparator;
    ScriptReader reader(readerOptions);
    // On a parse failure the report carries the fault and a single "malformed" finding, and no
    // check runs on the partly read episode.
    if (!reader.Read(script, report.episode)) {
        report.fault = reader.fault();
        report.findings.push_back({"malformed", "", reader.fault().line, reader.fault().message});
        return report;
    }
    // The reader found the passage elements; the document is not walked again.
    report.passages.reserve(reader.passageElements().size());
    for (pugi::xml_node p : reader.passageElements()) {
        const char* id = p.attribute("id").value();
        // For a repeated id the first element's line is kept, while passages receives an entry for
        // every element.
        report.lines.try_emplace(id, reader.LineOf(p));
        report.passages.push_back({p.offset_debug(), id});
    }
    Checker checker(report, report.lines);
    checker.EndlessLoops();
    checker.RestartLoop();
    return report;
}

// Expects a report from CheckForReaders and should run once on it, since a second run would append
// the same findings again.
void CheckRest(Report& report) {
    if (report.fault) return;
    // The findings in the order of the checks as one pass runs them, then by line.
    std::vector<Finding> loops = std::move(report.findings);
    report.findings.clear();
    Checker checker(report, report.lines);
    checker.MissingLinks();
    checker.Unreachable();
    std::move(loops.begin(), loops.end(), std::back_inserter(report.findings));
    checker.PictureCase();
    checker.ConditionsThatCanFail();
    // The sort must be stable: findings on the same line keep the order of the checks set up
    // above.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
}

Report Check(std::string_view script, const Options& options) {
    Report report = CheckForReaders(script, options);
    CheckRest(report);
    return report;
}

}  // namespace morvane::tools
