#include "text/voTranslator.h"

#include "platform/voStream.h"
#include "platform/voTextCase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace vo {

namespace {

using TByteMap = std::array<uint8_t, 256>;

struct TTable {
  std::string Name;
  TByteMap Decode;      // charset byte → byte of the table's code page
  TByteMap Encode;      // byte of the table's code page → charset byte
  std::string CodePage; // as NormalizedCodePage writes it
};

TByteMap Identity()
{
  TByteMap map{};
  for (int i = 0; i < 256; ++i)
    map[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return map;
}

// Applies entries written "A>C" (one byte) or "A-B>C" (A..B to C, C+1, ...), hexadecimal.
void ApplyEntries(TByteMap& AMap, std::string_view AEntries)
{
  std::istringstream in{std::string(AEntries)};
  std::string entry;
  while (in >> entry) {
    const size_t arrow = entry.find('>');
    const size_t dash = entry.find('-');
    const unsigned first = std::stoul(entry.substr(0, dash < arrow ? dash : arrow), nullptr, 16);
    const unsigned last = dash < arrow ? std::stoul(entry.substr(dash + 1, arrow - dash - 1), nullptr, 16) : first;
    unsigned target = std::stoul(entry.substr(arrow + 1), nullptr, 16);
    for (unsigned b = first; b <= last; ++b)
      AMap[b] = static_cast<uint8_t>(target++);
  }
}

TTable MakeTable(std::string AName, std::string_view ADecode, std::string_view AEncode, std::string ACodePage)
{
  TTable table{std::move(AName), Identity(), Identity(), std::move(ACodePage)};
  ApplyEntries(table.Decode, ADecode);
  ApplyEntries(table.Encode, AEncode);
  return table;
}

constexpr std::string_view kKoi8rDecode =
  "A3>B8 B3>A8 B8>A3 C0>FE C1-C2>E0 C3>F6 C4-C5>E4 C6>F4 C7>E3 C8>F5 C9-D0>E8 D1>FF D2-D5>F0 "
  "D6>E6 D7>E2 D8>FC D9>FB DA>E7 DB>F8 DC>FD DD>F9 DE>F7 DF>FA E0>DE E1-E2>C0 E3>D6 E4-E5>C4 "
  "E6>D4 E7>C3 E8>D5 E9-F0>C8 F1>DF F2-F5>D0 F6>C6 F7>C2 F8>DC F9>DB FA>C7 FB>D8 FC>DD FD>D9 "
  "FE>D7 FF>DA";
constexpr std::string_view kKoi8rEncode =
  "A3>B8 A8>B3 B8>A3 C0-C1>E1 C2>F7 C3>E7 C4-C5>E4 C6>F6 C7>FA C8-CF>E9 D0-D3>F2 D4>E6 D5>E8 "
  "D6>E3 D7>FE D8>FB D9>FD DA>FF DB>F9 DC>F8 DD>FC DE>E0 DF>F1 E0-E1>C1 E2>D7 E3>C7 E4-E5>C4 "
  "E6>D6 E7>DA E8-EF>C9 F0-F3>D2 F4>C6 F5>C8 F6>C3 F7>DE F8>DB F9>DD FA>DF FB>D9 FC>D8 FD>DC "
  "FE>C0 FF>D1";

std::vector<TTable> BuildTables()
{
  std::vector<TTable> tables;
  tables.push_back(MakeTable("ISO-8859-1", "", "", "CP1252"));
  tables.push_back(MakeTable("ISO-8859-2", "A6>8C A9>8A AC>8F AE>8E B6>9C B7>A1 B9>9A BC>9F BE>9E",
                             "8A>A9 8C>A6 8E>AE 8F>AC 9A>B9 9C>B6 9E>BE 9F>BC A1>B7", "CP1250"));
  tables.push_back(MakeTable("Windows-1250", "", "", "CP1250"));
  tables.push_back(
    MakeTable("ibm866", "80-AF>C0 E0-EF>F0 F0>A8 F1>A3", "A3>F1 A8>F0 B3>F0 C0-EF>80 F0-FF>E0", "CP1251"));
  tables.push_back(MakeTable("ISO-8859-5", "90-EF>A0", "A0-FF>90", "CP1251"));
  tables.push_back(MakeTable("koi8-r", kKoi8rDecode, kKoi8rEncode, "CP1251"));
  TTable koi8u = MakeTable("koi8-u", kKoi8rDecode, kKoi8rEncode, "CP1251");
  ApplyEntries(koi8u.Decode, "A4>BA A6>B3 A7>BF AD>B4 B4>AA B6>B2 B7>AF BD>A5 B8>B8");
  ApplyEntries(koi8u.Encode, "A5>BD AA>B4 AF>B7 B2>B6 B3>A6 B4>AD BA>A4 BF>A7 A3>A3");
  tables.push_back(std::move(koi8u));
  tables.push_back(
    MakeTable("KOI8-WIN",
              "9A>DA A1>E7 C0>D7 C1>DE C2>C0 C3>C6 C6>D2 C7>D6 C8>D3 C9>D5 CA-D0>C8 D2>CF D3>DF D4-D5>D0 "
              "D6>D4 D7>C1 D8>DD D9>D8 DA>C3 DB>DC DC>D9 DD>DB DE>C2 DF>C7 E0>F7 E1>FE E2>E0 E3>E6 E6>F2 "
              "E7>F6 E8>F3 E9>F5 EA-F0>E8 F1>FA F2>EF F3>FF F4-F5>F0 F6>F4 F7>E1 F8>FD F9>F8 FA>E3 FB>FC "
              "FC>F9 FD>FB FE>E2",
              "C0>C2 C1>D7 C2>DE C3>DA C6>C3 C7>DF C8-CE>CA CF>D2 D0-D1>D4 D2>C6 D3>C8 D4>D6 D5>C9 D6>C7 "
              "D7>C0 D8>D9 D9>DC DA>9A DB>DD DC>DB DD>D8 DE>C1 DF>D3 E0>E2 E1>F7 E2>FE E3>FA E6>E3 E7>A1 "
              "E8-EE>EA EF>F2 F0-F1>F4 F2>E6 F3>E8 F4>F6 F5>E9 F6>E7 F7>E0 F8>F9 F9>FC FA>F1 FB>FD FC>FB "
              "FD>F8 FE>E1 FF>F3",
              "CP1251"));
  tables.push_back(
    MakeTable("WIN-KOI8",
              "95>FF C0-C1>E1 C2>F7 C3>E7 C4-C5>E4 C6>F6 C7>FA C9-CF>EA D0-D3>F2 D4>E6 D5>E8 D6>E3 D7>FE "
              "D8>FB D9>FD DB>F9 DC>F8 DD>FC DE>E0 DF>F1 E0-E1>C1 E2>D7 E3>C7 E4-E5>C4 E6>D6 E7>FF E9-EF>CA "
              "F0-F3>D2 F4>C6 F5>C8 F6>C3 F7>DE F8>DB F9>DD FA>DF FB>D9 FC>D8 FD>DC FE>C0 FF>D1",
              "C0>FE C1-C2>E0 C3>F6 C4-C5>E4 C6>F4 C7>E3 C8>F5 CA-D0>E9 D1>FF D2-D5>F0 D6>E6 D7>E2 D8>FC "
              "D9>FB DB>F8 DC>FD DD>F9 DE>F7 DF>FA E0>DE E1-E2>C0 E3>D6 E4-E5>C4 E6>D4 E7>C3 E8>D5 EA-F0>C9 "
              "F1>DF F2-F5>D0 F6>C6 F7>C2 F8>DC F9>DB FA>C7 FB>D8 FC>DD FD>D9 FE>D7 FF>E7",
              "CP1251"));
  tables.push_back(MakeTable("Windows-1251", "", "", "CP1251"));
  tables.push_back(MakeTable("x-mac-cyrillic", "80-9F>C0 DD>A8 DE>B8 DF>FF", "A8>DD B8>DE C0-DF>80 FF>DF", "CP1251"));
  tables.push_back(MakeTable("Latin1", "", "", "CP1252"));
  return tables;
}

const TTable* FindTable(std::string_view ACharSet)
{
  static const std::vector<TTable> tables = BuildTables();
  // No table has an empty name; the default character set is looked up on every read.
  if (ACharSet.empty())
    return nullptr;
  for (const auto& table : tables)
    if (SameText(table.Name, ACharSet))
      return &table;
  return nullptr;
}

bool IsUtf8Name(std::string_view ACharSet)
{
  return SameText(ACharSet, "utf-8");
}

// "windows-1252", "CP1252" and "cp-1252" are one code page.
std::string NormalizedCodePage(std::string_view AName)
{
  std::string result;
  for (char c : AName)
    if (c != '-' && c != '_')
      result += UpperChar(c);
  if (result.rfind("WINDOWS", 0) == 0)
    result = "CP" + result.substr(7);
  return result;
}

std::string LocaleCodePage()
{
  std::string name = "UTF-8";
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const char* codeset = nl_langinfo_l(CODESET, locale);
    // The bare C locale reports ASCII; text on such a system is still UTF-8 in practice.
    if (codeset && *codeset && std::strcmp(codeset, "ANSI_X3.4-1968") != 0)
      name = codeset;
    freelocale(locale);
  }
  return name;
}

// The local code page with its normalized name kept beside it: text is decoded for every
// read of a reply, and comparing names there would cost more than most decodings.
struct TLocalCodePage {
  std::mutex Lock;
  std::string Name;
  std::string Normalized;
  std::atomic<bool> IsUtf8;

  TLocalCodePage() { Set(LocaleCodePage()); }
  /// Called with Lock held (or before the state is shared).
  void Set(std::string AName)
  {
    Name = std::move(AName);
    Normalized = NormalizedCodePage(Name);
    IsUtf8 = Normalized == "UTF8";
  }
};

TLocalCodePage& LocalCodePageState()
{
  static TLocalCodePage state;
  return state;
}

bool LocalIsUtf8()
{
  return LocalCodePageState().IsUtf8;
}

/// The local code page is ACodePage (written as NormalizedCodePage writes it).
bool LocalCodePageIs(std::string_view ANormalized)
{
  auto& state = LocalCodePageState();
  std::lock_guard lock(state.Lock);
  return state.Normalized == ANormalized;
}

// iconv's own failure value.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr)

// The converters this thread has opened, kept open: text is decoded for every read of a
// reply, and opening a converter costs more than most conversions.
class TConverterCache {
public:
  TConverterCache() = default;
  TConverterCache(const TConverterCache&) = delete;
  TConverterCache& operator=(const TConverterCache&) = delete;
  ~TConverterCache() { CloseAll(); }

  /// The converter from AFrom to ATo in its initial state, or kNoConverter when iconv
  /// knows no such conversion.
  iconv_t Get(const std::string& AFrom, const std::string& ATo)
  {
    // Names may come from outside: a few dozen pairs at most are kept.
    if (FConverters.size() >= kMaxConverters && !FConverters.contains({AFrom, ATo}))
      CloseAll();
    auto [it, added] = FConverters.try_emplace({AFrom, ATo}, kNoConverter);
    if (added)
      it->second = iconv_open(ATo.c_str(), AFrom.c_str());
    else if (it->second != kNoConverter)
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

private:
  static constexpr size_t kMaxConverters = 32;

  void CloseAll() noexcept
  {
    for (auto& [names, cd] : FConverters)
      if (cd != kNoConverter)
        iconv_close(cd);
    FConverters.clear();
  }

  std::map<std::pair<std::string, std::string>, iconv_t> FConverters;
};

// One iconv pass; on a byte sequence the target cannot take, AOnError appends a substitute
// and returns how many input bytes to skip (0 ends the conversion).
template <typename TOnError>
std::string Iconv(const std::string& AFrom, const std::string& ATo, std::string_view AInput, TOnError AOnError)
{
  thread_local TConverterCache converters;
  iconv_t cd = converters.Get(AFrom, ATo);
  if (cd == kNoConverter)
    return std::string(AInput); // unknown code page: no conversion
  std::string output;
  std::array<char, 4096> buffer; // filled by iconv before it is read
  char* in = const_cast<char*>(AInput.data());
  size_t inLeft = AInput.size();
  while (inLeft > 0) {
    char* out = buffer.data();
    size_t outLeft = buffer.size();
    const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    output.append(buffer.data(), buffer.size() - outLeft);
    if (rc != static_cast<size_t>(-1) || errno == E2BIG)
      continue;
    const size_t skip = std::min(AOnError(output), inLeft);
    if (skip == 0)
      break;
    in += skip;
    inLeft -= skip;
  }
  return output;
}

std::string Utf16Bytes(std::u16string_view AText)
{
  std::string bytes;
  bytes.reserve(AText.size() * 2);
  for (char16_t unit : AText) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// UTF-16 to UTF-8 as iconv converts it, a unit that is half of no pair becoming '?': the
// local code page is UTF-8 nearly always, and text read from a server passes here.
std::string Utf16ToUtf8(std::u16string_view AText)
{
  std::string out;
  out.reserve(AText.size());
  auto put = [&](uint32_t AByte) { out += static_cast<char>(AByte); };
  for (size_t i = 0; i < AText.size(); ++i) {
    const uint32_t c = AText[i];
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else if (c < 0xDC00 && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF) {
      const uint32_t point = 0x10000 + ((c - 0xD800) << 10) + (AText[++i] - 0xDC00);
      put(0xF0 | (point >> 18));
      put(0x80 | ((point >> 12) & 0x3F));
      put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    } else {
      put('?');
    }
  }
  return out;
}

std::string ResolveCodePage(std::string_view ACodePage)
{
  return ACodePage.empty() ? TvoTranslator::LocalCodePage() : std::string(ACodePage);
}

// The bytes below 0x80 at the start of ABytes, taken eight at a time: replies and names
// are mostly ASCII, and are checked on every read.
size_t AsciiPrefixLength(const uint8_t* ABytes, size_t ACount) noexcept
{
  size_t i = 0;
  for (uint64_t word; i + sizeof word <= ACount; i += sizeof word) {
    std::memcpy(&word, ABytes + i, sizeof word);
    if (word & 0x8080808080808080U)
      break;
  }
  while (i < ACount && ABytes[i] < 0x80)
    ++i;
  return i;
}

// The length of the multi-byte UTF-8 sequence that starts at AText[0] (a byte of 0x80 or
// more) within ALeft bytes, or 0 when it is not one: shortest forms, at most U+10FFFF, and
// surrogates (ED A0..ED BF) only with AAllowSurrogates.
size_t Utf8SequenceLength(const uint8_t* AText, size_t ALeft, bool AAllowSurrogates)
{
  const uint8_t b = AText[0];
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF)
    length = 2;
  else if (b == 0xE0) {
    length = 3;
    low = 0xA0;
  } else if (b == 0xED && !AAllowSurrogates) {
    length = 3;
    high = 0x9F;
  } else if (b >= 0xE1 && b <= 0xEF)
    length = 3;
  else if (b == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3)
    length = 4;
  else if (b == 0xF4) {
    length = 4;
    high = 0x8F;
  } else
    return 0;
  if (length > ALeft || AText[1] < low || AText[1] > high)
    return 0;
  for (size_t k = 2; k < length; ++k)
    if ((AText[k] & 0xC0) != 0x80)
      return 0;
  return length;
}

// Whether AText[0..ACount) is UTF-8 by the rules of Utf8SequenceLength.
bool IsUtf8Run(const uint8_t* AText, size_t ACount, bool AAllowSurrogates)
{
  size_t i = 0;
  while (i < ACount) {
    if (AText[i] < 0x80) {
      i += AsciiPrefixLength(AText + i, ACount - i);
      continue;
    }
    const size_t length = Utf8SequenceLength(AText + i, ACount - i, AAllowSurrogates);
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}

// Strict UTF-8: shortest forms, no surrogates, at most U+10FFFF.
bool IsWellFormedUtf8(std::string_view AText)
{
  return IsUtf8Run(reinterpret_cast<const uint8_t*>(AText.data()), AText.size(), false);
}

std::string MapBytes(const TByteMap& AMap, std::string_view AText)
{
  std::string result(AText);
  for (char& c : result)
    c = static_cast<char>(AMap[static_cast<unsigned char>(c)]);
  return result;
}

bool IsAscii(std::string_view AText)
{
  return AsciiPrefixLength(reinterpret_cast<const uint8_t*>(AText.data()), AText.size()) == AText.size();
}

// Local text → the table's charset bytes.
std::string TableEncode(const TTable& ATable, std::string_view AText)
{
  if (LocalCodePageIs(ATable.CodePage))
    return MapBytes(ATable.Encode, AText);
  const std::string inPage = TvoTranslator::WideToLocal(TvoTranslator::LocalToWide(AText), ATable.CodePage);
  return MapBytes(ATable.Encode, inPage);
}

// The table's charset bytes → local text.
std::string TableDecode(const TTable& ATable, std::string_view ABytes)
{
  std::string inPage = MapBytes(ATable.Decode, ABytes);
  if (!LocalIsUtf8()) {
    if (LocalCodePageIs(ATable.CodePage))
      return inPage;
    return TvoTranslator::WideToLocal(TvoTranslator::LocalToWide(inPage, ATable.CodePage));
  }
  // The tables' code pages all keep ASCII as it is, as UTF-8 does.
  if (IsAscii(inPage))
    return inPage;
  // In one pass: the same as through UTF-16, which holds every character of these pages.
  return Iconv(ATable.CodePage, "UTF-8", inPage, [](std::string& AOutput) -> size_t {
    AOutput += "\xEF\xBF\xBD"; // U+FFFD, as LocalToWide puts it
    return 1;
  });
}

std::string EncodeText(std::string_view AText, std::string_view ACharSet)
{
  if (IsUtf8Name(ACharSet)) {
    // Well-formed UTF-8 in a UTF-8 locale is already what goes on the wire; this also keeps
    // characters beyond the 16-bit range intact.
    if (LocalIsUtf8() && IsWellFormedUtf8(AText))
      return std::string(AText);
    const TBytes bytes = TvoTranslator::Utf8Encode(TvoTranslator::LocalToWide(AText));
    return std::string(bytes.begin(), bytes.end());
  }
  if (const TTable* table = FindTable(ACharSet))
    return TableEncode(*table, AText);
  return std::string(AText);
}

std::string DecodeBytes(std::string_view ABytes, std::string_view ACharSet)
{
  if (ABytes.empty())
    return {};
  if (IsUtf8Name(ACharSet)) {
    if (LocalIsUtf8() && IsWellFormedUtf8(ABytes))
      return std::string(ABytes);
    return TvoTranslator::WideToLocal(
      TvoTranslator::Utf8Decode(reinterpret_cast<const uint8_t*>(ABytes.data()), ABytes.size()));
  }
  if (const TTable* table = FindTable(ACharSet))
    return TableDecode(*table, ABytes);
  return std::string(ABytes);
}

std::string ReadWholeStream(TStream& AStream)
{
  AStream.SetPosition(0);
  std::string bytes(static_cast<size_t>(AStream.Size()), '\0');
  AStream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

template <typename TConvert>
void TranslateStream(TStream& ASource, TStream& ADestination, TConvert AConvert)
{
  const int64_t sourcePosition = ASource.Position();
  const int64_t destinationPosition = ADestination.Position();
  const std::string converted = AConvert(ReadWholeStream(ASource));
  ADestination.SetPosition(0);
  ADestination.WriteBuffer(converted.data(), static_cast<int64_t>(converted.size()));
  ASource.SetPosition(sourcePosition);
  ADestination.SetPosition(destinationPosition);
}

} // namespace

std::string TvoTranslator::LocalCodePage()
{
  auto& state = LocalCodePageState();
  std::lock_guard lock(state.Lock);
  return state.Name;
}

void TvoTranslator::SetLocalCodePage(std::string_view ACodePage)
{
  auto& state = LocalCodePageState();
  std::lock_guard lock(state.Lock);
  state.Set(ACodePage.empty() ? LocaleCodePage() : std::string(ACodePage));
}

int32_t TvoTranslator::GetByteCount(std::string_view AText, std::string_view ACharSet)
{
  return static_cast<int32_t>(EncodeText(AText, ACharSet).size());
}

TBytes TvoTranslator::GetBytes(std::string_view AText, std::string_view ACharSet)
{
  const std::string bytes = EncodeText(AText, ACharSet);
  return TBytes(bytes.begin(), bytes.end());
}

TBytes TvoTranslator::GetBytes(std::string_view AText)
{
  return TBytes(AText.begin(), AText.end());
}

int32_t TvoTranslator::GetBytesInto(std::string_view AText, uint8_t* ABuffer, std::string_view ACharSet,
                                    int32_t AMaxCount)
{
  const std::string bytes = EncodeText(AText, ACharSet);
  const size_t count = std::min(bytes.size(), static_cast<size_t>(std::max(AMaxCount, 0)));
  std::copy_n(bytes.data(), count, ABuffer);
  return static_cast<int32_t>(count);
}

std::string TvoTranslator::GetString(const TBytes& ABytes, std::string_view ACharSet)
{
  return DecodeBytes(std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size()), ACharSet);
}

std::string TvoTranslator::GetString(const TBytes& ABytes, int32_t AIndex, int32_t ACount, std::string_view ACharSet)
{
  if (ACount <= 0 || AIndex < 0 || static_cast<size_t>(AIndex) >= ABytes.size())
    return {};
  const size_t count = std::min(static_cast<size_t>(ACount), ABytes.size() - static_cast<size_t>(AIndex));
  return DecodeBytes(std::string_view(reinterpret_cast<const char*>(ABytes.data()) + AIndex, count), ACharSet);
}

std::string TvoTranslator::GetString(const uint8_t* ABytes, int32_t ACount, std::string_view ACharSet)
{
  if (ACount <= 0 || !ABytes)
    return {};
  return DecodeBytes(std::string_view(reinterpret_cast<const char*>(ABytes), static_cast<size_t>(ACount)), ACharSet);
}

std::string TvoTranslator::TranslateTo(std::string_view ACharSet, std::string_view AText)
{
  const TTable* table = FindTable(ACharSet);
  return table ? TableEncode(*table, AText) : std::string(AText);
}

std::string TvoTranslator::TranslateFrom(std::string_view ACharSet, std::string_view AText)
{
  const TTable* table = FindTable(ACharSet);
  return table ? TableDecode(*table, AText) : std::string(AText);
}

void TvoTranslator::TranslateStreamTo(std::string_view ACharSet, TStream& ASource, TStream& ADestination)
{
  TranslateStream(ASource, ADestination, [&](const std::string& AText) { return TranslateTo(ACharSet, AText); });
}

void TvoTranslator::TranslateStreamFrom(std::string_view ACharSet, TStream& ASource, TStream& ADestination)
{
  TranslateStream(ASource, ADestination, [&](const std::string& AText) { return TranslateFrom(ACharSet, AText); });
}

bool TvoTranslator::IsUtf8(const TBytes& ABytes)
{
  return IsUtf8Range(ABytes.data(), static_cast<int32_t>(ABytes.size()), 0, static_cast<int32_t>(ABytes.size()));
}

bool TvoTranslator::IsUtf8Range(const uint8_t* ABytes, int32_t ASize, int32_t AStart, int32_t ACount)
{
  if (!ABytes || AStart < 0 || AStart >= ASize || ACount <= 0)
    return false;
  const int32_t end = AStart + std::min(ACount, ASize - AStart);
  int32_t i = AStart;
  i += static_cast<int32_t>(AsciiPrefixLength(ABytes + i, static_cast<size_t>(end - i)));
  if (i >= end)
    return false; // empty or pure ASCII
  return IsUtf8Run(ABytes + i, static_cast<size_t>(end - i), true);
}

bool TvoTranslator::IsUtf8Stream(TStream& AStream)
{
  const int64_t position = AStream.Position();
  const int64_t left = AStream.Size() - position;
  if (left <= 0)
    return false;
  // A reply is checked for every read: memory is looked at in place.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&AStream); memory && left <= INT32_MAX)
    return IsUtf8Range(memory->Memory() + position, static_cast<int32_t>(left), 0, static_cast<int32_t>(left));
  TBytes bytes(static_cast<size_t>(left));
  AStream.ReadBuffer(bytes.data(), left);
  AStream.SetPosition(position);
  return IsUtf8(bytes);
}

std::string TvoTranslator::WideToLocal(std::u16string_view AText, std::string_view ACodePage)
{
  if (AText.empty())
    return {};
  if (ACodePage.empty() && LocalIsUtf8())
    return Utf16ToUtf8(AText);
  return Iconv("UTF-16LE", ResolveCodePage(ACodePage), Utf16Bytes(AText), [](std::string& AOutput) -> size_t {
    AOutput += '?';
    return 2;
  });
}

std::u16string TvoTranslator::LocalToWide(std::string_view AText, std::string_view ACodePage)
{
  if (AText.empty())
    return {};
  const std::string bytes = Iconv(ResolveCodePage(ACodePage), "UTF-16LE", AText, [](std::string& AOutput) -> size_t {
    AOutput += "\xFD\xFF"; // U+FFFD, little-endian
    return 1;
  });
  std::u16string result;
  result.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    result += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  return result;
}

TBytes TvoTranslator::Utf8Encode(std::u16string_view AText)
{
  TBytes out;
  out.reserve(AText.size() * 3);
  for (const char16_t c : AText) {
    if (c < 0x80) {
      out.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
      out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
      out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string TvoTranslator::Utf8Decode(const uint8_t* ABytes, size_t ASize)
{
  std::u16string out;
  out.reserve(ASize);
  size_t i = 0;
  // A byte that is not a continuation byte: a space stays a space, anything else (or a
  // byte missing at the end) becomes U+0080; a present byte is consumed.
  auto badByte = [&]() -> char16_t {
    if (i >= ASize)
      return u'\x80';
    const uint8_t b = ABytes[i++];
    return b == 0x20 ? u' ' : u'\x80';
  };
  auto isContinuation = [&] { return i < ASize && (ABytes[i] & 0xC0) == 0x80; };
  while (i < ASize) {
    const uint8_t lead = ABytes[i++];
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      continue;
    }
    uint32_t value = lead & 0x3F;
    if (value & 0x20) {
      if (!isContinuation()) {
        out += badByte();
        continue;
      }
      value = value * 64 + (ABytes[i++] & 0x3F);
    }
    if (!isContinuation()) {
      out += badByte();
      continue;
    }
    value = value * 64 + (ABytes[i++] & 0x3F);
    out += static_cast<char16_t>(value & 0xFFFF);
  }
  return out;
}

} // namespace vo
