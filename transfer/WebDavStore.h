#pragma once

#include <memory>
#include <string>

#include "platform/CurlSession.h"
#include "transfer/ServerStore.h"
#include "transfer/StoreAddress.h"
#include "transfer/StoreContext.h"

// The server copy as one file on a WebDAV server (Apache's mod_dav, Nextcloud, rclone): GET, and
// a replacement PUT under a temporary name beside the file, checked there, then MOVEd over it;
// missing folders made one level at a time (MKCOL). Basic or Digest sign-in; a certificate no
// authority vouches for is asked about once. The token is the file's ETag (without the weak mark
// Apache gives a file changed within the second) and size, or its size and time where the server
// gives no ETag.
class WebDavStore : public ServerStore {
 public:
  WebDavStore(StoreContext context, StoreAddress address);
  ~WebDavStore() override;

  Expected<ServerCopy> Fetch(Session session) override;
  Expected<std::string> Replace(std::string_view bytes, const std::string& expectedToken) override;
  Expected<void> Remove() override;
  Expected<void> List() override;
  bool TellsSignInFailuresInABox() const override { return true; }

 private:
  using Response = platform::CurlSession::Response;
  platform::CurlSession& Connection();
  std::string Url(const std::string& path) const;
  Expected<Response> Send(const std::string& method, const std::string& path,
                          std::vector<std::string> headers = {},
                          std::optional<std::string_view> upload = std::nullopt);
  // The file's token (empty when it is missing), and its size.
  struct Found {
    std::string token;
    long long size = -1;
  };
  Expected<Found> Stat(const std::string& path);
  // Makes the folders of the file's path that are missing, from the top down.
  Expected<void> MakeFolders();

  StoreContext m_context;
  StoreAddress m_address;
  std::unique_ptr<platform::CurlSession> m_session;
};
