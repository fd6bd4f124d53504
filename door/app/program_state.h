#pragma once
// The program's one record: the door's state and what the program keeps
// beside it for the layers above the screens (the mail system's tables).

#include "door/core/door_state.h"
#include "door/mail/mail_maps.h"

namespace velmo {

struct ProgramState {
  DoorState door;
  /// The mail tables' settings: the keywords as read, the rest filled once
  /// the configuration is read. No maps directory: no tables are kept.
  MailMapSettings mail;
};

}  // namespace velmo
