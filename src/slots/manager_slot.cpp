#include "slots/manager_slot.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/stage.hpp"
#include "story/variables.hpp"

namespace morvane {

using platform::tween::Ease;
using platform::tween::LoopType;
using platform::tween::Tween;

namespace {

// The path split at every comma, untrimmed; a background path gains an empty first part so
// that every path reads (group, target, property, axis).
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = path.find(',', from);
        // At the last part comma is npos, and the oversized count makes substr take the rest of
        // the path. "a,,b" gives three parts with an empty middle one.
        parts.push_back(path.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // "background,opacity" becomes ("", "background", "opacity"), so the indexes used in
    // AddAnimation hold for backgrounds as well.
    if (parts[0] == "background") parts.insert(parts.begin(), std::string());
    return parts;
}

bool IsNumeric(const std::string& property) {
    return property == "position" || property == "rotation" || property == "scale" ||
           property == "opacity";
}

// The element's own image wins; otherwise the first one found below it is used.
platform::Image* ImageOf(platform::Element& e) {
    if (auto* own = e.Get<platform::Image>()) return own;
    return e.GetInChildren<platform::Image>(true);
}

}  // namespace

// The slots waiting to be scrolled up to their trigger, asleep: a column of thousands costs a
// frame what its few near slots cost. Each waits for its parent (the column) to move up by the
// distance it still had to go, which holds while the parent neither turns nor scales nor has
// its children moved within it; when it does, every slot of that parent checks again.
class Manager_Slot::Triggers {
public:
    static Triggers& Get() {
        static Triggers triggers;
        return triggers;
    }

    // `gap`: the pixels the slot's pivot must still rise.
    void Sleep(Manager_Slot& slot, platform::Element& parent, double gap) {
        if (!(Variables::canvasScale > 0)) return;
        const platform::Affine& w = parent.WorldTransform();
        Group* group = nullptr;
        for (Group& g : groups_) {
            if (g.parent.Get() == &parent) group = &g;
        }
        if (!group) {
            group = &groups_.emplace_back();
            group->parent = platform::Handle<platform::Element>(&parent);
            Remember(*group, parent);
        } else if (Moved(*group, parent)) {
            return;  // its places are being checked again: this slot stays awake
        }
        group->heap.push_back({static_cast<float>(w.t[1] + gap / Variables::canvasScale),
                               platform::Handle<Manager_Slot>(&slot)});
        std::push_heap(group->heap.begin(), group->heap.end(), Later);
        slot.SetAsleep(true);
        if (!hook_.active()) {
            hook_ = platform::Loop::Main().On(platform::Phase::FixedUpdate, [this] { Step(); });
        }
    }

private:
    struct Entry {
        float due;  // the parent's world y at which the slot is to check again
        platform::Handle<Manager_Slot> slot;
    };
    struct Group {
        platform::Handle<platform::Element> parent;
        float row[3] = {};  // the y row of the parent's world transform
        std::uint64_t places = 0;
        std::vector<Entry> heap;  // earliest due first
    };
    static bool Later(const Entry& a, const Entry& b) { return a.due > b.due; }
    static void Remember(Group& g, const platform::Element& parent) {
        const platform::Affine& w = parent.WorldTransform();
        std::copy(std::begin(w.m[1]), std::end(w.m[1]), g.row);
        g.places = parent.childPlacesStamp();
    }
    static bool Moved(const Group& g, const platform::Element& parent) {
        const platform::Affine& w = parent.WorldTransform();
        return !std::equal(std::begin(w.m[1]), std::end(w.m[1]), g.row) ||
               g.places != parent.childPlacesStamp();
    }

    // After the fixed updates of the step: the slots due run theirs, in the same step.
    void Step() {
        std::vector<platform::Handle<Manager_Slot>> due;
        for (std::size_t i = 0; i < groups_.size();) {
            Group& g = groups_[i];
            platform::Element* parent = g.parent.Get();
            if (!parent || g.heap.empty()) {
                for (Entry& e : g.heap) due.push_back(e.slot);
                groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (Moved(g, *parent)) {
                for (Entry& e : g.heap) due.push_back(e.slot);
                g.heap.clear();
                Remember(g, *parent);
            } else {
                const float y = parent->WorldTransform().t[1];
                while (!g.heap.empty() && g.heap.front().due <= y) {
                    std::pop_heap(g.heap.begin(), g.heap.end(), Later);
                    due.push_back(g.heap.back().slot);
                    g.heap.pop_back();
                }
            }
            ++i;
        }
        for (const auto& handle : due) {
            Manager_Slot* slot = handle.Get();
            if (!slot) continue;
            slot->SetAsleep(false);
            if (slot->Active()) slot->FixedUpdate();
        }
    }

    std::vector<Group> groups_;
    platform::Subscription hook_;
};

Ease Manager_Slot::GetEase(std::string_view easeName) {
    const auto ease = platform::tween::EaseFromName(easeName);
    return !ease || *ease == Ease::Linear ? Ease::InSine : *ease;
}

LoopType Manager_Slot::GetLoopType(std::string_view loopTypeName) {
    return loopTypeName == "restart" ? LoopType::Restart : LoopType::Yoyo;
}

platform::Element* Manager_Slot::FindTarget(const std::string& name) const {
    // The slot's own pictures first: a passage shown twice animates each of its slots, and the
    // look-up does not grow with the column.
    if (platform::Element* own = element().Find(name)) return own;
    platform::Stage* stage = platform::Stage::Current();
    return stage ? stage->Find(name) : nullptr;
}

void Manager_Slot::AddAnimation(const AnimPatches& animation) {
    const std::vector<std::string> parts = SplitPath(animation.path);
    const auto skip = [&](const std::string& why) {
        platform::Log::Warning("Animation of slot " + id + " skipped: path \"" + animation.path +
                               "\" " + why);
    };
    if (parts.size() < 3) return skip("has too few parts");
    const std::string& property = parts[2];
    const std::string axis = parts.size() > 3 ? parts[3] : std::string();
    if (IsNumeric(property) && !animation.floatValue) return skip("has no number to reach");
    const std::string targetName = parts[1] + " - " + id;
    platform::Element* target = FindTarget(targetName);
    if (!target) return skip("names no element \"" + targetName + "\"");
    platform::Image* image = property == "opacity" ? ImageOf(*target) : nullptr;
    if (property == "opacity" && !image) return skip("names an element without an image");

    if (!mySequence.Valid()) {
        mySequence = platform::tween::NewSequence();
        mySequence.Pause();
    }
    const float value = animation.floatValue.value_or(0);
    const float time = animation.easeTime;
    Tween tween;
    if (property == "position") {
        tween = axis == "x" ? platform::tween::TweenLocalX(*target, value, time)
                            : platform::tween::TweenLocalY(*target, value, time);
    } else if (property == "rotation") {
        platform::Vec3 euler = target->localRotation();
        float* angle = axis == "x"   ? &euler.x
                       : axis == "y" ? &euler.y
                       : axis == "z" ? &euler.z
                                     : nullptr;
        if (angle) {
            *angle = value;
            tween = platform::tween::TweenLocalRotation(*target, euler, time);
        }
    } else if (property == "scale") {
        tween = axis == "x" ? platform::tween::TweenScaleX(*target, value, time)
                            : platform::tween::TweenScaleY(*target, value, time);
    } else if (property == "opacity") {
        tween = platform::tween::TweenAlpha(*image, value, time);
    } else if (property == "image" || property == "sprite") {
        // Held weakly: the slot may be cut off by a new pick before the sequence gets here.
        auto swap = [self = platform::Handle<Manager_Slot>(this),
                     target = platform::Handle<platform::Element>(target),
                     name = animation.stringValue.value_or("")] {
            if (const Manager_Slot* slot = self.Get()) slot->SwapPicture(target, name);
        };
        if (animation.op == Variables::Op::Insert) {
            mySequence.InsertCallback(animation.insertTime, swap);
        } else {
            mySequence.AppendCallback(swap);
        }
    }
    if (tween.Valid()) {
        tween.SetEase(GetEase(animation.ease));
        tween.SetLoops(animation.easeLoops, GetLoopType(animation.easeLoopType));
        if (animation.op == Variables::Op::Insert) {
            mySequence.Insert(animation.insertTime, tween);
        } else {
            mySequence.Append(tween);
        }
    }
    canBeLaunched = true;
}

void Manager_Slot::SwapPicture(const platform::Handle<platform::Element>& target,
                               const std::string& name) const {
    platform::Element* e = target.Get();
    if (!e || !pictures) return;
    platform::Image* image = ImageOf(*e);
    if (!image) return;
    if (platform::PicturePtr picture = pictures->FromPackages("assets/" + name)) {
        image->picture = std::move(picture);
        return;
    }
    pictures->Request(name, *image, e);
}

void Manager_Slot::DisableScript() {
    // Repeated calls leave an already disabled behaviour untouched.
    if (enabled) enabled = false;
}

platform::Routine Manager_Slot::DisableScript2() {
    co_await platform::Seconds{0.5f};
    DisableScript();
}

platform::Routine Manager_Slot::WaitForFrame() {
    // alreadyLaunched starts out true and so blocks launching; clearing it here arms the slot once
    // layout has had a frame.
    co_await platform::EndOfFrame{};
    alreadyLaunched = false;
}

void Manager_Slot::Start() {
    rect_Slot = platform::Handle<platform::Element>(&element());
    const platform::Stage* stage = platform::Stage::Current();
    const int screenHeight = stage ? stage->height() : 0;
    // Half a slot above the middle of the screen, in pixels: height 1920, slot size 800 and
    // canvasScale 1.5 give 960 + 600 = 1560.
    threshold =
        static_cast<float>(screenHeight / 2) + element().Size().y * Variables::canvasScale * 0.5f;
    routines.Start(WaitForFrame());
}

double Manager_Slot::PivotScreenY() const {
    return static_cast<double>(element().WorldTransform().t[1]) *
           static_cast<double>(Variables::canvasScale);
}

void Manager_Slot::FixedUpdate() {
    // Until the end of its first frame the slot may not have its place in the column yet.
    if (alreadyLaunched && !played_) return;
    const auto reached = [this] { return PivotScreenY() >= static_cast<double>(threshold) - 0.5; };
    // Not there yet: asleep until its column has moved it up far enough.
    const auto wait = [this] {
        if (platform::Element* parent = element().parent()) {
            Triggers::Get().Sleep(*this, *parent,
                                  static_cast<double>(threshold) - 0.5 - PivotScreenY());
        }
    };
    if (!alreadyLaunched && canBeLaunched) {
        if (!reached()) return wait();
        alreadyLaunched = true;
        played_ = true;
        mySequence.AppendCallback([self = platform::Handle<Manager_Slot>(this)] {
            if (self) self->DisableScript();
        });
        mySequence.Play();
    } else if (mySequence.Valid()) {
        // Waiting for its frame, or playing: nothing to do.
    } else if (reached()) {
        routines.Start(DisableScript2());
    } else {
        wait();
    }
}

Manager_Slot::State Manager_Slot::state() const {
    if (!enabled) return State::Off;
    if (!started()) return State::Building;
    // Tested before alreadyLaunched, which is true both before the first frame ends and during
    // playback.
    if (played_) return State::Playing;
    return alreadyLaunched ? State::Waiting : State::Armed;
}

std::string_view Manager_Slot::StateName(State state) {
    // The order must follow the State enumerators, because StateName indexes this array with the
    // enum value.
    static constexpr std::array<std::string_view, 5> kNames{"building", "waiting", "armed",
                                                            "playing", "off"};
    return kNames[static_cast<std::size_t>(state)];
}

void Manager_Slot::Describe(nlohmann::ordered_json& out) const {
    out["id"] = id;
    out["state"] = StateName(state());
    out["sequencePlaying"] = SequencePlaying();
}

}  // namespace morvane
