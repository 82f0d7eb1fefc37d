/*
 * Reads a CLI11 argument table into plain structures that the man page and the completion scripts
 * are made from. DescribeProgram takes the program's own options, then each subcommand with its
 * operands and options; DescribeOptions and DescribeValue serve both levels. Nothing is parsed
 * from a command line here, only the definitions are read.
 */
#include "cli/voCliOptionDocs.h"

#include <CLI/CLI.hpp>

namespace vo::cli {
namespace {

// A value's type as CLI11 names it: "TEXT", "INT", or the type with what its checks say,
// "TEXT:FILE", "TEXT:DIR", "TEXT:{basic,digest}", "INT:POSITIVE".
void DescribeValue(const CLI::Option& AOption, TCliOptionDoc& ADoc)
{
  // A flag expects no value (one such as --active=ADDR takes one only after "=").
  if (AOption.get_expected_max() == 0)
    return;
  // "INT:POSITIVE" gives the value "INT" and the check "POSITIVE", which matches no case below and
  // stays plain text. Without a colon the whole type is the value.
  const std::string type = AOption.get_type_name();
  const size_t colon = type.find(':');
  ADoc.Value = type.substr(0, colon);
  const std::string check = colon == std::string::npos ? std::string() : type.substr(colon + 1);
  ADoc.Kind = TCliValueKind::cvText;
  if (check == "FILE") {
    ADoc.Kind = TCliValueKind::cvFile;
    ADoc.Value = "FILE";
  } else if (check == "DIR") {
    ADoc.Kind = TCliValueKind::cvFolder;
    ADoc.Value = "DIR";
  } else if (check.starts_with('{') && check.ends_with('}')) {
    // "TEXT:{basic,digest}" gives the choices "basic" and "digest"; the shown value keeps the
    // braces.
    ADoc.Kind = TCliValueKind::cvChoice;
    ADoc.Choices = CLI::detail::split(check.substr(1, check.size() - 2), ',');
    ADoc.Value = check;
  }
}

std::vector<TCliOptionDoc> DescribeOptions(const CLI::App& AApp)
{
  std::vector<TCliOptionDoc> docs;
  for (const CLI::Option* option :
       AApp.get_options([](const CLI::Option* AOption) { return AOption->nonpositional(); })) {
    TCliOptionDoc doc;
    for (const std::string& name : option->get_snames())
      doc.Names.push_back("-" + name);
    for (const std::string& name : option->get_lnames())
      doc.Names.push_back("--" + name);
    DescribeValue(*option, doc);
    doc.Help = option->get_description();
    doc.Group = option->get_group();
    docs.push_back(std::move(doc));
  }
  return docs;
}

std::string DescribeOperands(const CLI::App& ACommand)
{
  std::string operands;
  // An operand is shown by its description, not its name, so a positional's description must read
  // well in a synopsis.
  for (const CLI::Option* option :
       ACommand.get_options([](const CLI::Option* AOption) { return AOption->get_positional(); }))
    operands += (operands.empty() ? "" : " ") + option->get_description();
  return operands;
}

} // namespace

TCliProgramDoc DescribeProgram(const CLI::App& AApp)
{
  TCliProgramDoc doc{AApp.get_name(), AApp.get_description(), AApp.get_footer(), DescribeOptions(AApp), {}};
  // The filter that accepts everything is needed: without a filter CLI11 returns only the
  // subcommands found on a parsed command line.
  for (const CLI::App* command : AApp.get_subcommands([](const CLI::App*) { return true; }))
    doc.Commands.push_back(
      {command->get_name(), command->get_description(), DescribeOperands(*command), DescribeOptions(*command)});
  return doc;
}

} // namespace vo::cli
