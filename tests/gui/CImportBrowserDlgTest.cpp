// "Import from a browser ...": the profiles listed with their bookmarks, the default one chosen,
// one that can't be read not importable; and the window's menu item bringing the chosen profile
// into the Favorites folder.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CImportBrowserDlg.h"
#include "app/CQuillmereDlg.h"
#include "app/CommandIds.h"
#include "gui/MessageBox.h"
#include "gui/ModalDialog.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::WriteFile;
using testsupport::WriteShortcut;

namespace {

// Builds a profile row for the dialog with one folder and a path under "/profiles/" made from the
// name. An empty problem marks a profile whose bookmarks could be read; any other text is what the
// dialog shows in place of the counts.
commands::FoundProfile Found(Browser browser, const char* name, bool isDefault, std::size_t links,
                             const char* problem = "") {
  commands::FoundProfile found;
  found.profile = {browser, name, std::string("/profiles/") + name, isDefault};
  found.folders = 1;
  found.links = links;
  found.problem = problem;
  return found;
}

// Joins each top-level row's three columns as "browser | profile | summary" so a whole list
// compares in one expectation. Child items are not read.
std::vector<std::string> Rows(const QTreeWidget& list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list.topLevelItem(i);
    rows.push_back((item->text(0) + " | " + item->text(1) + " | " + item->text(2)).toStdString());
  }
  return rows;
}

// Two profiles are marked default here. The first one has a problem, so the dialog has to skip it
// and pick the readable default in row 2.
TEST(ImportBrowserDialog, ListsTheProfilesAndChoosesTheDefaultOne) {
  const std::vector<commands::FoundProfile> profiles = {
      Found(Browser::kFirefox, "broken", true, 0, "The Firefox bookmarks database is damaged."),
      Found(Browser::kFirefox, "work", false, 1),
      Found(Browser::kChromium, "Person 1", true, 17),
  };
  CImportBrowserDlg dialog(profiles, nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Import from a browser");
  EXPECT_EQ(Rows(*dialog.List()),
            (std::vector<std::string>{
                "Firefox | broken (default) | The Firefox bookmarks database is damaged.",
                "Firefox | work | 1 folder, 1 link",
                "Chromium | Person 1 (default) | 1 folder, 17 links"}));
  // The default profile whose bookmarks can be read.
  EXPECT_EQ(dialog.List()->currentItem(), dialog.List()->topLevelItem(2));
  EXPECT_TRUE(dialog.ImportButton()->isEnabled());
  EXPECT_TRUE(dialog.Problem()->isHidden());
  // Choosing the unreadable row disables Import and puts its problem text in the label that was
  // hidden before.
  dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
  EXPECT_FALSE(dialog.ImportButton()->isEnabled());
  EXPECT_EQ(dialog.Problem()->text(), "The Firefox bookmarks database is damaged.");
  dialog.List()->setCurrentItem(dialog.List()->topLevelItem(1));
  // Import accepts the dialog, and Chosen reports the current row, which is 1 here, the same as
  // its index in `profiles`.
  dialog.ImportButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen(), 1);

  // With no profiles there is nothing to choose: Import stays disabled and Chosen is -1.
  CImportBrowserDlg none({}, nullptr);
  EXPECT_FALSE(none.ImportButton()->isEnabled());
  EXPECT_EQ(none.Chosen(), -1);
}

TEST(ImportBrowserDialog, TheMenuItemImportsTheChosenProfile) {
  testsupport::TempHome home;
  testsupport::TempDir state;
  WriteShortcut(home.favorites() + "/Alpha.url", "http://alpha.example/");
  WriteFile(home / ".config/chromium/Default/Bookmarks",
            testsupport::ReadFile(std::string(QUILLMERE_TEST_DATA) +
                                  "/profiles/chromium-2013-Bookmarks.json"));
  std::vector<std::string> boxes;
  // Records every message box and answers 0. The check that `boxes` is empty at the end makes any
  // box shown during an import fail the test.
  SetMessageBoxHandler([&](const MessageBoxContent& box) {
    boxes.push_back(box.text);
    return 0;
  });
  std::vector<std::string> listed;
  bool import = false;
  // Stands in for the user while the chooser is modal. It records the listed rows and presses
  // Import only once `import` is set; otherwise the dialog returns unaccepted, which the window
  // treats as a cancel.
  SetModalHandler([&](QDialog& dialog) {
    auto* chooser = qobject_cast<CImportBrowserDlg*>(&dialog);
    ASSERT_NE(chooser, nullptr);
    listed = Rows(*chooser->List());
    if (import) chooser->ImportButton()->click();
  });
  {
    // The window lives in its own scope so it is destroyed before the handlers, which capture
    // these locals by reference, are reset below.
    CQuillmereDlg window{Places(state.path())};
    window.OnInitDialog();
    window.ReadFavoritesFolder();
    window.OnCommand(ID_FILE_IMPORT_BROWSER);  // cancelled
    EXPECT_EQ(listed,
              std::vector<std::string>{"Chromium | Default (default) | 2 folders, 4 links"});
    EXPECT_FALSE(fs::exists(home.favorites() + "/Loose.url"));

    import = true;
    window.OnCommand(ID_FILE_IMPORT_BROWSER);
    EXPECT_TRUE(fs::exists(home.favorites() + "/Links/Docs.url"));
    EXPECT_TRUE(fs::exists(home.favorites() + "/Folder/Deep.url"));
    EXPECT_NE(window.StatusText().find("read 2 folders and 4 links from Chromium profile"),
              std::string::npos)
        << window.StatusText();
    EXPECT_TRUE(boxes.empty());
  }
  // Cleared so no later test reaches lambdas whose captured locals are gone.
  SetModalHandler({});
  SetMessageBoxHandler({});
}

}  // namespace
