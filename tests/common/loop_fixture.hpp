#pragma once
#include <gtest/gtest.h>

#include "platform/core/loop.hpp"

namespace testing_support {

// Each test starts on a fresh main loop: no hooks, no routines, time 0.
class LoopTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Loop::Main().Reset(); }
    void TearDown() override { platform::Loop::Main().Reset(); }
    platform::Loop& loop() { return platform::Loop::Main(); }
};

}  // namespace testing_support
