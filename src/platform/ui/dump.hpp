#pragma once
#include <nlohmann/json.hpp>

namespace platform {

class Element;
class Stage;

// The element tree as JSON, in the stable format of docs/ui.md.
nlohmann::ordered_json DumpElement(const Element& e);
nlohmann::ordered_json DumpStage(Stage& stage);

}  // namespace platform
