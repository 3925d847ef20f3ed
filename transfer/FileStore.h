#pragma once

#include <string>

#include "transfer/ServerStore.h"
#include "transfer/StoreAddress.h"
#include "transfer/StoreContext.h"

// The server copy as a file in a folder that other means keep in step (a share, Syncthing, a
// cloud drive's folder): written through a temporary in the same folder and a rename, so a
// reader (or the program that carries the folder away) never sees half a copy. A missing folder
// (a share not mounted) is a failure, never made: the copy would land on the local disk. The
// token is the file's size, time of change in nanoseconds and inode.
class FileStore : public ServerStore {
 public:
  FileStore(StoreContext context, StoreAddress address);

  Expected<ServerCopy> Fetch(Session session) override;
  Expected<std::string> Replace(std::string_view bytes, const std::string& expectedToken) override;
  Expected<void> Remove() override;
  Expected<void> List() override;

 private:
  Expected<std::string> Token() const;

  StoreContext m_context;
  StoreAddress m_address;
};
