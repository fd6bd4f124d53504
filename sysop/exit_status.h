#pragma once
// velmoset's exit statuses: one table for every command and the setup
// (velmoset(1), EXIT STATUS).

/// Done: the setup ended by its own menu, the check found nothing wrong, the
/// list was printed (an empty one too), the change was made.
constexpr int kStatusDone = 0;
/// The check found a fault; or a command failed: the board could not be
/// read, a file was busy or could not be rewritten, the mail tables were not
/// built, the setup had no terminal. Nothing was changed by the failure.
constexpr int kStatusFault = 1;
/// The command line cannot be carried out: an unknown option, a wrong number
/// of arguments, a NAME no alias line can hold or no caller could ever type.
constexpr int kStatusUsage = 2;
/// Nothing to change: nobody holds the NAME of --remove, or the NAME of
/// --retire is retired already and held by nobody.
constexpr int kStatusUnchanged = 3;
