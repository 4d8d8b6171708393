#pragma once
#include <string>

#include "script_lint.hpp"

namespace morvane::tools {

// The passage graph of a checked script as an SVG picture (Graphviz's dot layout): kinds as
// shapes, options and branches on the edges, endings and dead ends marked, findings in red.
// Each passage is a group of class "node passage" (plus "finding" when a finding names it) whose
// <title> is the passage id. False with `error` when Graphviz cannot lay the graph out.
// A map holds at most 2 500 boxes and links: over that, each stretch of passages that follow
// one another without a branch or a meeting point is one box (class "passage stretch", named
// after its first passage), and over that again the SVG only says the map is too large. `note`
// says which, and is empty for a map of every passage.
bool DrawStoryMap(const Report& report, std::string& svg, std::string* error = nullptr,
                  std::string* note = nullptr);
// Draws the map into a file; false with a message on standard error when it cannot. A map
// coarser than the script says so on standard error.
bool WriteStoryMap(const Report& report, const std::string& path);

}  // namespace morvane::tools
