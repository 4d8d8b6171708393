/*
 * Builds the script by plain concatenation: small helpers each return one element, and
 * GenerateScript chains them into passages linked by their ids. The content varies with integer
 * counters alone, so a given size yields the same text on each run. Nothing here escapes its
 * arguments, so ids and targets passed in must already be fit for XML; the literals that need
 * escaping are written as entities.
 */
#pragma once
// A generated episode script of every passage kind, in blocks of nine passages, for the
// benchmarks that read or check scripts.
#include <cstddef>
#include <string>

namespace bench_support {

// The literal .5 after y turns each integer into a fraction: Vec("scale", 1, 1) gives x 1 and y
// 1.5, and a y of -50 gives -50.5.
inline std::string Vec(const char* name, int x, int y) {
    // Appended piece by piece: GCC 12 misreads "<" + std::string(...) as an overlapping copy.
    std::string s = "<";
    s += name;
    s += " x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + ".5\"/>";
    return s;
}
inline std::string Background(int i) {
    return "<background><image>bg_" + std::to_string(i % 40) + "</image>" +
           Vec("position", 0, i % 7) + Vec("scale", 1, 1) + "</background>";
}
// k selects the name, the offset and the turn: k = 1 gives char1 at x 100 with a y rotation of 90.
// The animation paths in Slot spell out char0 and char1, so the names must change together.
inline std::string Entity(int i, int k) {
    return "<e><name>char" + std::to_string(k) + "</name><sprite>hero_" + std::to_string(i % 13) +
           "</sprite>" + Vec("position", 100 * k, -50) + "<rotation x=\"0\" y=\"" +
           std::to_string(k * 90) + "\" z=\"5.25\"/>" + Vec("scale", 1, 0) +
           "<opacity>0.9</opacity></e>";
}
inline std::string Text(int i) {
    return "<t><background>bubble_" + std::to_string(i % 3) +
           "</background><valign>center</valign>"
           "<speaker>Ana</speaker><text>Line " +
           std::to_string(i) +
           ": the rain had not stopped since morning, and the door was still open &amp; "
           "cold.</text>"
           "<margin top=\"20\" bottom=\"20\" left=\"40\" right=\"40\"/>"
           "<padding top=\"10\" bottom=\"10\" left=\"15\" right=\"15\"/></t>";
}
inline std::string Slot(const std::string& type, const std::string& id, const std::string& next,
                        int i) {
    std::string s = "<passage id=\"" + id + "\" type=\"" + type + "\"><format height=\"900\"/>" +
                    Vec("position", 0, 0) + Vec("scale", 1, 1);
    // A dead end has no successor, so the element is left out and the empty next passed for it is
    // not written.
    if (type != "deadend") s += "<next>" + next + "</next>";
    s += Background(i) + "<entities>" + Entity(i, 0) + Entity(i, 1) + "</entities><animations>";
    s += "<a insert=\"\" easeLoops=\"\" value=\"0.5\" path=\"entities,char0,opacity\" "
         "ease=\"InQuad\" easeTime=\"1\" easeLoopType=\"\"/>";
    s += "<a insert=\"1.5\" easeLoops=\"2\" value=\"hero_angry\" path=\"entities,char1,sprite\" "
         "ease=\"Linear\" easeTime=\"0.5\" easeLoopType=\"yoyo\"/>";
    s += "<a insert=\"\" easeLoops=\"-1\" value=\"12\" path=\"background,scale,x\" "
         "ease=\"OutBack\" easeTime=\"2\" easeLoopType=\"restart\"/>";
    s += "</animations><textes>" + Text(i) + Text(i + 1) +
         "</textes><layout>vsplit</layout></passage>\n";
    return s;
}
inline std::string Option(const std::string& target, int i) {
    return "<o>" + Vec("position", 0, 0) + Vec("scale", 1, 1) +
           "<format height=\"250\"/><entities>" + Entity(i, 2) + "</entities>" + Background(i) +
           "<valign>center</valign>"
           "<margin top=\"10\" bottom=\"10\" left=\"20\" right=\"20\"/><text>Option " +
           std::to_string(i) + "</text><target>" + target + "</target></o>";
}

// Blocks of every kind of passage until the text reaches `bytes`.
inline std::string GenerateScript(std::size_t bytes) {
    std::string s = "<?xml version=\"1.0\"?>\n<episode>\n<global>";
    for (int v = 0; v < 50; ++v) s += "<v name=\"g" + std::to_string(v) + "\" type=\"integer\"/>";
    s += "<v name=\"met\" type=\"boolean\"/><v name=\"who\" type=\"string\"/></global>\n<local>";
    for (int v = 0; v < 20; ++v) s += "<v name=\"l" + std::to_string(v) + "\" type=\"integer\"/>";
    s += "</local>\n";
    // The size is tested between blocks, so the last block is finished whole and the text ends
    // beyond the request; a request no larger than the declarations yields no block.
    for (int b = 0; s.size() < bytes; ++b) {
        // For b = 0 the ids start with b0_ and next is b1_n, the id a following block gives its
        // narration.
        const std::string p = std::string("b").append(std::to_string(b)).append("_");
        const std::string next = std::string("b").append(std::to_string(b + 1)).append("_n");
        s += Slot("narration", p + "n", p + "d", b);
        s += Slot("dialog", p + "d", p + "i", b);
        s += Slot("info", p + "i", p + "v", b);
        // The three assignments use g1, met and who, which the global section above declares.
        s += "<passage id=\"" + p + "v\" type=\"variable\"><next>" + p +
             "c</next><variables>"
             "<u>g1 += 2</u><u>met = true</u><u>who = Ana</u></variables></passage>\n";
        // The first branch tests the g1 raised just before and leads to the choice; the second
        // carries no expression and leads to the jump.
        s += "<passage id=\"" + p + "c\" type=\"condition\"><conditions><b><target>" + p +
             "ch</target><expression>g1 &gt;= 2</expression></b><b><target>" + p +
             "j</target></b></conditions></passage>\n";
        s += "<passage id=\"" + p + "ch\" type=\"choice\"><format height=\"1920\"/><choices>" +
             Option(p + "j", b) + Option(p + "a", b) + Option(p + "x", b) +
             "</choices></passage>\n";
        s += "<passage id=\"" + p + "j\" type=\"jump\"><next>" + p + "a</next></passage>\n";
        s +=
            "<passage id=\"" + p + "a\" type=\"achievement\"><next>" + next + "</next></passage>\n";
        s += Slot("deadend", p + "x", "", b);
    }
    s += "<passage id=\"fin\" type=\"end\"/>\n</episode>\n";
    return s;
}

}  // namespace bench_support
