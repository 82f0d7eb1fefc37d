/*
 * Builds shell completion scripts as strings from the program's option documentation; nothing is
 * written or run here. Both builders walk the program's options and then each command with its own
 * options. Small helpers turn an option into a bash case branch or a zsh _arguments specification.
 * Names and choices are inserted as they stand, so they must hold no quotes or blanks, while zsh
 * help texts go through ZshQuoted.
 */
#include "cli/voCliCompletion.h"

#include <string_view>

namespace vo::cli {
namespace {

std::string Joined(const std::vector<std::string>& AWords, std::string_view ASeparator = " ")
{
  // The separator goes in only once there is text: "-o" and "--output" joined with "|" give
  // "-o|--output", a pattern for a case branch.
  std::string text;
  for (const std::string& word : AWords)
    text += (text.empty() ? "" : std::string(ASeparator)) + word;
  return text;
}

std::string OptionNames(const std::vector<TCliOptionDoc>& AOptions)
{
  std::vector<std::string> names;
  for (const TCliOptionDoc& option : AOptions)
    names.insert(names.end(), option.Names.begin(), option.Names.end());
  return Joined(names);
}

// The bash case branch that completes the value after an option of AOptions.
std::string BashValueCases(const std::vector<TCliOptionDoc>& AOptions)
{
  std::string text;
  for (const TCliOptionDoc& option : AOptions) {
    // An option without a value gets no branch, so the word after it is completed like any other.
    if (option.Kind == TCliValueKind::cvNone)
      continue;
    const std::string names = Joined(option.Names, "|");
    // Free text has nothing to offer, but is no operand or option either.
    std::string reply = "()";
    if (option.Kind == TCliValueKind::cvChoice)
      reply = "($(compgen -W '" + Joined(option.Choices) + "' -- \"$cur\"))";
    else if (option.Kind == TCliValueKind::cvFile)
      reply = "($(compgen -f -- \"$cur\"))";
    else if (option.Kind == TCliValueKind::cvFolder)
      reply = "($(compgen -d -- \"$cur\"))";
    // The return ends the completion function at once; otherwise the general completion at its end
    // would overwrite COMPREPLY.
    text.append("    ").append(names).append(") COMPREPLY=").append(reply).append("; return ;;\n");
  }
  return text;
}

// Text for inside a single-quoted zsh word, with the characters of ASpecial escaped
// (_arguments reads "[]" in an option's description and ":" in a value's message).
std::string ZshQuoted(std::string_view AText, std::string_view ASpecial = "")
{
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: don't becomes don'\''t. With "[]" as ASpecial, "[x]" becomes
  // "\[x\]".
  std::string text;
  for (const char c : AText) {
    if (c == '\'')
      text += "'\\''";
    else if (ASpecial.find(c) != std::string_view::npos)
      text += std::string("\\") + c;
    else
      text += c;
  }
  return text;
}

// These two append piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
// "literal" + a string made on the spot.
std::string ZshValue(const TCliOptionDoc& AOption)
{
  // A choice named "when" with "auto" and "never" gives ":when:(auto never)". For free text the
  // action is a single space, which tells zsh that a value is needed but nothing can be offered.
  // An option without a value adds nothing.
  std::string value = ":";
  switch (AOption.Kind) {
  case TCliValueKind::cvChoice:
    return value.append(ZshQuoted(AOption.Value, ":")).append(":(").append(Joined(AOption.Choices)).append(")");
  case TCliValueKind::cvFile:
    return ":file:_files";
  case TCliValueKind::cvFolder:
    return ":folder:_files -/";
  case TCliValueKind::cvText:
    return value.append(ZshQuoted(AOption.Value, ":")).append(": ");
  default:
    return "";
  }
}

std::string ZshOptionLines(const std::vector<TCliOptionDoc>& AOptions, std::string_view AIndent)
{
  // Each line ends in a backslash, so the caller must put a further argument after the result.
  std::string text;
  for (const TCliOptionDoc& option : AOptions) {
    std::string described = "[";
    described.append(ZshQuoted(option.Help, "[]")).append("]").append(ZshValue(option));
    if (option.Names.size() == 1) {
      text += std::string(AIndent) + "'" + option.Names[0] + described + "' \\\n";
      continue;
    }
    // Gives '(-o --output)'{-o,--output}'[help]'. The braces stay outside the quotes so that zsh
    // expands them into one specification per name, and the list in parentheses stops offering one
    // name when the other is present. A single name is handled above because braces around one
    // word do not expand.
    text += std::string(AIndent) + "'(" + Joined(option.Names) + ")'{";
    for (size_t i = 0; i < option.Names.size(); ++i)
      text += (i ? "," : "") + option.Names[i];
    text += "}'" + described + "' \\\n";
  }
  return text;
}

} // namespace

std::string BashCompletion(const TCliProgramDoc& ADoc)
{
  std::vector<std::string> commands;
  for (const TCliCommandDoc& command : ADoc.Commands)
    commands.push_back(command.Name);
  const std::string function = "_" + ADoc.Name;
  std::string text = "# bash completion for " + ADoc.Name + ", made from its option table -*- shell-script -*-\n";
  text += function + "()\n{\n";
  text += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i\n";
  // The generated loop stops before the word under the cursor, so a command name still being typed
  // does not count as chosen.
  text += "  for ((i = 1; i < COMP_CWORD; i++)); do\n    case ${COMP_WORDS[i]} in\n";
  text += "    " + Joined(commands, "|") + ") command=${COMP_WORDS[i]}; break ;;\n";
  text += "    esac\n  done\n";
  text += "  local options='" + OptionNames(ADoc.Options) + "'\n";
  text += "  case $prev in\n" + BashValueCases(ADoc.Options);
  text += "  esac\n  case $command in\n";
  for (const TCliCommandDoc& command : ADoc.Commands) {
    // The leading blank separates these names from the program's options already in the variable.
    text += "  " + command.Name + ")\n    options+=' " + OptionNames(command.Options) + "'\n";
    text += "    case $prev in\n" + BashValueCases(command.Options) + "    esac ;;\n";
  }
  text += "  esac\n";
  // Value branches have returned by now. What remains is tried in order: an option if the word
  // starts with "-", a command while none is chosen, else a local file.
  text += "  if [[ $cur == -* ]]; then\n    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
  text += "  elif [[ -z $command ]]; then\n    COMPREPLY=($(compgen -W '" + Joined(commands) + "' -- \"$cur\"))\n";
  text += "  else\n    COMPREPLY=($(compgen -f -- \"$cur\"))\n  fi\n}\n";
  text += "complete -F " + function + " " + ADoc.Name + "\n";
  return text;
}

std::string ZshCompletion(const TCliProgramDoc& ADoc)
{
  std::string text = "#compdef " + ADoc.Name + "\n# zsh completion for " + ADoc.Name + ", made from its option table\n";
  text += "local curcontext=$curcontext state line\nlocal -a commands\ncommands=(\n";
  for (const TCliCommandDoc& command : ADoc.Commands)
    text += "  '" + command.Name + ":" + ZshQuoted(command.Help) + "'\n";
  text += ")\n_arguments -C \\\n" + ZshOptionLines(ADoc.Options, "  ");
  // The double colon in '*::operand' narrows the words array to the operands, so words[1] in the
  // generated case is the command name.
  text += "  '1:command:->command' \\\n  '*::operand:->operand'\ncase $state in\n";
  text += "command) _describe -t commands command commands ;;\n";
  text += "operand)\n  case $words[1] in\n";
  for (const TCliCommandDoc& command : ADoc.Commands)
    text += "  " + command.Name + ")\n    _arguments \\\n" + ZshOptionLines(command.Options, "      ") +
            "      '*:" + ZshQuoted(command.Operands, ":") + ":_files' ;;\n";
  text += "  esac ;;\nesac\n";
  return text;
}

} // namespace vo::cli
