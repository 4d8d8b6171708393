/*
 * Checks that tweens move the properties of UI elements to their targets and stop when the element
 * goes away. The fixture builds a small tree of a root and one child with an image and an opacity
 * group; each test starts tweens on it, moves time forward by hand through the loop and reads the
 * values back. The root owns the child and its components, so the raw pointers are valid just
 * while the tree stands.
 */
#include "platform/tween/element_tweens.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "common/loop_fixture.hpp"
#include "platform/tween/sequence.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/opacity_group.hpp"

namespace platform::tween {
namespace {

class ElementTweensTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        root = std::make_unique<Element>("root");
        root->SetSize({1080, 1920});
        child = &root->CreateChild("background - p1");
        image = &child->Add<Image>();
        group = &child->Add<OpacityGroup>();
    }
    std::unique_ptr<Element> root;
    Element* child = nullptr;
    Image* image = nullptr;
    OpacityGroup* group = nullptr;
};

struct PropertyCase {
    const char* name;
    std::function<Tween(Element&, Image&, OpacityGroup&)> start;  // to 100 (or 1) in 1 s
    std::function<float(Element&, Image&, OpacityGroup&)> read;
    float from, to;
};

TEST_F(ElementTweensTest, EachPropertyMovesToItsTarget) {
    using E = Element&;
    using I = Image&;
    using G = OpacityGroup&;
    const PropertyCase cases[] = {
        {"local x", [](E e, I, G) { return TweenLocalX(e, 100, 1); },
         [](E e, I, G) { return e.localPosition().x; }, 0, 100},
        {"local y", [](E e, I, G) { return TweenLocalY(e, 100, 1); },
         [](E e, I, G) { return e.localPosition().y; }, 0, 100},
        {"rotation z",
         [](E e, I, G) {
             return TweenLocalRotation(e, {0, 0, 100}, 1);
         },
         [](E e, I, G) { return e.localRotation().z; }, 0, 100},
        {"scale x", [](E e, I, G) { return TweenScaleX(e, 3, 1); },
         [](E e, I, G) { return e.localScale().x; }, 1, 3},
        {"scale y", [](E e, I, G) { return TweenScaleY(e, 3, 1); },
         [](E e, I, G) { return e.localScale().y; }, 1, 3},
        {"scale",
         [](E e, I, G) {
             return TweenScale(e, {3, 3, 3}, 1);
         },
         [](E e, I, G) { return e.localScale().z; }, 1, 3},
        {"anchored",
         [](E e, I, G) {
             // Both axes are checked through one number, x - y: the target 100 - (-100) gives 200,
             // and an axis that stayed put would leave it at 100.
             return TweenAnchoredPosition(e, {100, -100}, 1);
         },
         [](E e, I, G) { return e.anchoredPosition().x - e.anchoredPosition().y; }, 0, 200},
        {"anchored x", [](E e, I, G) { return TweenAnchoredX(e, -1080, 1); },
         [](E e, I, G) { return e.anchoredPosition().x; }, 0, -1080},
        {"anchored y", [](E e, I, G) { return TweenAnchoredY(e, 46, 1); },
         [](E e, I, G) { return e.anchoredPosition().y; }, 0, 46},
        {"image alpha", [](E, I i, G) { return TweenAlpha(i, 0, 1); },
         [](E, I i, G) { return i.color.a; }, 1, 0},
        {"group alpha", [](E, I, G g) { return TweenAlpha(g, 0, 1); },
         [](E, I, G g) { return g.alpha; }, 1, 0},
        {"fill", [](E, I i, G) { return TweenFill(i, 0.25f, 1); },
         [](E, I i, G) { return i.fillAmount; }, 1, 0.25f},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a new tree for each case, so values moved by the previous one do not carry over.
        // Assigning root frees the old tree, and child, image and group are pointed at the new
        // one.
        SetUp();
        EXPECT_FLOAT_EQ(c.read(*child, *image, *group), c.from);
        // Linear makes half the time half the way: scale x from 1 to 3 must read 2 after 0.5 s,
        // and anchored x -540.
        c.start(*child, *image, *group).SetEase(Ease::Linear);
        loop().Advance(0.5, 0.125);
        EXPECT_NEAR(c.read(*child, *image, *group), (c.from + c.to) / 2, 1e-3);
        loop().Advance(0.5, 0.125);
        EXPECT_FLOAT_EQ(c.read(*child, *image, *group), c.to);
    }
}

TEST_F(ElementTweensTest, RotatingOneAxisKeepsTheOthers) {
    child->SetLocalRotation({30, 0, 350});
    Vec3 target = child->localRotation();
    target.z = 20;
    TweenLocalRotation(*child, target, 1).SetEase(Ease::Linear);
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(child->localRotation().x, 30);
    // 350 to 20 is 30 degrees the short way, so half way is 350 + 15 = 365. Angles are not wrapped
    // while moving, but the end value is the target as given, 20 rather than 370.
    EXPECT_FLOAT_EQ(child->localRotation().z, 365);  // through 0, not back through 180
    loop().Advance(0.5, 0.125);
    EXPECT_EQ(child->localRotation(), (Vec3{30, 0, 20}));
}

TEST_F(ElementTweensTest, ImageAlphaKeepsItsColour) {
    image->color = {0.2f, 0.4f, 0.6f, 1};
    TweenAlpha(*image, 0.5f, 0.25f);
    loop().Advance(0.5, 0.125);
    EXPECT_EQ(image->color, (Color{0.2f, 0.4f, 0.6f, 0.5f}));
}

TEST_F(ElementTweensTest, PopInOvershootsAndSettlesAtOne) {
    child->SetLocalScale({0, 0, 0});
    TweenScale(*child, {1, 1, 1}, 0.5f).SetEase(Ease::OutBack);
    float peak = 0;
    for (int i = 0; i < 30; ++i) {
        loop().Frame(1.0 / 60);
        // The scale goes above 1 before coming back, so the highest value over the 30 frames is
        // kept; the last frame alone would show 1.
        peak = std::max(peak, child->localScale().x);
    }
    EXPECT_GT(peak, 1.05f);
    EXPECT_EQ(child->localScale(), (Vec3{1, 1, 1}));
}

TEST_F(ElementTweensTest, TweensOfAFreedElementStopWithoutAFault) {
    Sequence s = NewSequence();
    // The two moves run together from 0 to 1 s and the scale follows from 1 to 2 s, so the element
    // goes away while the first steps are running and the last has not begun.
    s.Append(TweenLocalX(*child, 100, 1));
    s.Insert(0, TweenAlpha(*image, 0, 1));
    s.Append(TweenScale(*child, {2, 2, 2}, 1));
    s.Play();
    TweenFill(*image, 0, 2).SetId("fill");
    loop().Advance(0.5, 0.125);
    child->Destroy();
    CollectDestroyedElements();  // the stage does this in the Cleanup phase
    // Both pointers dangle once the destroyed element has been collected.
    child = nullptr;
    image = nullptr;
    loop().Advance(3, 0.125);
    EXPECT_TRUE(s.IsComplete());  // its steps stopped; its own timeline ran to the end
    EXPECT_EQ(Tweens::Main().Kill("fill"), 0);  // already gone
    root.reset();
    loop().Advance(0.5, 0.125);
    EXPECT_EQ(Tweens::Main().ActiveCount(), 0u);
}

}  // namespace
}  // namespace platform::tween
