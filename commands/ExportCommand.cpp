/*
 * Writes the local tree's favorites list as text, either into a file or into a string for the
 * print preview. If the session has no local tree yet, the Favorites folder is read first.
 * ExportText gets true with a file name when writing a file, and false with an empty string that
 * it fills when producing the text.
 */
#include "commands/Commands.h"
#include "platform/CommandOwner.h"

namespace commands {

Outcome Export(Session& session, const std::string& file) {
  ReadLocalTreeIfNone(session);
  if (session.Manager().LocalTree().Empty()) return Outcome::kFailed;
  // ExportText takes a string it may change, and `file` is const, so a copy is passed; the message
  // below still names the path the caller gave.
  std::string target = file;
  // Only a return of 0 counts as written. Any other value gets the error message.
  if (session.Manager().ExportText(target, true) == 0) return Outcome::kDone;
  session.Owner().Tell("The favorites can't be written to " + file + ".",
                       CommandOwner::Notice::kError);
  return Outcome::kFailed;
}

std::string LocalListText(const Session& session) {
  std::string text;
  // ExportText's return value is not checked here, so a failed export yields whatever text it left
  // in the string.
  session.Manager().ExportText(text, false);
  return text;
}

}  // namespace commands
