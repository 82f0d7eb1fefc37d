/*
 * Turns a program's description into roff source, section by section. ManPage fixes the order of
 * the sections; the section helpers return text that starts with its own .SH line and ends with a
 * line break, so the parts can be appended as they are. Text from the description passes through
 * Escape once, directly or through Lines, and the roff requests are put around it afterwards,
 * since escaping them would print them.
 */
#include "cli/voCliManPage.h"

#include "platform/voTextCase.h"

#include <algorithm>
#include <string_view>

namespace vo::cli {
namespace {

// Roff takes a backslash as an escape, a dash in an option as a hyphen, and a line that
// starts with a dot or an apostrophe as a request.
std::string Escape(std::string_view AText)
{
  std::string text;
  for (const char c : AText) {
    if (c == '\\')
      text += "\\e";
    else if (c == '-')
      text += "\\-";
    else
      text += c;
  }
  return text;
}

std::string Lines(std::string_view AText)
{
  std::string text;
  size_t start = 0;
  // "<=" lets an empty text give one empty line, and "a\n" gives "a" and an empty line. On the
  // last line find returns npos, end becomes the size, and start passes it, which ends the loop.
  while (start <= AText.size()) {
    const size_t end = std::min(AText.find('\n', start), AText.size());
    const std::string_view line = AText.substr(start, end - start);
    // "\&" prints nothing but keeps the dot or apostrophe from being first. It is added outside
    // Escape, which would turn its backslash into "\e".
    text += (line.starts_with('.') || line.starts_with('\'') ? "\\&" : "") + Escape(line) + "\n";
    start = end + 1;
  }
  return text;
}

std::string_view Trimmed(std::string_view AText)
{
  while (AText.ends_with('\n'))
    AText.remove_suffix(1);
  return AText;
}

std::string OptionItem(const TCliOptionDoc& AOption)
{
  std::string names;
  for (const std::string& name : AOption.Names)
    names += (names.empty() ? "\\fB" : ", \\fB") + Escape(name) + "\\fR";
  if (!AOption.Value.empty())
    names += " \\fI" + Escape(AOption.Value) + "\\fR";
  return ".TP\n" + names + "\n" + Lines(AOption.Help);
}

std::string OptionsSection(const std::vector<TCliOptionDoc>& AOptions)
{
  std::string text = ".SH OPTIONS\n";
  // Groups keep the order in which they first appear among the options.
  std::vector<std::string> groups;
  for (const TCliOptionDoc& option : AOptions)
    if (std::find(groups.begin(), groups.end(), option.Group) == groups.end())
      groups.push_back(option.Group);
  for (const std::string& group : groups) {
    text += ".SS " + Escape(group) + "\n";
    for (const TCliOptionDoc& option : AOptions)
      if (option.Group == group)
        text += OptionItem(option);
  }
  return text;
}

std::string CommandsSection(const std::vector<TCliCommandDoc>& ACommands)
{
  std::string text = ".SH COMMANDS\n";
  for (const TCliCommandDoc& command : ACommands) {
    text +=
      ".TP\n\\fB" + Escape(command.Name) + "\\fR \\fI" + Escape(command.Operands) + "\\fR\n" + Lines(command.Help);
    // Each command's own options, indented below it; the help flag every command has is
    // left to the main list.
    bool indented = false;
    for (const TCliOptionDoc& option : command.Options) {
      // Only options in the group "Options", CLI11's default, are listed here; one moved to
      // another group is passed over.
      if (option.Group != "Options" || option.Names == std::vector<std::string>{"-h", "--help"})
        continue;
      // .RS waits for the first option shown, so a command without any leaves no empty indented
      // block.
      if (!indented)
        text += ".RS\n";
      indented = true;
      text += OptionItem(option);
    }
    if (indented)
      text += ".RE\n";
  }
  return text;
}

// The footer's first paragraph says how URLs are written, the rest are the exit codes.
std::string FooterSections(const std::string& AFooter)
{
  const size_t split = AFooter.find("\n\n");
  const std::string urls = AFooter.substr(0, split);
  std::string text = ".SH URLS\n" + Lines(urls);
  // .nf keeps the line breaks of the code table, which roff would otherwise fill into a paragraph;
  // .fi ends that.
  if (split != std::string::npos)
    text += ".SH \"EXIT STATUS\"\n.nf\n" + Lines(Trimmed(AFooter.substr(split + 2))) + ".fi\n";
  return text;
}

} // namespace

std::string ManPage(const TCliProgramDoc& ADoc, const std::string& AVersion)
{
  const std::string name = Escape(ADoc.Name);
  std::string summary = ADoc.Help;
  // "voftp: copies files. More" becomes "copies files. More" for the description, and NAME below
  // takes only "copies files".
  if (const size_t colon = summary.find(": "); colon != std::string::npos)
    summary = summary.substr(colon + 2);
  std::string page =
    ".TH " + Escape(UpperCase(ADoc.Name)) + " 1 \"\" \"" + name + " " + Escape(AVersion) + "\" \"User Commands\"\n";
  page += ".SH NAME\n" + name + " \\- " + Escape(summary.substr(0, summary.find(". "))) + "\n";
  page += ".SH SYNOPSIS\n\\fB" + name + "\\fR [\\fIOPTIONS\\fR] \\fICOMMAND\\fR \\fIOPERANDS\\fR...\n";
  page += ".SH DESCRIPTION\n" + Lines(summary);
  page += CommandsSection(ADoc.Commands);
  page += OptionsSection(ADoc.Options);
  page += FooterSections(ADoc.Footer);
  return page;
}

} // namespace vo::cli
