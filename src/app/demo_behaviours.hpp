#pragma once

namespace morvane {

// Behaviours for demonstration layouts (no story code): "ClickCounter" counts the clicks of the
// button named in its settings into the label named there ("Clicks: N").
void RegisterDemoBehaviours();

}  // namespace morvane
