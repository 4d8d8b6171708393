#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/routine.hpp"
#include "platform/ui/component.hpp"

namespace platform {

// Code attached to an element. While enabled and on a shown element of the stage, Start runs
// before its first frame, then Update once a frame and FixedUpdate every fixed step; OnDestroy
// runs when its element is freed. Its routines stop with it.
class Behaviour : public Component {
public:
    Behaviour();
    ~Behaviour() override;

    bool enabled = true;
    Routines routines;

    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void OnDestroy() {}
    // The "settings" object of the layout that created it.
    virtual void Load(const nlohmann::json& /*settings*/) {}
    // Extra keys of its entry in the headless dump (its state, for tools that follow it).
    virtual void Describe(nlohmann::ordered_json& /*out*/) const {}

    bool started() const { return started_; }
    // Enabled, on a shown element, and on a stage's canvas (templates never run).
    bool Active() const;
    // An asleep behaviour gets no Update or FixedUpdate, and costs the frames nothing, until it
    // is woken (by whatever watches for what it waits on).
    void SetAsleep(bool asleep);
    bool asleep() const { return asleep_; }

    std::string TypeName() const override { return typeName_; }
    // A new behaviour of the same registered type with the same settings.
    std::unique_ptr<Component> Clone() const override;

    // Driven by the stage's loop hooks.
    static void RunFixedUpdates();
    static void RunUpdates();

private:
    friend class BehaviourRegistry;
    void Attached() override;
    void Detaching() override;
    bool EnsureStarted();
    std::string typeName_;
    std::shared_ptr<const nlohmann::json> settings_;
    bool started_ = false;
    bool registered_ = false;  // attached to an element
    bool asleep_ = false;      // attached, but out of the per-frame list
    std::size_t slot_ = 0;
};

// Behaviour types by the name layouts use.
class BehaviourRegistry {
public:
    using Factory = std::function<std::unique_ptr<Behaviour>()>;
    static void Register(std::string name, Factory factory);
    template <class T>
    static void Register(std::string name) {
        Register(std::move(name), [] { return std::make_unique<T>(); });
    }
    static bool Has(std::string_view name);
    // Null for an unknown name; the settings go to Load and to every copy.
    static std::unique_ptr<Behaviour> Create(std::string_view name, const nlohmann::json& settings);
    static void Renumber(Behaviour& b, std::size_t slot);
};

}  // namespace platform
