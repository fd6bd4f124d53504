#pragma once
// The door's screen texts the tests wait for and look at, exactly as the
// door shows them, and the PC colour attributes by name.

#include <string>

namespace support {

/// Colours as PC attributes, as VtScreen's Cell::pcColour and attr() give
/// them: the dim ones 0 to 7, the bright ones 8 to 15.
enum Colour {
  kCyanDim = 3,
  kRedDim = 4,
  kBlue = 9,
  kGreen = 10,
  kCyan = 11,
  kRed = 12,
  kMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

/// The last words of the main screen: once they show, the screen is drawn.
inline const std::string kMain = "Quit the program and return to PCBoard";
/// What a local caller is asked first.
inline const std::string kNamePrompt = "What is your name (First and Last) -> ";
/// The goodbye after Q on the main screen.
inline const std::string kExiting = "Exiting program and returning you to the BBS";
/// The incoming alias menu's question.
inline const std::string kMenu = "Would you like to: ";
/// The prompt for a new alias, incoming or outgoing.
inline const std::string kPrompt = "Alias (up to 30 chrs) -> ";
/// The end of the question after a new alias is typed.
inline const std::string kConfirm = "is what you want? Y/N/Q ";
/// The question when the caller already has an outgoing alias.
inline const std::string kChange = "Are you sure you want to change it (Y/N/R <R=remove it>)? ";
/// The end of the ANSI pause line ("... <ENTER> to continue ").
inline const std::string kPause = "> to continue ";
/// The words every pause line ends with, ANSI or plain.
inline const std::string kContinue = "to continue";
/// The answer when a name is someone else's.
inline const std::string kUsed = "Sorry, that name is already being used.";
/// The answer when a live node kept an alias file's lock through all the
/// waits: nothing was changed.
inline const std::string kBusy = "The alias files are busy right now. Please try again in a minute.";
/// What the door says before it ends rather than risk an alias file.
inline const std::string kFileProblem = "There was a problem opening a file.";

}  // namespace support
