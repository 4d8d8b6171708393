#pragma once

namespace morvane {

class Manager_Episode;

// The episode screen: connects its controller, which lives with the story, to what it may not
// see itself (the reader's profile).
void WireEpisodeScreen(Manager_Episode& manager);

// Makes Manager_Episode known to layouts, each one wired as above.
void RegisterEpisodeScreen();

}  // namespace morvane
