#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "story/background.hpp"
#include "story/entity.hpp"
#include "story/insets.hpp"
#include "story/variables.hpp"
#include "story/vector3.hpp"

namespace morvane {

// One option of a choice passage. Copies share the background and margin objects (as the
// passage does with the reader's records) and own their entities.
struct Choice {
    std::string text;
    std::string target;
    Vector3 position;  // stored only
    Vector3 scale;     // stored only
    std::vector<Entity> L_Entities;
    std::shared_ptr<Background> background = std::make_shared<Background>();
    std::shared_ptr<Margin> margin = std::make_shared<Margin>();
    Variables::TextVerticalAlign vAlign = Variables::TextVerticalAlign::Center;
    int32_t height = 0;  // stored only

    Choice() = default;
    // A null background or margin stands for an empty one.
    Choice(std::string text, std::string target, Vector3 position, Vector3 scale,
           std::shared_ptr<Background> background, const std::vector<Entity>& entities,
           int32_t height, std::shared_ptr<Margin> margin, Variables::TextVerticalAlign vAlign);
};

}  // namespace morvane
