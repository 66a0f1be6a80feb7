// panel.cfg files on disk: the backup once, an alias followed, a read-only file refused.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_checks.h"
#include "tools/panel_edit/panel_file.h"

namespace {

// Runs EditPanelFile on real files in a temporary folder made for each test, and compares the
// bytes before and after. MakePanel lays out the Aircraft folders that an alias is resolved
// against, Edit runs a command and keeps its report, and Path and Detail read that report, so they
// mean something only after an Edit. The folder calls, chmod and access make these tests POSIX
// only.
class PanelFiles : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = test_support::MakeTempFolder("panel-edit");
    // A fatal failure here keeps the test body from running, so no panel is made under "/Aircraft"
    // at the root of the disk.
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { ASSERT_TRUE(test_support::RemoveFolder(root_)) << root_; }
  // Aircraft/<plane>/panel/panel.cfg under the test's folder.
  std::string MakePanel(const std::string& plane, const std::string& text) {
    std::string folder = root_ + "/Aircraft/" + plane + "/panel";
    // The path stands in single quotes for the shell, so plane must not contain one.
    std::string command = "mkdir -p '" + folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    std::string path = folder + "/panel.cfg";
    test_support::WriteWholeFile(path, text);
    return path;
  }
  static std::string Read(const std::string& path) { return test_support::ReadWholeFile(path); }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  // Each edit is for the client module, which is why the tests look for "tandemix_client!". The
  // report is overwritten by the next call.
  PanelFileResult Edit(const std::string& path, PanelCommand command) {
    return EditPanelFile(path.c_str(), command, kPanelClient, &report_);
  }
  std::string Path() const { return report_.path; }
  std::string Detail() const { return report_.detail; }

  std::string root_;
  PanelFileReport report_;
};

// Window00 has a bitmap and is not hidden, so it is the window chosen, and with gauge00 taken the
// switch becomes gauge01. The CRLF ends show whether an edit keeps the line ends.
const char kPanel[] = "[Window00]\r\nfile=panel.bmp\r\ngauge00=a!b, 0, 0\r\n";

TEST_F(PanelFiles, TwoAddsOneLineOneBackupAndRemoveRestores) {
  std::string path = MakePanel("c172", kPanel);
  ASSERT_EQ(Edit(path, kPanelAdd), kPanelFileChanged) << Detail();
  EXPECT_EQ(Path(), path);
  std::string once = Read(path);
  EXPECT_NE(once.find("gauge01=tandemix_client!"), std::string::npos);
  EXPECT_EQ(Read(path + ".before-tandemix"), kPanel);

  // The backup is the file from before the first edit, not from before the second.
  test_support::WriteWholeFile(path + ".before-tandemix", "first backup");
  // The switch is found, so the edit ends as unchanged before the backup step; the marker text
  // would show any rewrite.
  EXPECT_EQ(Edit(path, kPanelAdd), kPanelFileUnchanged);
  EXPECT_EQ(Read(path), once);
  EXPECT_EQ(Read(path + ".before-tandemix"), "first backup");

  ASSERT_EQ(Edit(path, kPanelRemove), kPanelFileChanged) << Detail();
  // Byte for byte: the add put in one line with its CRLF, and the removal takes out just that.
  EXPECT_EQ(Read(path), kPanel);
  EXPECT_EQ(Edit(path, kPanelRemove), kPanelFileUnchanged);
}

TEST_F(PanelFiles, AliasIsFollowedToThePanelItNames) {
  std::string alias = "[fltsim]\r\nalias=c172\\panel\r\n";
  std::string shared = MakePanel("c172", kPanel);
  std::string aliased = MakePanel("c172_floats", alias);
  ASSERT_EQ(Edit(aliased, kPanelAdd), kPanelFileChanged) << Detail();
  // The path is compared as text, so this also checks that the backslash of the alias became a
  // slash.
  EXPECT_EQ(Path(), shared);
  EXPECT_EQ(Read(aliased), alias);
  EXPECT_FALSE(Exists(aliased + ".before-tandemix"));
  EXPECT_NE(Read(shared).find("gauge01=tandemix_client!"), std::string::npos);
  // The removal is given the aliased path too and has to reach the same shared file.
  ASSERT_EQ(Edit(aliased, kPanelRemove), kPanelFileChanged) << Detail();
  EXPECT_EQ(Read(shared), kPanel);
}

TEST_F(PanelFiles, AliasIsNotFollowedFromAFileWithItsOwnWindows) {
  std::string shared = MakePanel("c172", kPanel);
  std::string own = "[fltsim]\r\nalias=c172\\panel\r\n\r\n[Window00]\r\nfile=amphibian."
                    "bmp\r\ngauge00=x!y, 0, 0\r\n";
  std::string path = MakePanel("c172_amphibian", own);
  // The file has both an alias and a Window00; the window wins, and the shared panel stays as it
  // was.
  ASSERT_EQ(Edit(path, kPanelAdd), kPanelFileChanged) << Detail();
  EXPECT_EQ(Path(), path);
  EXPECT_EQ(Read(shared), kPanel);
  EXPECT_NE(Read(path).find("gauge01=tandemix_client!"), std::string::npos);
}

TEST_F(PanelFiles, AliasToNoPanelIsRefusedWithItsName) {
  std::string aliased = MakePanel("c172_floats", "[fltsim]\nalias=gone\\panel\n");
  EXPECT_EQ(Edit(aliased, kPanelAdd), kPanelFileRefused);
  EXPECT_NE(Detail().find("gone\\panel, which has no panel.cfg"), std::string::npos) << Detail();
  // This alias leads back to its own file, which exists each time, so only the limit on hops ends
  // the walk.
  std::string loop = MakePanel("loop", "[fltsim]\nalias=loop\\panel\n");
  EXPECT_EQ(Edit(loop, kPanelAdd), kPanelFileRefused);
  EXPECT_NE(Detail().find("leads to no panel"), std::string::npos) << Detail();
  // Without an alias and without a window shown on load the switch gets a window of its own.
  std::string plain = MakePanel("glider", "[Window01]\ngauge00=a!b\n");
  EXPECT_EQ(Edit(plain, kPanelAdd), kPanelFileChanged) << Detail();
  EXPECT_NE(Detail().find("a window of its own"), std::string::npos) << Detail();
}

TEST_F(PanelFiles, ReadOnlyFileIsRefusedAndLeftAlone) {
  std::string path = MakePanel("c172", kPanel);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(Edit(path, kPanelAdd), kPanelFileRefused);
  EXPECT_NE(Detail().find("is read-only"), std::string::npos) << Detail();
  EXPECT_EQ(Read(path), kPanel);
  // The read-only test comes before the backup step, so a refused add leaves no backup behind.
  EXPECT_FALSE(Exists(path + ".before-tandemix"));

  // Made read-only after the switch went on: the removal leaves it alone too (root could write).
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(Edit(path, kPanelAdd), kPanelFileChanged) << Detail();
  std::string withSwitch = Read(path);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(Edit(path, kPanelRemove), kPanelFileRefused);
  EXPECT_NE(Detail().find("is read-only"), std::string::npos) << Detail();
  EXPECT_EQ(Read(path), withSwitch);
}

TEST_F(PanelFiles, MissingFileIsRefused) {
  // The folder was not made, so the first read fails, before any alias or edit is looked at.
  EXPECT_EQ(Edit(root_ + "/Aircraft/none/panel/panel.cfg", kPanelAdd), kPanelFileRefused);
  EXPECT_NE(Detail().find("cannot read"), std::string::npos);
}

} // namespace
