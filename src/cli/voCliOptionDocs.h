#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vo::cli {

/// What a value of an option is, for completion: any text, a file, a folder or one of Choices.
enum class TCliValueKind { cvNone, cvText, cvFile, cvFolder, cvChoice };

/// One option as --help shows it.
struct TCliOptionDoc {
  /// Short names first ("-u", "--user"), as typed.
  std::vector<std::string> Names;
  TCliValueKind Kind = TCliValueKind::cvNone;
  /// What --help calls its value ("TEXT", "INT", "LO-HI", "FILE"); empty for a flag.
  std::string Value;
  std::vector<std::string> Choices;
  std::string Help;
  std::string Group;
};

/// One command: its operands and the options of its own.
struct TCliCommandDoc {
  std::string Name;
  std::string Help;
  std::string Operands;
  std::vector<TCliOptionDoc> Options;
};

/// The whole command line, read from its argument table (see NewArgumentTable).
struct TCliProgramDoc {
  std::string Name;
  std::string Help;
  /// The footer of --help: paragraphs separated by empty lines.
  std::string Footer;
  std::vector<TCliOptionDoc> Options;
  std::vector<TCliCommandDoc> Commands;
};

TCliProgramDoc DescribeProgram(const CLI::App& AApp);

} // namespace vo::cli
