// Feeds arbitrary bytes to the HTTP header model as a proxy reply: status line parsing,
// header reading, item lookup and editing of the parsed block.
#include "http/voHeaderFieldList.h"
#include "http/voHttpHeader.h"
#include "http/voHttpUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  using namespace vo;
  const TBytes bytes(AData, AData + ASize);
  int32_t pos = 0;
  TvoHttpUtils::ParseVersion(bytes, pos, TvoHttpVersion::hvHttp1_0);
  // Steps over one byte without looking at it, so on short input the next parser may be handed a
  // position past the end.
  ++pos;
  TvoHttpUtils::ParseStatusCode(bytes, pos);
  ++pos;
  TvoHttpUtils::ParseReasonPhrase(bytes, pos);

  TStringList lines;
  lines.SetText(std::string(bytes.begin(), bytes.end()));
  TvoHttpUtils::RemoveRequestLine(lines);
  TvoHttpResponseHeader response;
  response.ReadFromLines(lines);
  TStringList written;
  response.WriteToLines(written);

  TvoHeaderFieldList fields;
  // The size checks here and below keep AData from being read beyond ASize. A first byte of 85
  // gives a width of 5.
  fields.SetCharsPerLine(ASize > 0 ? AData[0] % 40 : 0);
  fields.SetItemDelimiter(ASize > 1 && (AData[1] & 1) ? ',' : ';');
  fields.Parse(0, lines);
  for (int32_t i = 0; i < fields.FieldCount(); ++i) {
    // The value is const, so every name in the inner loop is tried on the same text, whatever the
    // earlier calls returned.
    const std::string value = fields.GetFieldValue(i);
    for (const char* name : {"", "realm", "nonce", "charset", "a"}) {
      fields.GetItem(value, name);
      fields.RemoveItem(value, name);
      fields.ClearItemValue(value, name);
    }
  }
  // With no fields, FieldCount() - 1 would be -1 and index 0 would not exist.
  if (fields.FieldCount() > 0) {
    fields.AddQuotedItemAt(0, "realm", false, "x");
    fields.AddItemAt(fields.FieldCount() - 1, "q", true, "1");
    fields.Parse(0, lines);
    fields.RemoveFieldAt(0);
  }
  fields.AddField("Proxy-Authorization", "Basic abc");
  TvoHttpUtils::SetHeaderField("Host", "h:1", lines);
  return 0;
}
