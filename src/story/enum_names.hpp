#pragma once
#include <string_view>

#include "story/variables.hpp"

namespace morvane {

// Member names of the shared enumerations ("Narration", "Top", "Append", ...), for tools and logs.
std::string_view NameOf(Variables::PassageType v);
std::string_view NameOf(Variables::TextVerticalAlign v);
std::string_view NameOf(Variables::Split v);
std::string_view NameOf(Variables::Op v);
std::string_view NameOf(Variables::VariableType v);
std::string_view NameOf(Variables::EpisodeState v);
std::string_view NameOf(Variables::aspectRatio v);

}  // namespace morvane
