#include "cli/voCliArguments.h"
#include "cli/voCliCompletion.h"
#include "cli/voCliManPage.h"
#include "cli/voCliOptions.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace vo::cli {
namespace {

namespace fs = std::filesystem;

TCliProgramDoc ProgramDoc()
{
  TCliOptions options;
  return DescribeProgram(*NewArgumentTable(options));
}

// Runs ACommand with sh; answers what it wrote to standard output and standard error.
std::string Output(const std::string& ACommand)
{
  FILE* pipe = popen((ACommand + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return "popen failed";
  std::string text;
  std::array<char, 4096> buffer;
  while (const size_t count = fread(buffer.data(), 1, buffer.size(), pipe))
    text.append(buffer.data(), count);
  pclose(pipe);
  return text;
}

class CliDocs : public testing::Test {
protected:
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "voftp-docs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
  }
  void TearDown() override { fs::remove_all(FFolder); }

  fs::path Write(const std::string& AName, const std::string& AText) const
  {
    std::ofstream(FFolder / AName) << AText;
    return FFolder / AName;
  }

  // What bash completes for the words of AWords, the last of which is being typed, run in
  // the temporary folder.
  std::set<std::string> Complete(const std::vector<std::string>& AWords) const
  {
    const fs::path script = Write("voftp.bash", BashCompletion(ProgramDoc()));
    std::string words;
    for (const std::string& word : AWords)
      words += " '" + word + "'";
    const std::string output = Output(
      "cd '" + FFolder.string() + "' && bash --norc --noprofile -c 'source " + script.string() + "; COMP_WORDS=(" +
      words + "); COMP_CWORD=" + std::to_string(AWords.size() - 1) + "; _voftp; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
    std::set<std::string> replies;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty())
        replies.insert(line);
    return replies;
  }

  fs::path FFolder;
};

TEST_F(CliDocs, ManPageRendersCleanlyAndNamesEveryOptionOfEveryCommand)
{
  const TCliProgramDoc doc = ProgramDoc();
  const fs::path page = Write("voftp.1", ManPage(doc, "9.8.7"));
  // All of groff's warnings (-ww) on, the text discarded (-z); then the text alone, in long
  // lines without hyphens or highlighting, so that each name is found whole.
  EXPECT_EQ(Output("groff -man -Tutf8 -ww -z " + page.string()), "");
  const std::string text = Output("groff -man -Tutf8 -rLL=250n -rHY=0 -P-cbu " + page.string());
  EXPECT_NE(text.find("voftp 9.8.7"), std::string::npos) << text;
  EXPECT_NE(text.find("EXIT STATUS"), std::string::npos);
  EXPECT_NE(text.find("130  interrupted"), std::string::npos);
  std::vector<TCliOptionDoc> options = doc.Options;
  for (const TCliCommandDoc& command : doc.Commands) {
    EXPECT_NE(text.find(command.Name + " " + command.Operands), std::string::npos) << command.Name;
    options.insert(options.end(), command.Options.begin(), command.Options.end());
  }
  ASSERT_GT(options.size(), 30u);
  for (const TCliOptionDoc& option : options)
    EXPECT_NE(text.find(option.Names.back()), std::string::npos) << option.Names.back();
}

TEST_F(CliDocs, BashCompletesCommandsOptionsAndTheValuesAnOptionTakes)
{
  fs::create_directory(FFolder / "certs");
  Write("ca.pem", "");
  struct TCase {
    std::vector<std::string> Words;
    std::set<std::string> Expected;
  };
  const TCase cases[] = {
    {{"voftp", "m"}, {"mkdir", "mirror", "mv"}},
    {{"voftp", "--tls"}, {"--tls", "--tls-try", "--tls-min", "--tls-max"}},
    {{"voftp", "--tls-min", ""}, {"1.0", "1.1", "1.2", "1.3"}},
    {{"voftp", "--proxy-auth", "n"}, {"negotiate", "ntlm"}},
    // A command's own options, after the global ones typed before it.
    {{"voftp", "-v", "ls", "--l"}, {"--long", "--limit-rate"}},
    {{"voftp", "get", "--re"}, {"--remote-name"}},
    {{"voftp", "mirror", "-P", ""}, {}},
    {{"voftp", "--capath", ""}, {"certs"}},
    {{"voftp", "--cacert", "c"}, {"ca.pem", "certs"}},
    {{"voftp", "get", "ftp://host/x", "c"}, {"ca.pem", "certs"}},
  };
  for (const TCase& c : cases) {
    std::string line;
    for (const std::string& word : c.Words)
      line += word + " ";
    EXPECT_EQ(Complete(c.Words), c.Expected) << line;
  }
}

TEST_F(CliDocs, ZshCompletionIsAValidScript)
{
  if (std::system("command -v zsh >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "zsh is not installed";
  const fs::path script = Write("_voftp", ZshCompletion(ProgramDoc()));
  EXPECT_EQ(Output("zsh -n " + script.string()), "");
}

} // namespace
} // namespace vo::cli
