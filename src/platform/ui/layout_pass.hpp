#pragma once

namespace platform {

class Element;

// The layout pass: runs the layout components (size fitters, layout groups, auto-sized labels) of
// the elements marked since the last pass, children before their parents. Clean subtrees are
// skipped, so a frame where nothing changed costs the same for any number of elements.
class LayoutPass {
public:
    static void Run(Element& root);
    // Lays out the whole subtree now, marked or not.
    static void Rebuild(Element& subtree);
    // The element whose layout components run right now (null outside the pass).
    static const Element* Current();

private:
    static void Visit(Element& e);
    static void MarkAll(Element& e);
};

}  // namespace platform
