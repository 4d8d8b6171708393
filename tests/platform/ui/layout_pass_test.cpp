#include "platform/ui/layout_pass.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui_fixture.hpp"

using namespace platform;

namespace {

using LayoutTest = testing_support::StageTest;

// Counts its layout runs, to show which elements a pass visits.
struct Probe : Component {
    int runs = 0;
    std::string TypeName() const override { return "Probe"; }
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Probe>(); }
    void OnLayout() override { ++runs; }
};

TEST_F(LayoutTest, CleanFramesRunNoLayoutAndChangesRunOnlyTheirPart) {
    Element& col = Column(0, {}, ChildAlignment::UpperLeft);
    Probe& colProbe = col.Add<Probe>();
    Probe& aProbe = col.Child(0)->Add<Probe>();
    Probe& cProbe = col.Child(2)->Add<Probe>();
    loop().Frame(0.01);
    const int colRuns = colProbe.runs, aRuns = aProbe.runs, cRuns = cProbe.runs;
    loop().Advance(0.5);
    EXPECT_EQ(colProbe.runs, colRuns);
    EXPECT_EQ(aProbe.runs, aRuns);
    col.Child(0)->SetSizeDelta({300, 120});
    loop().Frame(0.01);
    EXPECT_GT(colProbe.runs, colRuns);  // the group places its children again
    EXPECT_GT(aProbe.runs, aRuns);
    EXPECT_EQ(cProbe.runs, cRuns);  // a sibling that did not change is not visited
    // Moving an element needs no layout.
    const int after = colProbe.runs;
    col.SetAnchoredPosition({0, 500});
    loop().Frame(0.01);
    EXPECT_EQ(colProbe.runs, after);
}

TEST_F(LayoutTest, ForcedRebuildLaysOutASubtreeAtOnce) {
    Element& col = Column(5, {}, ChildAlignment::UpperLeft);
    stage->ForceRebuild(col);
    EXPECT_FLOAT_EQ(col.Size().y, 360);
    Add(col, "d", {10, 40});
    EXPECT_FLOAT_EQ(col.Size().y, 360);  // not yet
    stage->ForceRebuild(col);
    EXPECT_FLOAT_EQ(col.Size().y, 405);
}

}  // namespace
