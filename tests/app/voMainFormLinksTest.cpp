/*
 * Logs in to four FTP servers in turn and opens symbolic links from the window's list. The fixture
 * starts the server given by the parameter, fills its folder and logs in; the test then reads the
 * list, opens the link to a file and last the link to a folder, which changes the folder on show.
 * Servers differ in how they list a link, so the test accepts either form for the linked folder
 * and asks for the link kind only where ListsLinks is set.
 */
#include "voMainFormTestUtils.h"

#include "app/voFileRow.h"
#include "ftp/voFtp.h"
#include "support/voRequireTool.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

struct TListingCase {
  TFtpServerKind Kind;
  const char* Name;
  bool ListsLinks; ///< its listing says which entries are links
};

// googletest finds this function by the type of its argument and prints the server's name in place
// of the bytes of the struct.
void PrintTo(const TListingCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.Name;
}

// Each plain server serving a folder, a file and a symbolic link to each of them.
class MainFormLinks : public testing::TestWithParam<TListingCase> {
protected:
  void SetUp() override
  {
    bool missing = false;
    std::string error;
    if (!S.Start(GetParam().Kind, TFtpServerTls::stNone, missing, error)) {
      VO_REQUIRE_PEER(!missing, error);
      FAIL() << error;
    }
    fs::create_directory(S.RemotePath("docs"));
    WriteWholeFile(S.RemotePath("docs/inside.txt"), "inside\n");
    WriteWholeFile(S.RemotePath("readme.txt"), "read me\n");
    // The targets are relative, so they are looked up beside the links and hold wherever the
    // server's root lies.
    fs::create_symlink("readme.txt", S.RemotePath("to-readme"));
    fs::create_directory_symlink("docs", S.RemotePath("to-docs"));
    S.FillLogin(false);
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString() << "\n" << S.FServer->Log();
  }

  // Opens AEntry with Enter, as a user would.
  void Open(const QString& AEntry)
  {
    ASSERT_TRUE(S.Select(AEntry)) << S.Entries().join(QLatin1Char(' ')).toStdString();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(S.Form->lbList, &enter);
  }

  TMainFormSession S;
};

TEST_P(MainFormLinks, ALinkToAFileIsNoFolderAndOpeningALinkFindsOutWhatItPointsTo)
{
  const QStringList entries = S.Entries();
  for (const char* self : {".", "..", "/.", "/.."})
    EXPECT_FALSE(entries.contains(QLatin1String(self))) << entries.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(entries.contains(QStringLiteral("/docs"))) << entries.join(QLatin1Char(' ')).toStdString();
  // A server may show the link itself or what it points to; a file is never a folder.
  EXPECT_TRUE(entries.contains(QStringLiteral("to-readme"))) << entries.join(QLatin1Char(' ')).toStdString();
  // A leading slash marks a folder in the list. With it the server gave what the link points to,
  // without it the link itself; the form found here is also the one to open below.
  const bool docsLinkShown = entries.contains(QStringLiteral("to-docs"));
  EXPECT_TRUE(docsLinkShown || entries.contains(QStringLiteral("/to-docs")))
    << entries.join(QLatin1Char(' ')).toStdString();

  if (GetParam().ListsLinks) {
    const auto found = S.Form->lbList->findItems(QStringLiteral("to-readme"), Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(KindOf(found[0]) == TvoEntryKind::ekLink);
  }

  // Prepared before opening, since the download asks for a file name while Open is still running.
  S.Dialogs.SaveNames = {QString::fromStdString(S.LocalPath("readme-copy.txt"))};
  Open(QStringLiteral("to-readme"));
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(ReadWholeFile(S.LocalPath("readme-copy.txt")), "read me\n");
  EXPECT_EQ(S.Dialogs.Messages, QStringList({"Done"}));

  Open(docsLinkShown ? QStringLiteral("to-docs") : QStringLiteral("/to-docs"));
  EXPECT_TRUE(S.Dialogs.Errors.isEmpty()) << S.Dialogs.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(S.Entries(), QStringList({"inside.txt"}));
  // Holds for a path that ends in "to-docs" as well as for one resolved to "docs".
  EXPECT_TRUE(S.Form->lblRemotePath->text().endsWith(QStringLiteral("docs")))
    << S.Form->lblRemotePath->text().toStdString();
}

// The server's name becomes part of the test's name, where googletest takes only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, MainFormLinks,
                         testing::Values(TListingCase{TFtpServerKind::skPyFtpd, "PyFtpd", false},
                                         TListingCase{TFtpServerKind::skVsftpd, "Vsftpd", true},
                                         TListingCase{TFtpServerKind::skProFtpd, "ProFtpd", false},
                                         TListingCase{TFtpServerKind::skPureFtpd, "PureFtpd", false}),
                         [](const testing::TestParamInfo<TListingCase>& AInfo) { return AInfo.param.Name; });

} // namespace
} // namespace vo::test
