#pragma once

// The window beside a plain pyftpdlib server: the fixture of the window's tests that need
// nothing else.
#include "voMainFormTestUtils.h"

#include "ftp/voFtp.h"
#include "support/voRequireTool.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vo::test {

inline constexpr size_t kBigSize = 300000;

// A logged-out window beside a plain pyftpdlib server serving readme.txt, big.bin and
// docs/inside.txt.
class MainFormPlain : public testing::Test {
protected:
  void SetUp() override
  {
    bool missing = false;
    std::string error;
    if (!S.Start(TFtpServerKind::skPyFtpd, TFtpServerTls::stNone, missing, error)) {
      VO_REQUIRE_PEER(!missing, error);
      FAIL() << error;
    }
    std::filesystem::create_directory(S.RemotePath("docs"));
    WriteWholeFile(S.RemotePath("readme.txt"), "read me\n");
    WriteWholeFile(S.RemotePath("docs/inside.txt"), "inside\n");
    Big = RandomBytes(kBigSize, 7);
    WriteWholeFile(S.RemotePath("big.bin"), Big);
    S.FillLogin(false);
  }

  void Login()
  {
    const QStringList errors = S.ClickLogin();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString() << "\n" << S.FServer->Log();
    ASSERT_TRUE(S.Form->voFTP().Active());
  }

  // Downloads AEntry into ALocal (answering the save dialog and, when asked, AAction).
  void Download(const QString& AEntry, const std::string& ALocal, std::optional<TvoModalResult> AAction = std::nullopt)
  {
    S.Form->memLog->clear();
    S.Dialogs.SaveNames.push_back(QString::fromStdString(ALocal));
    if (AAction)
      S.Dialogs.FileActions.push_back(*AAction);
    ASSERT_TRUE(S.Select(AEntry));
    S.Form->btnDownload->click();
  }

  TMainFormSession S;
  std::string Big;
};

} // namespace vo::test
