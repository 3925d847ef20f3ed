#pragma once

#include <memory>
#include <string>

#include "platform/FtpConnection.h"
#include "transfer/ServerStore.h"
#include "transfer/StoreContext.h"

// The FTP ways: the server copy is one file on an FTP server, the user's own or the built-in test
// account. A replacement stores the bytes under a temporary name beside the file and renames it
// over the file, so a transfer cut short leaves the old copy; a temporary that can't be renamed
// is deleted again. The token is the file's size and time of change as the server tells them.
class FtpStore : public ServerStore {
 public:
  struct Address {
    std::string host;
    int port = 21;
    std::string user;
    std::string pass;
    std::string file;      // the copy, relative to the sign-in folder
    std::string formerly;  // where an older version kept it, looked at when file is missing
  };
  FtpStore(StoreContext context, Address address);
  ~FtpStore() override;

  Expected<ServerCopy> Fetch(Session session) override;
  Expected<std::string> Replace(std::string_view bytes, const std::string& expectedToken) override;
  Expected<void> Remove() override;
  Expected<void> List() override;
  bool TellsSignInFailuresInABox() const override { return true; }

  // The file's token: empty when it is missing.
  static std::string Token(const std::string& file, const platform::FtpConnection::FileInfo& info);

 private:
  Expected<platform::FtpConnection*> Connection();
  // Which file holds the copy (the current name, else the former one), and its token.
  struct Found {
    std::string file;
    std::string token;
    platform::FtpConnection::FileInfo info;
  };
  Expected<Found> Find();
  // The status lines of a failed transfer: why, then that it failed (a cancelled one says only
  // that); the Error to return.
  Unexpected Failed(const Error& error, std::string_view failedLine);

  StoreContext m_context;
  Address m_address;
  std::unique_ptr<platform::FtpConnection> m_connection;
};
