#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vo::cli {

/// Asks for a secret on the terminal without echoing it: the prompt goes to the
/// terminal, the answer is read from it up to the end of the line. Nothing (and no
/// question) when standard input is not a terminal.
std::optional<std::string> PromptSecret(std::string_view APrompt);

} // namespace vo::cli
