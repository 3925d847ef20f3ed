#pragma once

#include <memory>
#include <string>

#include "platform/CurlSession.h"
#include "transfer/ServerStore.h"
#include "transfer/StoreAddress.h"
#include "transfer/StoreContext.h"

// The server copy as one file on an SSH server, by SFTP: the password, or the user's SSH agent
// and keys; the host key as ~/.ssh/known_hosts knows it. A replacement uploads the bytes to a
// temporary name beside the file and renames it over the file. OpenSSH's server renames onto no
// existing name, so there the old copy is deleted just before the rename; a Fetch that finds only
// a temporary (a replacement stopped in that moment) takes it. The token is the file's name,
// size and time of change.
class SftpStore : public ServerStore {
 public:
  SftpStore(StoreContext context, StoreAddress address);
  ~SftpStore() override;

  Expected<ServerCopy> Fetch(Session session) override;
  Expected<std::string> Replace(std::string_view bytes, const std::string& expectedToken) override;
  Expected<void> Remove() override;
  Expected<void> List() override;
  bool TellsSignInFailuresInABox() const override { return true; }

 private:
  struct Found {
    std::string path;  // the copy's path, empty when there is none
    std::string token;
    long long size = -1;
  };
  platform::CurlSession& Connection();
  std::string Url(const std::string& path) const;
  // A path as SFTP commands take it: "/~/x" is "x", from the home folder.
  static std::string CommandPath(const std::string& path);
  Expected<platform::CurlSession::Response> Quote(std::vector<std::string> commands,
                                                  const std::string& thenStat);
  Expected<Found> Find();

  StoreContext m_context;
  StoreAddress m_address;
  std::unique_ptr<platform::CurlSession> m_session;
};
