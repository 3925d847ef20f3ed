#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

// A fixture of tests/data: "profiles/firefox-60-places.sql".
inline std::string TestData(const std::string& name) {
  return ReadFile(std::string(QUILLMERE_TEST_DATA) + "/" + name);
}

// Makes the database file from SQL (a fixture of an older profile); false when SQLite refuses.
inline bool MakeDatabase(const std::string& file, const std::string& sql) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  sqlite3* db = nullptr;
  bool made = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return made;
}

// A Firefox profile folder holding places.sqlite made from the fixture.
inline bool MakeFirefoxProfile(const std::string& folder, const std::string& sqlFixture) {
  return MakeDatabase(folder + "/places.sqlite", TestData(sqlFixture));
}

}  // namespace testsupport
