/*
 * Runs the per-frame hooks of attached behaviours and creates behaviours by registered name.
 * Attaching or waking appends a behaviour to one shared list and records its index in slot_;
 * detaching or falling asleep nulls that entry. RunAll walks the list for both update phases and
 * closes the holes afterwards, so indexes hold still while hooks run. Hooks run guarded, each
 * under a label naming the type, hook and element.
 */
#include "platform/ui/behaviour.hpp"

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/core/guard.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/element.hpp"

namespace platform {

namespace {
std::vector<Behaviour*>& Live() {
    static std::vector<Behaviour*> list;
    return list;
}
bool g_holes = false;
std::map<std::string, BehaviourRegistry::Factory, std::less<>>& Factories() {
    static std::map<std::string, BehaviourRegistry::Factory, std::less<>> map;
    return map;
}

template <class Fn>
void Guarded(Behaviour& b, const char* hook, Fn&& fn) {
    platform::Guarded([&] { return b.TypeName() + "." + hook + " on " + b.element().name(); },
                      std::forward<Fn>(fn));
}

// Runs `hook` on every behaviour that was live when the phase began; ones added meanwhile wait
// for the next frame, removed ones leave holes that are closed afterwards.
template <class Fn>
void RunAll(Fn&& hook) {
    auto& list = Live();
    const std::size_t count = list.size();
    // Goes by index because a hook may attach behaviours and reallocate the list.
    for (std::size_t i = 0; i < count && i < list.size(); ++i) {
        Behaviour* b = list[i];
        if (b && b->Active()) hook(*b);
    }
    // Closing holes turns A, null, C into A, C, and C's slot goes from 2 to 1. Without the
    // renumbering, a later detach would null another behaviour's entry.
    if (g_holes) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i]) continue;
            list[out] = list[i];
            ++out;
        }
        list.resize(out);
        g_holes = false;
        // Slots moved: renumber.
        for (std::size_t i = 0; i < list.size(); ++i) BehaviourRegistry::Renumber(*list[i], i);
    }
}
}  // namespace

Behaviour::Behaviour() = default;
Behaviour::~Behaviour() = default;

bool Behaviour::Active() const {
    if (!enabled || !registered_) return false;
    const Element* e = &element();
    if (!e->ShownInHierarchy()) return false;
    while (e->parent()) e = e->parent();
    return e->IsCanvasRoot();
}

std::unique_ptr<Component> Behaviour::Clone() const {
    static const nlohmann::json kEmpty = nlohmann::json::object();
    // The copy is built afresh from the settings, so apart from enabled no runtime state carries
    // over, and Start will run for it again.
    auto copy = BehaviourRegistry::Create(typeName_, settings_ ? *settings_ : kEmpty);
    if (copy) {
        copy->enabled = enabled;
    } else {
        Log::Warning("Behaviour " + TypeName() + " is not registered and is left out of the copy");
    }
    return copy;
}

void Behaviour::Attached() {
    slot_ = Live().size();
    Live().push_back(this);
    registered_ = true;
}

void Behaviour::SetAsleep(bool asleep) {
    if (!registered_ || asleep == asleep_) return;
    asleep_ = asleep;
    if (asleep) {
        Live()[slot_] = nullptr;
        g_holes = true;
    } else {
        // Waking takes a new slot at the end, since the old one may be closed or reused. If woken
        // during a phase, it waits for the next one.
        slot_ = Live().size();
        Live().push_back(this);
    }
}

void Behaviour::Detaching() {
    if (registered_) {
        // An asleep behaviour has no entry, and its stale slot_ may now point at another one's.
        if (!asleep_) {
            Live()[slot_] = nullptr;
            g_holes = true;
        }
        registered_ = false;
        asleep_ = false;
    }
    routines.StopAll();
    Guarded(*this, "OnDestroy", [&] { OnDestroy(); });
    // OnDestroy may have started new routines, so they are stopped once more.
    routines.StopAll();
}

bool Behaviour::EnsureStarted() {
    if (!started_) {
        // Set before the call, so a Start that throws is not tried again.
        started_ = true;
        Guarded(*this, "Start", [&] { Start(); });
    }
    // Start may have disabled the behaviour or hidden its element, so this is checked again before
    // the update hook.
    return Active();
}

void Behaviour::RunFixedUpdates() {
    RunAll([](Behaviour& b) {
        if (b.EnsureStarted()) Guarded(b, "FixedUpdate", [&] { b.FixedUpdate(); });
    });
}

void Behaviour::RunUpdates() {
    RunAll([](Behaviour& b) {
        if (b.EnsureStarted()) Guarded(b, "Update", [&] { b.Update(); });
    });
}

void BehaviourRegistry::Register(std::string name, Factory factory) {
    // Registering a name again replaces its factory.
    Factories()[std::move(name)] = std::move(factory);
}

bool BehaviourRegistry::Has(std::string_view name) {
    return Factories().count(name) > 0;
}

std::unique_ptr<Behaviour> BehaviourRegistry::Create(std::string_view name,
                                                     const nlohmann::json& settings) {
    auto it = Factories().find(name);
    if (it == Factories().end()) return nullptr;
    auto b = it->second();
    if (!b) return nullptr;
    b->typeName_ = std::string(name);
    // Keeps its own copy, so Clone can load the same settings after the caller's object is gone.
    b->settings_ = std::make_shared<const nlohmann::json>(settings);
    b->Load(settings);
    return b;
}

void BehaviourRegistry::Renumber(Behaviour& b, std::size_t slot) {
    b.slot_ = slot;
}

}  // namespace platform
