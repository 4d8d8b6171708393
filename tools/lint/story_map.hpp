#pragma once
#include <string>

#include "script_lint.hpp"

namespace morvane::tools {

// The passage graph of a checked script as an SVG picture (Graphviz's dot layout): kinds as
// shapes, options and branches on the edges, endings and dead ends marked, findings in red.
// Each passage is a group of class "node passage" (plus "finding" when a finding names it) whose
// <title> is the passage id. False with `error` when Graphviz cannot lay the graph out.
bool DrawStoryMap(const Report& report, std::string& svg, std::string* error = nullptr);
// Draws the map into a file; false with a message on standard error when it cannot.
bool WriteStoryMap(const Report& report, const std::string& path);

}  // namespace morvane::tools
