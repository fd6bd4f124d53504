#pragma once
// The utility's run from title to batch-file hint: choosing the file, reading
// it back or asking everything, the review menu and the save.

#include "setup/setup_state.h"

namespace setup {

/// Draws the title box on rows 0 to 2 and leaves the cursor at row 2.
void drawTitle(SetupState& state);

/// Sets `configName` from the one command-line argument, or asks for it until
/// the name is of a file that exists or can be made. `argc` counts argv[0].
void chooseConfigFile(SetupState& state, int argc, char** argv);

/// The first-run sequence of questions.
void askAllQuestions(SetupState& state);

/// Shows the answers and runs the chosen questions. Returns 0 when Q was
/// pressed (save), 1 when ESC was (the abort texts are shown; do not save).
int reviewMenu(SetupState& state);

/// Writes the file beside the old one and renames it into place, then shows
/// the result and the batch-file example and waits for a key. 0 on success,
/// 1 when the file was not written (the old one is as it was).
int writeConfig(SetupState& state);

/// The whole run; the program's exit status. `trashCan` is what question F
/// offers to write beside new alias files.
int runSetup(int argc, char** argv, const TrashCanOffer& trashCan);

}  // namespace setup
