#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/routine.hpp"
#include "platform/tween/ease.hpp"
#include "platform/tween/sequence.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/picture.hpp"
#include "slots/picture_source.hpp"
#include "story/anim_patches.hpp"

namespace morvane {

// The slot behaviour: turns a passage's animation entries into one paused sequence, and plays it
// once when the reader has scrolled the slot up to the middle of the screen; then switches off.
class Manager_Slot : public platform::Behaviour {
public:
    enum class State { Building, Waiting, Armed, Playing, Off };

    // Where a picture swap finds its picture (the builder's source); null finds nothing.
    std::shared_ptr<PictureSource> pictures;

    std::string id;
    platform::tween::Sequence mySequence;  // not Valid() until the first AddAnimation
    bool canBeLaunched = false;
    bool alreadyLaunched = true;
    platform::Handle<platform::Element> rect_Slot;
    float threshold = 0;

    void SetSlotId(std::string slotId) { id = std::move(slotId); }
    // One entry into the sequence, in script order; an entry that cannot be built adds nothing
    // and logs one warning.
    void AddAnimation(const AnimPatches& animation);
    // Script ease names (exact); any other name, "linear" included, is sine-in.
    static platform::tween::Ease GetEase(std::string_view easeName);
    // "restart", else yoyo.
    static platform::tween::LoopType GetLoopType(std::string_view loopTypeName);
    void DisableScript();
    platform::Routine DisableScript2();
    platform::Routine WaitForFrame();

    State state() const;
    static std::string_view StateName(State state);
    bool SequencePlaying() const { return mySequence.IsPlaying(); }
    // Vertical screen position of the slot's pivot, in pixels from the bottom of the screen.
    double PivotScreenY() const;

    void Start() override;
    void FixedUpdate() override;
    void Describe(nlohmann::ordered_json& out) const override;
    std::string TypeName() const override { return "Manager_Slot"; }

private:
    class Triggers;
    platform::Element* FindTarget(const std::string& name) const;
    void SwapPicture(const platform::Handle<platform::Element>& target,
                     const std::string& name) const;
    bool played_ = false;
};

}  // namespace morvane
