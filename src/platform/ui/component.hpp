#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/ui/handle.hpp"

namespace platform {

class Element;
using CloneMap = std::unordered_map<const Element*, Element*>;

// A part attached to an element (an image, a label, a behaviour...). Owned by its element.
class Component {
public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) {}
    Component& operator=(const Component&) = delete;

    Element& element() const { return *element_; }
    // Expires when the component is freed (made on first request).
    std::weak_ptr<void> Lifetime() const {
        if (!life_) life_ = std::make_shared<char>(0);
        return life_;
    }

    // The kind's name as layouts and dumps spell it ("Image", "Label", a behaviour's type).
    virtual std::string TypeName() const = 0;
    // A copy for a template instance; references inside the copied tree go through `map`.
    virtual std::unique_ptr<Component> Clone() const = 0;
    virtual void Remap(const CloneMap& /*map*/) {}
    virtual bool HasReferences() const { return false; }  // true: Remap has work to do
    // Runs in the layout pass when its element needs layout (after the children are done).
    virtual void OnLayout() {}
    virtual int LayoutOrder() const { return 1; }  // 0 runs first (size fitters)
    // Layout components make their element lay out again when a child changes size or shows.
    virtual bool DrivesLayout() const { return false; }

protected:
    // Asks for a layout pass of the element this component sits on.
    void MarkLayoutDirty();

private:
    friend class Element;
    virtual void Attached() {}
    virtual void Detaching() {}
    Element* element_ = nullptr;
    mutable std::shared_ptr<char> life_;
};

}  // namespace platform
