/*
 * Gives story tests a small, known session in the static fields of Variables and clears it again
 * afterwards. Those fields and Settings are shared by the whole process, so whatever a test leaves
 * behind would reach the next one. A derived fixture that overrides SetUp has to call this one
 * before it uses episode(), because the entry looked up there exists only from then on.
 */
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/loop_fixture.hpp"
#include "platform/core/files.hpp"
#include "platform/core/settings.hpp"
#include "story/manager_episode.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace testing_support {

// A fresh session holding series "1" with one empty episode "e1", current in Variables.
class StoryTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        morvane::Variables::Reset();
        // Literals go through std::string: assigning them directly trips GCC 12's false -Wrestrict.
        platform::Settings::Get().decimalSeparator = std::string(".");
        morvane::Variables::idCurrentSerie = std::string("1");
        morvane::Variables::idCurrentSeason = std::string("s1");
        morvane::Variables::idCurrentEpisode = std::string("e1");
        morvane::Variables::currentSerie = std::make_unique<morvane::Serie>("1");
        morvane::Variables::currentSerie->D_Episode.try_emplace("e1", "e1", "s1");
    }
    void TearDown() override {
        platform::Settings::Get().decimalSeparator = std::string(".");
        morvane::Variables::Reset();
        LoopTest::TearDown();
    }
    // The reference points into currentSerie, so it must not be kept across a Reset or a second
    // SetUp, both of which drop that object.
    morvane::Episode& episode() { return morvane::Variables::currentSerie->D_Episode.at("e1"); }
    // A file that can't be read gives an empty string, so a missing fixture shows up as failed
    // expectations in the test that asked for it.
    static std::string Fixture(const std::string& name) {
        return platform::ReadFile(std::string(MORVANE_FIXTURES_DIR) + "/story/" + name)
            .value_or("");
    }
};

}  // namespace testing_support
