/*
 * Builds an option from its parts, copying the entities.
 */
#include "story/choice.hpp"

namespace morvane {

// A null background or margin is replaced by a new object of this option's own, so both pointers
// can be followed without a test after construction.
Choice::Choice(std::string text, std::string target, Vector3 position, Vector3 scale,
               std::shared_ptr<Background> background, const std::vector<Entity>& entities,
               int32_t height, std::shared_ptr<Margin> margin, Variables::TextVerticalAlign vAlign)
    : text(std::move(text)),
      target(std::move(target)),
      position(position),
      scale(scale),
      L_Entities(entities.begin(), entities.end()),
      background(background ? std::move(background) : std::make_shared<Background>()),
      margin(margin ? std::move(margin) : std::make_shared<Margin>()),
      vAlign(vAlign),
      height(height) {}

}  // namespace morvane
