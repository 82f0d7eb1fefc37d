/*
 * Exits with 0 when a CRLF text splits into two lines and a KOI8-R conversion gives two bytes.
 */
#include <voftp/platform/voStringList.h>
#include <voftp/text/voTranslator.h>

#include <cstdio>

int main()
{
  vo::TStringList lines;
  lines.SetText("one\r\ntwo");
  const vo::TBytes bytes = vo::TvoTranslator::GetBytes("\xC1\xD7", "koi8-r");
  if (lines.Count() != 2 || bytes.size() != 2)
    return 1;
  std::puts("consumer ok");
  return 0;
}
