// The local tree and a download's file never reach outside the tree's root through a
// link, whatever stands where a folder or file goes.

#include "sync/voSyncLocalTree.h"
#include "platform/voException.h"
#include "support/voTestProcess.h"
#include "sync/voSyncDownloadFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// with the expected content.
std::string Read(const fs::path& APath)
{
  std::ifstream file(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each test gets a fresh base folder with two siblings: root, which the tree is given, and
// outside, which it must not touch. A link in root to "../outside" resolves from the folder
// holding the link, and so leads to that sibling.
class SyncLocalTreeTest : public testing::Test {
protected:
  void SetUp() override
  {
    std::string error;
    FBase = MakeTempFolder("voftp-sync-tree", error);
    ASSERT_FALSE(FBase.empty()) << error;
    fs::create_directories(FBase + "/root");
    fs::create_directories(FBase + "/outside");
    std::ofstream(FBase + "/outside/victim") << "precious";
  }
  void TearDown() override { RemoveTempFolder(FBase); }

  // Checks the names as well as the content, so that a file or folder created through a link is
  // noticed too. With a single expected name, the unspecified order of directory_iterator does not
  // matter.
  void ExpectOutsideUntouched()
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FBase + "/outside"))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"victim"});
    EXPECT_EQ(Read(FBase + "/outside/victim"), "precious");
  }

  /// Writes AContent as ARelative's file through a download's file in its folder.
  void Download(TvoSyncLocalTree& ATree, const std::string& AFolder, const std::string& AName,
                const std::string& AContent)
  {
    // An empty AFolder opens the root itself. The name is given twice and no callback is passed
    // for replaced links.
    TvoSyncDownloadFile file(ATree.OpenFolder(AFolder, nullptr), AName, AName, nullptr);
    file.WriteBuffer(AContent.data(), static_cast<int64_t>(AContent.size()));
    // The content takes its final place only here; a download file destroyed before this call
    // leaves the old file standing.
    file.Commit(std::nullopt);
  }

  std::string FBase;
};

TEST_F(SyncLocalTreeTest, ALinkOnTheWayToAFolderIsReplacedAndTold)
{
  fs::create_directory_symlink("../outside", FBase + "/root/a");
  TvoSyncLocalTree tree(FBase + "/root", false);
  EXPECT_TRUE(tree.List("a").empty()) << "a link is not listed through";
  EXPECT_FALSE(tree.FindFolder("a").Valid());
  std::vector<std::string> replaced;
  // Only the link is reported, by its path relative to the root. The folder b is newly made and
  // replaces nothing, so it is not in the list.
  const TvoSyncHandle folder = tree.OpenFolder("a/b", [&](const std::string& APath) { replaced.push_back(APath); });
  EXPECT_TRUE(folder.Valid());
  EXPECT_EQ(replaced, std::vector<std::string>{"a"});
  // If a were still a link, this check could pass through it, with b made in the outside folder.
  // The check after it rules that out.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(FBase + "/root/a/b")));
  ExpectOutsideUntouched();
}

TEST_F(SyncLocalTreeTest, AFileWhereAFolderGoesIsAnError)
{
  std::ofstream(FBase + "/root/a") << "mine";
  TvoSyncLocalTree tree(FBase + "/root", false);
  // The same path as in the link test, but here a regular file stands at a, and the call throws
  // instead of replacing it.
  EXPECT_THROW(tree.OpenFolder("a/b", nullptr), EFCreateError);
  EXPECT_EQ(Read(FBase + "/root/a"), "mine") << "a file is never removed to make a folder";
}

TEST_F(SyncLocalTreeTest, RemovingALinkedFolderRemovesTheLinkAlone)
{
  fs::create_directory_symlink("../outside", FBase + "/root/linked");
  fs::create_directories(FBase + "/root/real/inner");
  fs::create_directory_symlink("../../outside", FBase + "/root/real/inner/deep");
  TvoSyncLocalTree tree(FBase + "/root", false);
  // Following this link while deleting would take the victim file with it, which the last check
  // would show.
  tree.Remove("linked");
  tree.Remove("real");
  EXPECT_TRUE(fs::is_empty(FBase + "/root"));
  ExpectOutsideUntouched();
}

TEST_F(SyncLocalTreeTest, ADownloadReplacesALinkInItsPlaceAndLeavesNoPartBehind)
{
  // The link points to an existing file, so opening it for writing in the usual way would
  // overwrite the victim's content.
  fs::create_symlink("../outside/victim", FBase + "/root/file");
  TvoSyncLocalTree tree(FBase + "/root", false);
  Download(tree, "", "file", "fresh");
  EXPECT_FALSE(fs::is_symlink(FBase + "/root/file"));
  EXPECT_EQ(Read(FBase + "/root/file"), "fresh");
  {
    // A download that never completes leaves the old file and no part of the new one.
    TvoSyncDownloadFile unfinished(tree.OpenFolder("", nullptr), "file", "file", nullptr);
    // Commit is not called, and the closing brace destroys the object. The block is needed so that
    // this cleanup is over before the folder is read and listed.
    unfinished.WriteBuffer("half", 4);
  }
  EXPECT_EQ(Read(FBase + "/root/file"), "fresh");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FBase + "/root"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"file"});
  ExpectOutsideUntouched();
}

TEST_F(SyncLocalTreeTest, ADownloadOntoAFolderFailsAndKeepsTheFolder)
{
  // The inner folder makes the target non-empty, so the last check also shows that its content
  // survived.
  fs::create_directories(FBase + "/root/taken/inside");
  TvoSyncLocalTree tree(FBase + "/root", false);
  // The exception may come from opening, writing or committing, as the helper does all three.
  EXPECT_THROW(Download(tree, "", "taken", "data"), EWriteError);
  EXPECT_TRUE(fs::is_directory(FBase + "/root/taken/inside"));
}

} // namespace
} // namespace vo::test
