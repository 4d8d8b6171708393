#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "story/var.hpp"

namespace morvane {

struct Episode;

// Where and why a script could not be read.
struct ScriptFault {
    std::string message;  // the whole log line
    std::string element;  // element being read ("" when the text is not XML)
    std::string item;     // missing or bad attribute or child
    int line = 0;         // 1-based; 0 when unknown
    int column = 0;       // 1-based byte column
};

// Reads an episode script into an episode record: the declarations of every "global" and
// "local" element, then every "passage" element, anywhere in the document. Reading stops at the
// first fault and keeps what was read before it.
class ScriptReader {
public:
    struct Options {
        char decimalSeparator = '.';  // the device's, for the "local decimal" values
        // The globals the previous episode ended with, merged into the declared ones; empty
        // when there is no previous episode (and always in the preview).
        VarMap previousGlobals;
        bool dev = false;  // log each passage id as it is read
    };

    explicit ScriptReader(Options options) : options_(std::move(options)) {}

    // Parses the text; false (with the fault) when it is not an XML document. The reader keeps
    // a view of `text`, which must outlive it.
    bool Load(std::string_view text);
    // Loads, then reads everything into `episode`; sets idFirstPassage after the first passage.
    bool Read(std::string_view text, Episode& episode);
    bool ReadLoaded(Episode& episode);

    bool AddGlobalVariable(pugi::xml_node node, Episode& episode);
    bool AddLocalVariable(pugi::xml_node node, Episode& episode);
    bool AddPassage(pugi::xml_node node, Episode& episode);

    // Parsed with parse_embed_pcdata: an element's text before its first child element is the
    // element's own value, not a child node.
    const pugi::xml_document& document() const { return doc_; }
    // Every "passage" element of the loaded document, in document order, once ReadLoaded has
    // looked for them (also when a fault stopped the reading).
    const std::vector<pugi::xml_node>& passageElements() const { return passages_; }
    bool failed() const { return failed_; }
    const ScriptFault& fault() const { return fault_; }
    // 1-based line and column of a byte offset of the loaded text.
    std::pair<int, int> Locate(std::ptrdiff_t offset) const;
    int LineOf(pugi::xml_node node) const { return Locate(node.offset_debug()).first; }

private:
    class PassageRead;
    friend class PassageRead;
    bool ReadPassage(pugi::xml_node node, Episode& episode, PassageRead& read);
    bool Fail(pugi::xml_node where, std::string item, std::string what);
    bool Declare(pugi::xml_node node, Episode& episode, bool global);
    // Inner text of an element: every text below it, charged to the reading budget.
    bool InnerText(pugi::xml_node node, std::string& out);
    // The same text as a NUL-terminated view: of the element's own value when that is all
    // there is, else of `scratch`.
    bool TextOf(pugi::xml_node node, std::string& scratch, std::string_view& out);
    bool Charge(std::size_t cost);
    bool TooLarge(pugi::xml_node node);

    Options options_;
    pugi::xml_document doc_;
    std::string_view text_;
    std::vector<pugi::xml_node> passages_;
    mutable std::vector<std::size_t> lineStarts_;  // of text_, built by the first Locate
    // Text left to read in the loaded script (see InnerText). Before any script is loaded there
    // is no cap: an element handed in on its own is read once, in time linear in its size.
    std::size_t budget_ = SIZE_MAX;
    bool failed_ = false;
    bool holdFaultLog_ = false;  // a passage's fault waits for the declarations (ReadLoaded)
    ScriptFault fault_;
    std::string passageId_;  // the passage being read, for messages
};

}  // namespace morvane
