// voftp_docs man|bash|zsh: writes voftp's man page or a completion script to standard
// output, made from the same argument table that parses voftp's command line. The build
// runs it; it is not installed.
#include "cli/voCliArguments.h"
#include "cli/voCliCompletion.h"
#include "cli/voCliManPage.h"
#include "cli/voCliOptions.h"
#include "platform/voVersion.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
  const std::string_view kind = argc == 2 ? argv[1] : "";
  vo::cli::TCliOptions options;
  const vo::cli::TCliProgramDoc doc = vo::cli::DescribeProgram(*vo::cli::NewArgumentTable(options));
  std::string text;
  if (kind == "man")
    text = vo::cli::ManPage(doc, VOFTP_VERSION);
  else if (kind == "bash")
    text = vo::cli::BashCompletion(doc);
  else if (kind == "zsh")
    text = vo::cli::ZshCompletion(doc);
  else {
    std::fputs("usage: voftp_docs man|bash|zsh\n", stderr);
    return 2;
  }
  return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
