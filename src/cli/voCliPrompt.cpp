#include "cli/voCliPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vo::cli {
namespace {

/// Echo off on a terminal for its life.
class TEchoOff {
public:
  explicit TEchoOff(int AFd) : FFd(AFd)
  {
    FSaved = tcgetattr(AFd, &FOld) == 0;
    if (!FSaved)
      return;
    termios quiet = FOld;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(AFd, TCSAFLUSH, &quiet);
  }
  ~TEchoOff()
  {
    if (FSaved)
      tcsetattr(FFd, TCSAFLUSH, &FOld);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

private:
  int FFd;
  termios FOld{};
  bool FSaved = false;
};

} // namespace

std::optional<std::string> PromptSecret(std::string_view APrompt)
{
  if (!isatty(STDIN_FILENO))
    return std::nullopt;
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  const int fd = tty >= 0 ? tty : STDIN_FILENO;
  std::string answer;
  {
    TEchoOff quiet(fd);
    if (write(fd, APrompt.data(), APrompt.size()) < 0) {
      // The question could not be shown; the answer is read all the same.
    }
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n' && c != '\r')
      answer += c;
  }
  if (tty >= 0)
    close(tty);
  return answer;
}

} // namespace vo::cli
