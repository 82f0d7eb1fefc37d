#include <voftp/platform/voStringList.h>
#include <voftp/platform/voVersion.h>
#include <voftp/text/voTranslator.h>

#include <cstdio>
#include <cstring>

int main()
{
  vo::TStringList lines;
  lines.SetText("one\r\ntwo");
  const vo::TBytes bytes = vo::TvoTranslator::GetBytes("\xC1\xD7", "koi8-r");
  if (lines.Count() != 2 || bytes.size() != 2)
    return 1;
  if (std::strcmp(vo::LibraryVersion(), PACKAGE_VERSION) != 0 || std::strcmp(VOFTP_VERSION, PACKAGE_VERSION) != 0) {
    std::printf("version mismatch: library %s, headers %s, package %s\n", vo::LibraryVersion(), VOFTP_VERSION,
                PACKAGE_VERSION);
    return 1;
  }
  std::puts("consumer ok");
  return 0;
}
