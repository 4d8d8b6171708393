#include "story/script_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/number_format.hpp"
#include "story/variable_ops.hpp"
#include "story/xml_records.hpp"

namespace morvane {
namespace {
using PT = Variables::PassageType;
using VA = Variables::TextVerticalAlign;

// A first guess of script bytes per passage, for the passage map's first size: a high one, so
// that a small script takes little room; the map is sized again from the part read (MakeRoom).
// The benchmark's generated script has some 900 bytes a passage, a real episode more.
constexpr std::size_t kBytesPerPassage = 4096;

// A bad value is quoted in the message, cut so that a huge attribute cannot flood the log.
std::string Quote(std::string_view value) {
    // The limit counts bytes: a value of exactly 40 is shown whole, one of 45 is shown as its
    // first 40 followed by dots inside the quotes.
    constexpr std::size_t kMax = 40;
    std::string out = "\"";
    out += value.substr(0, kMax);
    if (value.size() > kMax) out += "...";
    return out + "\"";
}

std::string Tag(pugi::xml_node node) {
    return "<" + std::string(node.name()) + ">";
}

template <class Fn>
bool EachElement(pugi::xml_node parent, Fn&& fn) {
    const xml::Node* p = xml::Of(parent);
    if (!p) return true;
    for (const xml::Node* c = p->firstChild; c; c = c->nextSibling) {
        if (c->type() == pugi::node_element && !fn(xml::Handle(c))) return false;
    }
    return true;
}

struct Keyword {
    const char* text;
    PT kind;
};
// The texts are compared exactly, including case. ReadPassage searches this table from the top.
constexpr Keyword kKinds[] = {
    {"narration", PT::Narration},
    {"dialog", PT::Dialog},
    {"choice", PT::Choice},
    {"info", PT::Info},
    {"condition", PT::Condition},
    {"variable", PT::Variable},
    {"end", PT::End},
    {"deadend", PT::DeadEnd},
    {"achievement", PT::Achievement},
    {"jump", PT::Jump},
};

// Names are short: comparing in place beats a library call per name.
bool Same(const char* a, const char* b) {
    // The loop ends at the first difference or at the end of a, and the last comparison tells the
    // two apart: "end" against "ends" stops at '\0' against 's' and is false. b is not read past
    // its end, because its '\0' already differs from a character of a.
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Index of `n` among `names`, searched from `from` on (scripts mostly keep one order of
// children and attributes), N if it is none of them.
template <std::size_t N>
std::size_t IndexOf(const char* n, const std::array<const char*, N>& names, std::size_t from) {
    // The search wraps around: with N = 6 and from = 4 the order is 4, 5, 0, 1, 2, 3. This needs
    // from < N, which the callers keep by going back to 0 after the last name.
    for (std::size_t j = 0; j < N; ++j) {
        const std::size_t i = from + j < N ? from + j : from + j - N;
        if (n[0] == names[i][0] && Same(n, names[i])) return i;
    }
    return N;
}

// A child found by Kids; testing it needs no call into the XML library.
struct Found {
    pugi::xml_node node;
    // Set together with node. A name without a child keeps false and a null node.
    bool ok = false;
    explicit operator bool() const { return ok; }
    operator pugi::xml_node() const { return node; }
};

// The first child element of each wanted name (as `child(name)` finds it), in one pass over
// the children: looking each name up on its own scans the children again for every name.
template <std::size_t N>
struct Kids {
    std::array<Found, N> at{};
    Kids(pugi::xml_node parent, const std::array<const char*, N>& names) {
        std::size_t found = 0, next = 0;
        const xml::Node* p = xml::Of(parent);
        if (!p) return;
        for (const xml::Node* c = p->firstChild; c; c = c->nextSibling) {
            // An element always has a name; text nodes have none.
            const char* n = xml::Text(c->name);
            if (*n == '\0') continue;
            const std::size_t i = IndexOf(n, names, next);
            if (i == N) continue;
            next = i + 1 < N ? i + 1 : 0;
            if (!at[i].ok) {
                at[i] = Found{xml::Handle(c), true};
                if (++found == N) return;
            }
        }
    }
};

// The value of the first attribute of each wanted name (nullptr when there is none), in one
// pass over the attributes.
template <std::size_t N>
struct Attrs {
    std::array<const char*, N> at{};
    Attrs(pugi::xml_node node, const std::array<const char*, N>& names) {
        std::size_t found = 0, next = 0;
        const xml::Node* r = xml::Of(node);
        if (!r) return;
        for (const xml::Attribute* a = r->firstAttribute; a; a = a->nextAttribute) {
            const std::size_t i = IndexOf(xml::Text(a->name), names, next);
            if (i == N) continue;
            next = i + 1 < N ? i + 1 : 0;
            if (!at[i]) {
                at[i] = xml::Text(a->value);
                if (++found == N) return;
            }
        }
    }
};

// Plain "[-]digits[.digits]" values, by far the most common form, read in place exactly as the
// number format reads them (a mantissa below 2^24 and at most ten decimals divide exactly);
// every other form goes to the full reader.
[[gnu::noinline]] std::optional<float> ReadOtherDecimal(const char* text, char separator) {
    return separator == '.' ? ParseDecimal(text) : ParseLocalDecimal(text, separator);
}

// Gathers the digits as one whole number and divides once at the end: "-12.50" gives mantissa 1250
// with 2 decimals, 1250 / 100 = 12.5, then -12.5. Both operands are exact floats, so only the
// division rounds. Forms such as "+5", " 5" or "1e3" leave the loop, and the full reader starts
// again from the beginning of the text.
inline std::optional<float> ReadDecimal(const char* text, char separator) {
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    uint32_t mantissa = 0;
    int decimals = 0;
    bool digits = false, point = false;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            digits = true;
            mantissa = mantissa * 10 + static_cast<uint32_t>(c - '0');
            if (point) ++decimals;
            // Checked after each digit, so the mantissa is below 2^24 before it is multiplied by
            // ten and cannot overflow 32 bits. The decimals limit also keeps the index into kPow10
            // in range; leading zeros as in "0.00000000001" would pass the mantissa test alone.
            if (mantissa >= (1u << 24) || decimals > 10) break;
        } else if (c == '.' && !point && separator == '.') {
            // With a "," separator the point does not match here and the text goes to the full
            // reader, which decides by the device's format.
            point = true;
        } else if (c == '\0' && digits) {
            static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                               1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
            const float v = static_cast<float>(mantissa) / kPow10[decimals];
            return negative ? -v : v;
        } else {
            break;
        }
    }
    return ReadOtherDecimal(text, separator);
}

}  // namespace

// The reading of one passage element's values, each failing with a message that names the
// element and the missing or bad item.
class ScriptReader::PassageRead {
public:
    // Any separator other than "," is treated as the point, so the local reading knows just two
    // formats.
    explicit PassageRead(ScriptReader& r)
        : r_(r), localSeparator_(r.options_.decimalSeparator == ',' ? ',' : '.') {}

    // `out` is the child `name` of `parent` as found by Kids. The checks stay inline; only
    // the faults are calls.
    bool Child(pugi::xml_node parent, Found out, const char* name) {
        return out.ok || NoChild(parent, name);
    }
    bool Attr(pugi::xml_node node, const char* a, const char* name) {
        return a != nullptr || NoAttr(node, name);
    }
    [[gnu::cold, gnu::noinline]] bool NoChild(pugi::xml_node parent, const char* name) {
        return r_.Fail(parent, name, Tag(parent) + " has no child <" + name + ">");
    }
    [[gnu::cold, gnu::noinline]] bool NoAttr(pugi::xml_node node, const char* name) {
        return r_.Fail(node, name, Tag(node) + " has no attribute \"" + name + "\"");
    }
    bool Text(pugi::xml_node parent, Found child, const char* name, std::string& out) {
        return Child(parent, child, name) && r_.InnerText(child.node, out);
    }
    // A text only looked at: no copy when it is the element's own value.
    bool TextView(pugi::xml_node parent, Found child, const char* name, std::string_view& out) {
        return Child(parent, child, name) && r_.TextOf(child.node, scratch_, out);
    }
    bool Decimal(pugi::xml_node node, const char* a, const char* name, float& out) {
        if (a) {
            if (auto v = ReadDecimal(a, '.')) {
                out = *v;
                return true;
            }
        }
        return NoDecimal(node, a, name);
    }
    [[gnu::cold, gnu::noinline]] bool NoDecimal(pugi::xml_node node, const char* a,
                                                const char* name) {
        if (!Attr(node, a, name)) return false;
        return r_.Fail(node, name,
                       "attribute \"" + std::string(name) + "\" of " + Tag(node) +
                           " is not a decimal: " + Quote(a));
    }
    bool LocalDecimal(pugi::xml_node node, const char* a, const char* name, float& out) {
        if (a) {
            if (auto v = ReadDecimal(a, localSeparator_)) {
                out = *v;
                return true;
            }
        }
        return NoLocalDecimal(node, a, name);
    }
    [[gnu::cold, gnu::noinline]] bool NoLocalDecimal(pugi::xml_node node, const char* a,
                                                     const char* name) {
        if (!Attr(node, a, name)) return false;
        return r_.Fail(node, name,
                       "attribute \"" + std::string(name) + "\" of " + Tag(node) +
                           " is not a decimal in the device's number format (separator '" +
                           std::string(1, r_.options_.decimalSeparator) + "'): " + Quote(a));
    }
    bool Integer(pugi::xml_node node, const char* a, const char* name, int32_t& out) {
        if (!Attr(node, a, name)) return false;
        if (auto v = ParseInteger(a)) {
            out = *v;
            return true;
        }
        return r_.Fail(node, name,
                       "attribute \"" + std::string(name) + "\" of " + Tag(node) +
                           " is not an integer: " + Quote(a));
    }
    // Child `name` with attributes x, y (and z) as decimals.
    bool Vector(pugi::xml_node parent, Found c, const char* name, Vector3& out,
                bool withZ = false) {
        out = Vector3{};
        if (!Child(parent, c, name)) return false;
        if (!withZ) {  // the scan stops once x and y are found
            const Attrs<2> a(c, {"x", "y"});
            return Decimal(c, a.at[0], "x", out.x) && Decimal(c, a.at[1], "y", out.y);
        }
        const Attrs<3> a(c, {"x", "y", "z"});
        return Decimal(c, a.at[0], "x", out.x) && Decimal(c, a.at[1], "y", out.y) &&
               Decimal(c, a.at[2], "z", out.z);
    }
    bool Format(pugi::xml_node parent, Found c, int32_t& height) {
        return Child(parent, c, "format") &&
               Integer(c, Attrs<1>(c, {"height"}).at[0], "height", height);
    }
    template <class Insets>
    bool Sides(pugi::xml_node parent, Found c, const char* name, Insets& out) {
        if (!Child(parent, c, name)) return false;
        const Attrs<4> a(c, {"top", "bottom", "left", "right"});
        return LocalDecimal(c, a.at[0], "top", out.top) &&
               LocalDecimal(c, a.at[1], "bottom", out.bottom) &&
               LocalDecimal(c, a.at[2], "left", out.left) &&
               LocalDecimal(c, a.at[3], "right", out.right);
    }

    // An <image> without text still gives a present but empty name, because emplace creates the
    // string before Text fills it.
    bool Background(pugi::xml_node parent, Found c, morvane::Background& out) {
        if (!Child(parent, c, "background")) return false;
        const Kids<3> k(c, {"image", "position", "scale"});
        // Read in place: on a fault the whole record is dropped.
        return Text(c, k.at[0], "image", out.name.emplace()) &&
               Vector(c, k.at[1], "position", out.position) &&
               Vector(c, k.at[2], "scale", out.scale);
    }

    bool Entity(pugi::xml_node node, std::vector<morvane::Entity>& out) {
        const Kids<6> k(node, {"name", "sprite", "position", "rotation", "scale", "opacity"});
        // Read in place: on a fault the list being gathered is dropped.
        morvane::Entity& e = out.emplace_back();
        if (!Text(node, k.at[0], "name", e.name) || !Text(node, k.at[1], "sprite", e.sprite) ||
            !Vector(node, k.at[2], "position", e.position) ||
            !Vector(node, k.at[3], "rotation", e.rotation, true) ||
            !Vector(node, k.at[4], "scale", e.scale)) {
            return false;
        }
        std::string_view opacityText;
        const Found opacity = k.at[5];
        if (!Child(node, opacity, "opacity") || !r_.TextOf(opacity.node, scratch_, opacityText)) {
            return false;
        }
        // A NUL-terminated view: the document's own value or the scratch text.
        auto value = ReadDecimal(opacityText.data(), '.');
        if (!value) {
            return r_.Fail(opacity.node, "opacity",
                           "text of <opacity> is not a decimal: " + Quote(opacityText));
        }
        e.opacity = *value;
        return true;
    }

    bool Entities(pugi::xml_node list, std::vector<morvane::Entity>& out) {
        // This buffer serves the passage's own entities and those of each choice option. That
        // works because the lists are read one after another and Take empties the buffer before
        // the next begins. Clearing here drops what a failed reading left behind.
        entities_.clear();
        if (!EachElement(list, [&](pugi::xml_node c) { return Entity(c, entities_); })) {
            return false;
        }
        out = Take(entities_);
        return true;
    }

    // Lists are gathered in buffers kept from passage to passage and handed out at their
    // exact size: one allocation per list instead of one per growth step.
    template <class T>
    static std::vector<T> Take(std::vector<T>& scratch) {
        std::vector<T> out(std::make_move_iterator(scratch.begin()),
                           std::make_move_iterator(scratch.end()));
        scratch.clear();
        return out;
    }
    std::vector<morvane::Entity> entities_;
    std::vector<AnimPatches> animations_;
    TextList textes_;
    std::vector<Choice> choices_;
    std::vector<Condition> conditions_;
    std::vector<std::string> updates_;
    std::string scratch_;  // texts only looked at, when they are not one value

    bool Animation(pugi::xml_node node, std::vector<AnimPatches>& out) {
        // The numbers used with a.at below are positions in this list, so a name added or moved
        // here shifts them: easeTime is 5 and easeLoopType is 6.
        const Attrs<7> a(
            node, {"insert", "easeLoops", "value", "path", "ease", "easeTime", "easeLoopType"});
        const char *insert = a.at[0], *loops = a.at[1], *value = a.at[2], *path = a.at[3],
                   *ease = a.at[4], *easeLoopType = a.at[6];
        if (!Attr(node, insert, "insert")) return false;
        Variables::Op op = Variables::Op::Append;
        float insertTime = 0;
        // The insert attribute must be present, but it may be empty: "" appends the step with
        // insertTime 0, while "1.5" selects Insert with insertTime 1.5. An explicit "0" is
        // therefore an insertion at 0 and not an append.
        if (*insert != '\0') {
            op = Variables::Op::Insert;
            if (!Decimal(node, insert, "insert", insertTime)) return false;
        }
        if (!Attr(node, loops, "easeLoops")) return false;
        int32_t easeLoops = 0;
        // An empty easeLoops counts as 0; any other text must be an integer.
        if (*loops != '\0' && !Integer(node, loops, "easeLoops", easeLoops)) return false;
        float easeTime = 0;
        if (!Attr(node, value, "value") || !Attr(node, path, "path") || !Attr(node, ease, "ease") ||
            !Decimal(node, a.at[5], "easeTime", easeTime) ||
            !Attr(node, easeLoopType, "easeLoopType")) {
            return false;
        }
        // The constructor builds each string at its exact size (an assignment would round up).
        if (auto number = ReadDecimal(value, '.')) {
            out.emplace_back(op, path, *number, ease, easeTime, easeLoops, easeLoopType,
                             insertTime);
        } else {
            // A value that does not read as a decimal is no fault here but is kept as text. The
            // number is tried first, so "0.5" reaches the constructor as a float and "red" as a
            // string.
            out.emplace_back(op, path, std::string(value), ease, easeTime, easeLoops, easeLoopType,
                             insertTime);
        }
        return true;
    }

    bool TextBlock(pugi::xml_node node, TextList& out) {
        const Kids<6> k(node, {"background", "valign", "speaker", "text", "margin", "padding"});
        auto block = std::make_shared<Quorvel::Text>();
        if (const Found bg = k.at[0]) {
            if (!r_.InnerText(bg, block->background)) return false;
        }
        std::string_view valign;
        if (!TextView(node, k.at[1], "valign", valign)) return false;
        block->vAlign = valign == "center" ? VA::Center : valign == "bottom" ? VA::Bottom : VA::Top;
        if (const Found speaker = k.at[2]) {
            if (!r_.InnerText(speaker, block->speaker)) return false;
        }
        if (!Text(node, k.at[3], "text", block->text) ||
            !Sides(node, k.at[4], "margin", block->margin) ||
            !Sides(node, k.at[5], "padding", block->padding)) {
            return false;
        }
        out.push_back(std::move(block));
        return true;
    }

    bool Option(pugi::xml_node node, std::vector<Choice>& out) {
        const Kids<9> k(node, {"position", "scale", "format", "entities", "background", "valign",
                               "margin", "text", "target"});
        // Read in place: on a fault the list being gathered is dropped.
        Choice& option = out.emplace_back();
        if (!Vector(node, k.at[0], "position", option.position) ||
            !Vector(node, k.at[1], "scale", option.scale) ||
            !Format(node, k.at[2], option.height) || !Child(node, k.at[3], "entities") ||
            !Entities(k.at[3], option.L_Entities) ||
            !Background(node, k.at[4], *option.background)) {
            return false;
        }
        std::string_view valign;
        if (!TextView(node, k.at[5], "valign", valign)) return false;
        option.vAlign = valign == "top" ? VA::Top : valign == "bottom" ? VA::Bottom : VA::Center;
        if (!Sides(node, k.at[6], "margin", *option.margin) ||
            !Text(node, k.at[7], "text", option.text) ||
            !Text(node, k.at[8], "target", option.target)) {
            return false;
        }
        return true;
    }

    bool Branch(pugi::xml_node node, std::vector<Condition>& out) {
        const Kids<2> k(node, {"target", "expression"});
        Condition branch;
        if (!Text(node, k.at[0], "target", branch.target)) return false;
        if (const Found e = k.at[1]) {
            // An empty <expression> gives a present, empty string; without the element the
            // expression is left as the default Condition has it.
            branch.expression.emplace();
            if (!r_.InnerText(e, *branch.expression)) return false;
        }
        out.push_back(std::move(branch));
        return true;
    }

private:
    ScriptReader& r_;
    char localSeparator_;
};

bool ScriptReader::Fail(pugi::xml_node where, std::string item, std::string what) {
    failed_ = true;
    fault_ = ScriptFault{};
    fault_.element = where ? where.name() : "";
    fault_.item = std::move(item);
    std::tie(fault_.line, fault_.column) = Locate(where ? where.offset_debug() : -1);
    std::string message = "Script malformed: ";
    if (!passageId_.empty()) message += "passage " + Quote(passageId_) + ": ";
    message += what;
    if (fault_.line > 0) {
        message += " (line " + std::to_string(fault_.line) + ", column " +
                   std::to_string(fault_.column) + ")";
    }
    fault_.message = message;
    if (!holdFaultLog_) platform::Log::Error(message);
    return false;
}

std::pair<int, int> ScriptReader::Locate(std::ptrdiff_t offset) const {
    if (offset < 0 || text_.empty()) return {0, 0};
    const auto end = static_cast<std::size_t>(
        std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(text_.size())));
    // The line starts are found once per script, so that locating every passage stays linear.
    if (lineStarts_.empty()) {
        // The 0 is needed even for a text without line breaks: it makes sure that upper_bound
        // below finds a start at or before the offset, so stepping back by one is valid.
        lineStarts_.push_back(0);
        for (const char* p = text_.data(); (p = static_cast<const char*>(std::memchr(
                                                p, '\n', text_.size() - (p - text_.data()))));)
            lineStarts_.push_back(static_cast<std::size_t>(++p - text_.data()));
    }
    const auto line = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), end) - 1;
    return {static_cast<int>(line - lineStarts_.begin()) + 1, static_cast<int>(end - *line) + 1};
}

bool ScriptReader::Charge(std::size_t cost) {
    // Each node below costs one unit and each text its length, so that nested elements read
    // by several passages cannot make the reading quadratic in the script's size.
    if (cost > budget_) return false;
    budget_ -= cost;
    return true;
}

bool ScriptReader::TooLarge(pugi::xml_node node) {
    return Fail(node, node.name(), "text below " + Tag(node) + " is too large to read");
}

bool ScriptReader::TextOf(pugi::xml_node node, std::string& scratch, std::string_view& out) {
    const xml::Node* r = xml::Of(node);
    if (!r || r->firstChild) {
        if (!InnerText(node, scratch)) return false;
        out = scratch;
        return true;
    }
    // The element's own value alone, the usual case, charged as InnerText charges it.
    out = xml::Text(r->value);
    return out.empty() || Charge(out.size() + 1) || TooLarge(node);
}

bool ScriptReader::InnerText(pugi::xml_node node, std::string& out) {
    out.clear();
    // The text before an element's first child is the element's own value (the parse embeds
    // it there) and costs what it would as a node of its own. The usual case is that text alone.
    const xml::Node* root = xml::Of(node);
    if (!root) return true;
    const char* own = xml::Text(root->value);
    std::size_t n = std::strlen(own);
    if (n != 0 && !Charge(n + 1)) return TooLarge(node);
    out.append(own, n);
    for (const xml::Node* cur = root->firstChild; cur;) {
        const pugi::xml_node_type t = cur->type();
        const bool text = t == pugi::node_pcdata || t == pugi::node_cdata;
        const char* v = text || t == pugi::node_element ? xml::Text(cur->value) : "";
        n = std::strlen(v);
        if (!Charge(text ? n + 1 : n != 0 ? n + 2 : 1)) return TooLarge(node);
        out.append(v, n);
        if (cur->firstChild) {
            cur = cur->firstChild;
            continue;
        }
        // Up to the next sibling of the nearest ancestor below `node` that has one.
        for (;;) {
            if (cur->nextSibling) {
                cur = cur->nextSibling;
                break;
            }
            cur = cur->parent;
            if (cur == root) return true;
        }
    }
    return true;
}

bool ScriptReader::Load(std::string_view text) {
    text_ = text;
    lineStarts_.clear();
    passages_.clear();
    failed_ = false;
    fault_ = ScriptFault{};
    passageId_.clear();
    budget_ = 8 * text.size() + 65536;
    // Texts without a child element before them are kept as their element's value: fewer nodes
    // to build and to walk. InnerText reads both forms.
    const pugi::xml_parse_result result =
        doc_.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_embed_pcdata);
    if (result) return true;
    doc_.reset();
    failed_ = true;
    std::tie(fault_.line, fault_.column) = Locate(result.offset);
    fault_.message = std::string("Script malformed: not an XML document: ") + result.description();
    if (fault_.line > 0) {
        fault_.message += " (line " + std::to_string(fault_.line) + ", column " +
                          std::to_string(fault_.column) + ")";
    }
    platform::Log::Error(fault_.message);
    return false;
}

bool ScriptReader::Read(std::string_view text, Episode& episode) {
    return Load(text) && ReadLoaded(episode);
}

bool ScriptReader::ReadLoaded(Episode& episode) {
    // One walk in document order, at any depth, over the node records. Declarations come before
    // every passage wherever they stand, so they are only gathered; passages are read as the walk
    // meets them, while their nodes are at hand (not found in one walk and read in a second), into
    // an episode that held none. A declaration's fault still comes first: the passages read are
    // dropped, and a passage's fault is neither kept nor logged. Passages to update, or ids logged
    // as they are read, wait for the declarations instead.
    struct Walk {
        ScriptReader& r;
        Episode& episode;
        PassageRead read;
        bool now;
        std::vector<pugi::xml_node> globals, locals;
        bool passageFault = false;
        std::size_t room = 0;  // passages the map holds without moving them
        Walk(ScriptReader& reader, Episode& e, bool readNow)
            : r(reader), episode(e), read(reader), now(readNow) {}
        // Room for as many passages in the whole script as there were in the part read so far,
        // and a tenth more: growing by doubling moved every passage read at each step.
        void MakeRoom(pugi::xml_node next) {
            const auto read = static_cast<double>(episode.D_Passage.size());
            const auto at = static_cast<double>(std::max<std::ptrdiff_t>(next.offset_debug(), 1));
            const double whole = read * static_cast<double>(r.text_.size()) / at * 1.1;
            // At least half as much again, so that a projection gone wrong still grows
            // geometrically.
            const std::size_t n = episode.D_Passage.size();
            room = std::max(n + n / 2, static_cast<std::size_t>(whole)) + 16;
            episode.D_Passage.reserve(room);
        }
        void Visit(const xml::Node* record) {
            const char* name = xml::Text(record->name);  // "" for text nodes
            const pugi::xml_node node = xml::Handle(record);
            if (name[0] == 'p') {
                if (!Same(name, "passage")) return;
                if (now && !passageFault) {
                    if (episode.D_Passage.size() == room) MakeRoom(node);
                    passageFault = !r.ReadPassage(node, episode, read);
                    if (!passageFault && r.passages_.empty()) {
                        episode.idFirstPassage = r.passageId_;
                    }
                }
                r.passages_.push_back(node);
            } else if (name[0] == 'g') {
                if (Same(name, "global")) globals.push_back(node);
            } else if (name[0] == 'l') {
                if (Same(name, "local")) locals.push_back(node);
            }
        }
    };
    const bool now = !options_.dev && episode.D_Passage.empty();
    const std::optional<std::string> firstBefore = episode.idFirstPassage;
    Walk walk(*this, episode, now);
    if (now) {
        walk.room = text_.size() / kBytesPerPassage + 16;
        episode.D_Passage.reserve(walk.room);
    }
    passages_.clear();
    holdFaultLog_ = now;
    const xml::Node* root = xml::Of(doc_);
    for (const xml::Node* cur = root->firstChild; cur;) {
        walk.Visit(cur);
        if (cur->firstChild) {
            cur = cur->firstChild;
            continue;
        }
        while (cur != root && !cur->nextSibling) cur = cur->parent;
        cur = cur == root ? nullptr : cur->nextSibling;
    }
    holdFaultLog_ = false;
    auto declare = [&] {
        for (pugi::xml_node g : walk.globals) {
            if (!AddGlobalVariable(g, episode)) return false;
        }
        for (pugi::xml_node l : walk.locals) {
            if (!AddLocalVariable(l, episode)) return false;
        }
        return true;
    };
    if (!declare()) {
        if (now) {
            episode.D_Passage.clear();
            episode.idFirstPassage = firstBefore;
        }
        return false;
    }
    if (passages_.empty()) {
        return Fail(doc_.document_element(), "passage", "the script holds no <passage> element");
    }
    if (now) {
        if (walk.passageFault) platform::Log::Error(fault_.message);
        return !walk.passageFault;
    }
    episode.D_Passage.reserve(episode.D_Passage.size() + passages_.size());
    bool first = true;
    for (pugi::xml_node p : passages_) {
        if (!ReadPassage(p, episode, walk.read)) return false;
        if (first) {
            episode.idFirstPassage = p.attribute("id").value();
            first = false;
        }
    }
    return true;
}

bool ScriptReader::AddGlobalVariable(pugi::xml_node node, Episode& episode) {
    return Declare(node, episode, true);
}

bool ScriptReader::AddLocalVariable(pugi::xml_node node, Episode& episode) {
    return Declare(node, episode, false);
}

// Fills the initial values from one declaration element and, if there are none yet, the current
// values. The initial map is emptied first, so with several such elements the last one determines
// it.
bool ScriptReader::Declare(pugi::xml_node node, Episode& episode, bool global) {
    // Keeps the id of a passage read earlier out of the messages for declaration faults.
    passageId_.clear();
    VarMap& init = global ? episode.D_Global_Init : episode.D_Local_Init;
    init.clear();
    PassageRead read(*this);
    const bool ok = EachElement(node, [&](pugi::xml_node c) {
        const Attrs<2> a(c, {"type", "name"});
        const char *type = a.at[0], *name = a.at[1];
        if (!read.Attr(c, type, "type")) return false;
        const std::string_view t = type;
        // Elements with another type are skipped before their name is looked at, so they need no
        // name; the type attribute itself is required.
        if (t != "integer" && t != "boolean" && t != "string") return true;
        if (!read.Attr(c, name, "name")) return false;
        // Without this test try_emplace would silently keep the first declaration and ignore the
        // second.
        if (init.contains(name)) {
            return Fail(c, "name",
                        "variable " + Quote(name) + " is declared twice in " + Tag(node));
        }
        if (t == "integer")
            init.try_emplace(name, name, int32_t{0});
        else if (t == "boolean")
            init.try_emplace(name, name, false);
        else
            init.try_emplace(name, name, std::string());
        return true;
    });
    if (!ok) return false;

    // Runs after the declarations are complete and before the copy below, so that what it changes
    // in the initial values also reaches a fresh current map. Locals are not carried over.
    if (global) CarryOverGlobals(options_.previousGlobals, init);
    VarMap& current = global ? episode.D_Global_Current : episode.D_Local_Current;
    // Current values that already exist are kept, even though the initial ones were just rebuilt.
    if (current.empty()) CopyVar(init, current);
    return true;
}

bool ScriptReader::AddPassage(pugi::xml_node node, Episode& episode) {
    PassageRead read(*this);
    return ReadPassage(node, episode, read);
}

bool ScriptReader::ReadPassage(pugi::xml_node node, Episode& episode, PassageRead& read) {
    const Attrs<2> attrs(node, {"id", "type"});
    const char* idAttr = attrs.at[0];
    passageId_ = idAttr ? idAttr : "";
    if (options_.dev) {
        if (!idAttr) return Fail(node, "id", Tag(node) + " has no attribute \"id\"");
        platform::Log::Info(idAttr);
    }
    enum Part {
        kEntities,
        kAnimations,
        kFormat,
        kPosition,
        kScale,
        kNext,
        kBackground,
        kTextes,
        kChoices,
        kConditions,
        kVariables,
        kLayout
    };
    const Kids<12> kids(
        node, {"entities", "animations", "format", "position", "scale", "next", "background",
               "textes", "choices", "conditions", "variables", "layout"});
    const auto& k = kids.at;

    std::vector<Entity> entities;
    std::vector<AnimPatches> animations;
    std::vector<Choice> choices;
    std::vector<Condition> conditions;
    std::vector<std::string> updates;
    TextList textes;
    Background background;
    std::string idNext;
    Vector3 position, scale;
    int32_t slotHeight = 0;

    if (const Found list = k[kEntities]) {
        if (!read.Entities(list, entities)) return false;
    }
    if (const Found list = k[kAnimations]) {
        read.animations_.clear();
        if (!EachElement(list,
                         [&](pugi::xml_node c) { return read.Animation(c, read.animations_); })) {
            return false;
        }
        animations = PassageRead::Take(read.animations_);
    }
    const char* typeAttr = attrs.at[1];
    if (!read.Attr(node, typeAttr, "type")) return false;
    PT kind = PT::Narration;
    bool known = false;
    for (const auto& kw : kKinds) {
        if (Same(typeAttr, kw.text)) {
            kind = kw.kind;
            known = true;
            break;
        }
    }
    auto readTextes = [&](pugi::xml_node list) {
        read.textes_.clear();
        if (!EachElement(list, [&](pugi::xml_node c) { return read.TextBlock(c, read.textes_); }))
            return false;
        textes = PassageRead::Take(read.textes_);
        return true;
    };
    auto readChoices = [&](pugi::xml_node list) {
        read.choices_.clear();
        if (!EachElement(list, [&](pugi::xml_node c) { return read.Option(c, read.choices_); }))
            return false;
        choices = PassageRead::Take(read.choices_);
        return true;
    };
    bool ok = true;
    if (known) {
        switch (kind) {
            case PT::Narration:
            case PT::Dialog:
            case PT::Info:
            case PT::DeadEnd:
                ok = read.Format(node, k[kFormat], slotHeight) &&
                     read.Vector(node, k[kPosition], "position", position) &&
                     read.Vector(node, k[kScale], "scale", scale) &&
                     (kind == PT::DeadEnd || read.Text(node, k[kNext], "next", idNext)) &&
                     read.Background(node, k[kBackground], background) &&
                     read.Child(node, k[kTextes], "textes") && readTextes(k[kTextes]);
                break;
            case PT::Choice:
                ok = read.Format(node, k[kFormat], slotHeight) &&
                     read.Child(node, k[kChoices], "choices") && readChoices(k[kChoices]);
                break;
            case PT::Condition:
                read.conditions_.clear();
                ok = read.Child(node, k[kConditions], "conditions") &&
                     EachElement(k[kConditions], [&](pugi::xml_node c) {
                         return read.Branch(c, read.conditions_);
                     });
                if (ok) conditions = PassageRead::Take(read.conditions_);
                break;
            case PT::Variable:
                read.updates_.clear();
                ok = read.Text(node, k[kNext], "next", idNext) &&
                     read.Child(node, k[kVariables], "variables") &&
                     EachElement(k[kVariables], [&](pugi::xml_node c) {
                         read.updates_.emplace_back();
                         return InnerText(c, read.updates_.back());
                     });
                if (ok) updates = PassageRead::Take(read.updates_);
                break;
            case PT::Achievement:
            case PT::Jump:
                ok = read.Text(node, k[kNext], "next", idNext);
                break;
            case PT::End:
                break;
        }
    }
    if (!ok) return false;

    Variables::Split split = Variables::Split::None;
    if (const Found layout = k[kLayout]) {
        std::string_view text;
        if (!TextOf(layout, read.scratch_, text)) return false;
        if (text == "hsplit")
            split = Variables::Split::Horizontal;
        else if (text == "vsplit")
            split = Variables::Split::Vertical;
    }

    if (!idAttr) return Fail(node, "id", Tag(node) + " has no attribute \"id\"");
    // A new passage takes its kind and id (a known one keeps them, its snapshots and
    // idPrevious); the rest is handed over, each list moved in, not copied.
    auto [it, added] = episode.D_Passage.try_emplace(passageId_);
    if (added) {
        it->second.type = kind;
        it->second.id = passageId_;
    }
    it->second.UpdatePassage(std::move(idNext), std::move(entities), std::move(background),
                             std::move(animations), std::move(choices), std::move(conditions),
                             std::move(updates), position, scale, slotHeight, split,
                             std::move(textes));
    return true;
}

}  // namespace morvane
