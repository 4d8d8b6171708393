#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/script_lint.hpp"

namespace morvane::tools {

// The passage an author's edit is about: the "passage" element (at any depth) in which the
// first changed byte of `after` lies, or the nearest one before it; the first passage when the
// change comes before every passage. Nullopt when nothing changed or `after` holds no readable
// passage.
std::optional<std::string> PassageNearestEdit(std::string_view before, std::string_view after);
// The same from the passage elements of `after` as its reading found them, without parsing it
// again.
std::optional<std::string> PassageNearestEdit(std::string_view before, std::string_view after,
                                              const std::vector<PassageElement>& passages);

}  // namespace morvane::tools
