#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/ProcessRunner.h"
#include "transfer/ServerStore.h"
#include "transfer/StoreAddress.h"
#include "transfer/StoreContext.h"

// The server copy as a file on any cloud drive the user's own rclone reaches, with the user's own
// rclone configuration: "rclone lsjson" for its version (size and time), "cat" to fetch, "rcat"
// to a temporary name beside it and "moveto" over it to replace, "deletefile" to remove. rclone's
// own message is shown when it fails.
class RcloneStore : public ServerStore {
 public:
  RcloneStore(StoreContext context, StoreAddress address);

  Expected<ServerCopy> Fetch(Session session) override;
  Expected<std::string> Replace(std::string_view bytes, const std::string& expectedToken) override;
  Expected<void> Remove() override;
  Expected<void> List() override;

 private:
  // One rclone command; its output. A failure carries rclone's message.
  Expected<std::string> Run(std::vector<std::string> args, std::string_view input = {},
                            bool missingIsEmpty = false);
  struct Found {
    bool exists = false;
    long long size = -1;
    std::string token;
  };
  Expected<Found> Stat();

  StoreContext m_context;
  StoreAddress m_address;
  bool m_missing = false;                           // the last command found no such file
  std::chrono::steady_clock::time_point m_callEnd;  // the running store call's time limit
  void BeginCall();
};
