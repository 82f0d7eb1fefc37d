#include "cli/voCliProgram.h"

int main(int argc, char** argv)
{
  return vo::cli::RunProgram(argc, argv);
}
