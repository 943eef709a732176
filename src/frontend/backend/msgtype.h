#pragma once

#include <QMetaType>

// Level of a progress text (a step headline or a message line) sent to the launch banner
// and the run's log:
// - Error: headline / message shown, and appended to the log (a message as a failed line);
// - Info: shown and appended to the log as a plain line;
// - Progress: shown only, not logged.
// A receiver ignores a message text of any other value.
// The members live in their own namespace so that names as common as "Error" do not leak
// into every file; callers write MsgType::Error and so on.
namespace KwbMsg {
enum MsgType { Error = 0, Info = 1, Progress = 2 };
}
using MsgType = KwbMsg::MsgType;

Q_DECLARE_METATYPE(MsgType)
