// The trees as lines, for the command line's "show".
#include "commands/Commands.h"
#include "commands/TreePaths.h"
#include "platform/CommandOwner.h"
#include "platform/FileTree.h"

namespace commands {

Outcome ListTree(Session& session, Side side, std::string& lines) {
  CommandOwner& owner = session.Owner();
  FavoritesManager& manager = session.Manager();
  const Places& places = session.GetPlaces();
  // For the local side, the folder is checked, rescanned through RefreshLocal, then listed from
  // the manager's local tree. Any other side value reads the server working file.
  if (side == Side::kLocal) {
    const std::string folder = places.FavoritesFolder();
    // A missing folder would show as no favorites at all.
    if (!platform::IsFolder(folder)) {
      // An empty path means no Favorites folder could be found at all.
      owner.Tell(folder.empty() ? std::string("the Favorites folder is not known (no home folder)")
                                : "there is no Favorites folder " + folder,
                 CommandOwner::Notice::kError);
      return Outcome::kFailed;
    }
    if (RefreshLocal(session) != Outcome::kDone) return Outcome::kFailed;
    lines = TreeLines(manager.LocalTree());
    return Outcome::kDone;
  }
  // Any nonzero result from loading the server working file is reported as "no server copy yet",
  // whatever the cause.
  if (manager.LoadServerCopy(places.WorkingFile(Places::kServerFile)) != 0) {
    owner.Tell("there is no server copy yet; run quillmere download first",
               CommandOwner::Notice::kError);
    return Outcome::kFailed;
  }
  lines = TreeLines(manager.ServerTree());
  return Outcome::kDone;
}

}  // namespace commands
