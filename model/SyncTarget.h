#pragma once

#include <string>
#include <string_view>

// Why a synchronisation left something alone or could not write it. The command words it. The
// ones after kAddressKept are the disk's refusals; the ones before are about the names, the
// addresses and what lies on disk, and no retry would change them.
enum class SyncReason {
  kNone,
  kNameRefused,       // the name can't be a file or folder name here
  kSomethingElse,     // something else of that name is there
  kPathTooLong,       // the path would be longer than the system allows
  kUnsavableAddress,  // the address can't be put into a shortcut
  kTooLarge,          // the file of its name is too large to be a shortcut
  kNotAFile,          // the file of its name is no regular file
  kNotAShortcut,      // the file of its name is no shortcut this program reads
  kEncoding,          // the new address can't be written in the shortcut's encoding
  kChanged,           // it is not as it was when the folder was read (changed or gone since)
  kAddressKept,       // the user chose to keep the addresses of existing shortcuts
  kUnreadable,        // the file of its name can't be read
  kTrashRefused,      // its old content can't be moved to the trash (the system says why)
  kOldInTrash,        // the old shortcut went to the trash, the new one can't be saved
  kSystem,            // the disk said no; the system's words say why
};

// Whether the disk refused (rather than the name, the address or what lies there).
inline bool IsDiskRefusal(SyncReason reason) {
  return reason > SyncReason::kAddressKept;
}

struct SyncWhy {
  SyncReason reason = SyncReason::kNone;
  std::string system;  // the system's words, for kTrashRefused, kOldInTrash and kSystem
};

// Where a synchronisation puts what it adds, one folder level at a time: the Favorites folder on
// disk (DiskTarget), or nowhere, only saying what would happen (DryRunTarget).
class SyncTarget {
 public:
  enum class Result {
    kExisted,    // the folder was there, or the shortcut already held this address
    kCreated,    // a new folder or shortcut
    kReplaced,   // an existing shortcut now holds the new address (the old one is in oldUrl)
    kLeftAlone,  // something of that name is there that is not ours to change (why says what)
    kFailed,     // refused name, or the disk said no (why says what)
  };

  virtual ~SyncTarget() = default;
  // Goes down into the named subfolder of the current one, making it first when create is set.
  // On kFailed (or kLeftAlone) the target stays where it was.
  virtual Result EnterFolder(std::string_view name, bool create, SyncWhy& why) = 0;
  // Back up to the folder the last successful EnterFolder came from.
  virtual void LeaveFolder() = 0;
  // Saves the URL as the shortcut "<name>.url" in the current folder.
  virtual Result SaveLink(std::string_view name, std::string_view url, std::string& oldUrl,
                          SyncWhy& why) = 0;
};
