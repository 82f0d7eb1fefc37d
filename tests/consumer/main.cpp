/*
 * Exits 0 only when text and encoding, version strings and error class all check out in turn, else
 * 1.
 */
#include <voftp/platform/voException.h>
#include <voftp/platform/voStream.h>
#include <voftp/platform/voStringList.h>
#include <voftp/platform/voVersion.h>
#include <voftp/text/voTranslator.h>

#include <cstdio>
#include <cstring>

namespace {

// An error the library raises must reach the caller as its own class, also out of the
// shared library.
bool MissingFileRaisesOpenError()
{
  try {
    // The folder does not exist, so the open has to fail; no exception, or one of another class,
    // ends in false.
    vo::TFileStream file("/nonexistent-voftp-consumer/none", vo::TFileMode::fmOpenRead);
  } catch (const vo::EFOpenError&) {
    return true;
  } catch (...) {
  }
  return false;
}

} // namespace

int main()
{
  vo::TStringList lines;
  lines.SetText("one\r\ntwo");
  const vo::TBytes bytes = vo::TvoTranslator::GetBytes("\xC1\xD7", "koi8-r");
  if (lines.Count() != 2 || bytes.size() != 2)
    return 1;
  // Compares the linked library's own version and the headers' macro with the package's, so
  // headers and library from different builds end in 1.
  if (std::strcmp(vo::LibraryVersion(), PACKAGE_VERSION) != 0 || std::strcmp(VOFTP_VERSION, PACKAGE_VERSION) != 0) {
    std::printf("version mismatch: library %s, headers %s, package %s\n", vo::LibraryVersion(), VOFTP_VERSION,
                PACKAGE_VERSION);
    return 1;
  }
  if (!MissingFileRaisesOpenError()) {
    std::puts("a missing file did not raise EFOpenError");
    return 1;
  }
  std::puts("consumer ok");
  return 0;
}
