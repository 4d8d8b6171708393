#pragma once
// One generated story in two forms, for whole-process comparisons with a peer story engine: N
// knots of an ink story, each a variable update, a condition and a shown line, and its twin
// episode script, N stretches of a variable passage, a condition passage and a narration
// passage showing the same line. Both end after the last one.
#include <string>

namespace bench_support {

inline std::string TwinLine(int i) {
    std::string s = "Line ";
    s += std::to_string(i);
    s += ": the ferry crosses the grey water while the gulls wheel above the harbour.";
    return s;
}

inline std::string TwinInk(int n) {
    std::string s = "VAR crossings = 0\n-> k0\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        s += "=== k" + k + " ===\n~ crossings = crossings + 1\n";
        s += "{ crossings >= 1:\n" + TwinLine(i) + "\n- else:\n-> END\n}\n";
        s += i + 1 < n ? "-> k" + std::to_string(i + 1) + "\n" : "-> END\n";
    }
    return s;
}

// The pictures named are in the demo's common.pkg, which the reader is given with the script.
inline std::string TwinScript(int n) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<episode>\n"
        "<global><v name=\"crossings\" type=\"integer\"/></global>\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        const std::string next = i + 1 < n ? "v" + std::to_string(i + 1) : "fin";
        s += "<passage id=\"v" + k + "\" type=\"variable\"><next>c" + k +
             "</next><variables><u>crossings += 1</u></variables></passage>\n";
        s += "<passage id=\"c" + k + "\" type=\"condition\"><conditions><b><target>n" + k +
             "</target><expression>crossings &gt;= 1</expression></b><b><target>fin</target>"
             "</b></conditions></passage>\n";
        s += "<passage id=\"n" + k +
             "\" type=\"narration\"><format height=\"960\"/><position x=\"0\" y=\"0\"/>"
             "<scale x=\"1\" y=\"1\"/><next>" +
             next +
             "</next><background><image>note</image><position x=\"0\" y=\"0\"/>"
             "<scale x=\"4\" y=\"4\"/></background><textes><t><background>bubble</background>"
             "<valign>top</valign><text>" +
             TwinLine(i) +
             "</text><margin top=\"36\" bottom=\"-88\" left=\"28\" right=\"28\"/>"
             "<padding top=\"26\" bottom=\"26\" left=\"34\" right=\"34\"/></t></textes>"
             "</passage>\n";
    }
    s += "<passage id=\"fin\" type=\"end\"/>\n</episode>\n";
    return s;
}

}  // namespace bench_support
