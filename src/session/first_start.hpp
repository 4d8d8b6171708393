#pragma once
#include <string>

namespace morvane {

// The first start of the process, as the lobby does it and as the episode screen does it in the
// lobby's place when the reader opens straight on an episode (--open-episode, --episode-script).
struct FirstStart {
    // The screen class from the stage's size (a stage of 1080 x 1920 when there is none): the
    // lobby's tablet layout follows it.
    static void MeasureScreen();
    // The device's services: messaging on the main loop, the analytics check (its answer, on
    // the service's thread, sets `canUseAnalytics`), the social network. Once a process: the
    // lobby after --open-episode finds them started.
    static void StartServices();
    // Beta mode on when the preference store holds "beta"; whether it does.
    static bool ReadBetaMode();
    // The saved profile, or a new one in the device's language when there is none to read.
    static void LoadOrCreateProfile();
    // A catalogue answer into the profile (kept as its json_Series and merged); false when it is
    // not a JSON object, which the caller tells. A merge in part logs its faults in one line.
    static bool MergeCatalogueAnswer(const std::string& body);
};

}  // namespace morvane
