// The rules a name must pass, each on its own and in the order they are
// applied: the first that applies is the answer.
#include <gtest/gtest.h>

#include "door/alias/rulebook.h"

using namespace velmo;

namespace {

// Covers the rules that need neither the alias files nor the caller. Rows where two rules apply
// fix the order: "a..b" is refused by the name rule although it is retired, and "postmaster" as a
// role name although it is retired too.
TEST(Rulebook, WhatANameBreaksOnItsOwn) {
  struct Case {
    const char* name;
    bool retired;
    Refusal want;
  } cases[] = {
      {"pat.new", false, Refusal::None},
      {"Pat.New", false, Refusal::NameRule},  // stored form only: lower case
      {"-f", false, Refusal::NameRule},
      {"a..b", true, Refusal::NameRule},  // the name rule before TRASH.CAN
      {"", false, Refusal::NameRule},
      {"postmaster", false, Refusal::RoleName},  // retired on every board
      {"postmaster", true, Refusal::RoleName},
      {"evil", true, Refusal::Retired},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, nameRefusal(c.name, c.retired)) << c.name << " " << c.retired;
}

// Most refusal rows break several rules at once, so that a changed order shows up as a different
// answer. Read together they fix this order: name rule, role name, retired, default name, other
// address, used, full. For example, "mine" is already the caller's and the limit is 0, yet the
// answer is Used and not Full.
TEST(Rulebook, TheFirstRuleThatAppliesDecides) {
  NameUse none;
  NameUse callerAlias, otherAlias, otherUser, twoLines, oneLine;
  // One flag is set in each of the three, so a row using one of them shows the effect of that flag
  // alone.
  callerAlias.callerAlias = otherAlias.otherAlias = otherUser.otherUser = true;
  twoLines.callerLines = 2;
  oneLine.callerLines = 1;
  // Breaks every rule that depends on a file's content: all three flags are set, and nine lines
  // are above any limit in the table.
  NameUse everything = otherAlias;
  everything.otherUser = everything.callerAlias = true;
  everything.callerLines = 9;
  const AliasKind in = AliasKind::In, out = AliasKind::Out;
  struct Case {
    const char* what;
    AliasKind kind;
    const char* name;
    const char* caller;
    // The most lines the caller may have in the target file. With 2, one line held still passes
    // and two are Full; 0 refuses even the first; -1 means no limit, so two lines held still pass.
    int limit;
    // `target` is what the file being changed says about the name and the caller, `other` what the
    // opposite file says. The same flag can lead to different answers: `otherAlias` gives Used in
    // the target but OtherAddress in the other file, and `callerAlias` gives Used in the target
    // but no refusal in the other.
    NameUse target, other;
    bool retired;
    Refusal want;
  } cases[] = {
      {"a free name", in, "pat.new", "pat.elmore", 2, none, none, false, Refusal::None},
      {"the name rule first", in, "-x", "pat.elmore", 0, everything, everything, true, Refusal::NameRule},
      {"a role name before all the files say", out, "root", "pat.elmore", -1, everything, everything, true,
       Refusal::RoleName},
      {"TRASH.CAN before the sysop's name", in, "sam.sysop", "pat.elmore", 0, everything, everything, true,
       Refusal::Retired},
      {"the sysop's name, in the files or not", in, "sam.sysop", "pat.elmore", 0, everything, everything, false,
       Refusal::DefaultName},
      {"the sysop's name in any case", out, "sam.sysop", "PAT.ELMORE", -1, none, none, false, Refusal::DefaultName},
      {"the sysop may take it", in, "sam.sysop", "Sam.Sysop", 2, none, none, false, Refusal::None},
      {"another caller's name in the target", in, "bob.ray", "pat.elmore", 0, otherUser, otherAlias, false,
       Refusal::DefaultName},
      {"another caller's name in the other file", out, "bob.ray", "pat.elmore", -1, callerAlias, otherUser, false,
       Refusal::DefaultName},
      {"another caller's alias in the other file", in, "bobby", "pat.elmore", 0, callerAlias, otherAlias, false,
       Refusal::OtherAddress},
      {"the caller's own alias in the target", in, "mine", "pat.elmore", 0, callerAlias, none, false, Refusal::Used},
      {"another caller's alias in the target", out, "bobby", "pat.elmore", -1, otherAlias, none, false,
       Refusal::Used},
      {"full", in, "pat.new", "pat.elmore", 2, twoLines, none, false, Refusal::Full},
      {"below the limit", in, "pat.new", "pat.elmore", 2, oneLine, none, false, Refusal::None},
      {"a limit of none", in, "pat.new", "pat.elmore", 0, none, none, false, Refusal::Full},
      {"no limit", out, "pat.new", "pat.elmore", -1, twoLines, none, false,
       Refusal::None},
      {"the other file's lines do not count", in, "pat.new", "pat.elmore", 2, oneLine, twoLines, false,
       Refusal::None},
      // A caller's own lines in the other file are theirs: an incoming alias
      // may also be their outgoing one, and back.
      {"incoming, the caller's outgoing alias", in, "mine", "pat.elmore", 2, none, callerAlias, false,
       Refusal::None},
      {"outgoing, the caller's incoming alias", out, "mine", "pat.elmore", -1, none, callerAlias, false,
       Refusal::None},
  };
  for (const Case& c : cases) {
    // The sysop's name is the same in every row. It is compared with the caller regardless of
    // case, which is why "Sam.Sysop" may take "sam.sysop".
    const Claim claim{c.kind, c.name, c.caller, "sam.sysop", c.limit};
    EXPECT_EQ(c.want, judgeClaim(claim, c.target, c.other, c.retired)) << c.what;
  }
  // Without a sysop's name nothing is refused for being it.
  EXPECT_EQ(Refusal::None, judgeClaim({in, "sam.sysop", "pat.elmore", "", 1}, none, none, false));
}

}  // namespace
