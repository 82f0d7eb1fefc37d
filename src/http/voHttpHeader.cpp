/*
 * Converts HTTP header blocks to properties and back, for requests and responses. ReadFromLines
 * and WriteToLines run the whole conversion in the base class and reach the derived fields through
 * the virtual ReadFields and WriteFields, each level handling its own fields and calling its
 * parent for the rest. The list of known names decides which fields of a block go to ExtraFields,
 * so a field with a property must also be registered by name. Bulk operations share one nesting
 * update counter, which holds OnChange back until the outermost bracket closes.
 */
#include "http/voHttpHeader.h"

#include "http/voHeaderFieldList.h"

#include "platform/voTextCase.h"

namespace vo {

// --- TvoHttpEntityHeader ---------------------------------------------------------------

TvoHttpEntityHeader::TvoHttpEntityHeader()
{
  // Derived classes repeat these steps for their own levels in their constructors.
  TvoHttpEntityHeader::CreateLists();
  TvoHttpEntityHeader::RegisterFieldNames();
  TvoHttpEntityHeader::Clear();
}

// The callback holds a bare pointer to this header, so AList must not outlive it; the lists passed
// in this code are its own members. Copying the header is disabled, which keeps the pointer from
// ending up in a second object.
void TvoHttpEntityHeader::WatchList(TStringList& AList)
{
  AList.OnChange = [this](TObject*) { Changed(); };
}

void TvoHttpEntityHeader::CreateLists()
{
  WatchList(FKnownFields);
  WatchList(FExtraFields);
}

void TvoHttpEntityHeader::RegisterFieldNames()
{
  for (const char* name :
       {"Cache-Control", "Connection", "Content-Encoding", "Content-Language", "Content-Length", "Content-Type",
        "Content-Version", "Date", "Expires", "Last-Modified", "Proxy-Connection", "Transfer-Encoding"})
    AddKnownField(name);
}

// Registering a name twice is harmless, and the constructors rely on it: a derived constructor
// runs the entity registration a second time, and each repeated name just returns its existing
// index.
int32_t TvoHttpEntityHeader::AddKnownField(std::string_view AName)
{
  const int32_t index = FKnownFields.IndexOf(AName);
  return index >= 0 ? index : FKnownFields.Add(std::string(AName));
}

void TvoHttpEntityHeader::Changed()
{
  if (FUpdateCount == 0)
    if (auto handler = OnChange)
      handler(this);
}

// Nested brackets fire once: with a count of 2 the first call lowers it to 1 and Changed stays
// silent, the second reaches 0 and notifies. The notification comes even if no property changed in
// between. The test for a positive count keeps an unmatched call from driving the counter below
// zero, which would silence later changes.
void TvoHttpEntityHeader::EndUpdate()
{
  if (FUpdateCount > 0)
    --FUpdateCount;
  Changed();
}

void TvoHttpEntityHeader::Clear()
{
  BeginUpdate();
  SetBoundary({});
  SetCharSet({});
  SetCacheControl({});
  SetConnection({});
  SetContentEncoding({});
  SetContentLanguage({});
  SetContentLength({});
  SetContentType({});
  SetContentVersion({});
  SetDate({});
  SetExpires({});
  SetLastModified({});
  SetProxyConnection({});
  SetTransferEncoding({});
  // KnownFields is deliberately not emptied with the values: ReadFromLines clears the header first
  // and then needs the names to sort the fields.
  FExtraFields.Clear();
  EndUpdate();
}

void TvoHttpEntityHeader::Assign(const TPersistent& ASource)
{
  const auto* source = dynamic_cast<const TvoHttpEntityHeader*>(&ASource);
  // The pointer form of dynamic_cast yields null for a source that is no HTTP header, and the base
  // class then decides what happens. Any header kind passes, so a request can take the entity
  // fields of a response.
  if (source == nullptr) {
    TPersistent::Assign(ASource);
    return;
  }
  BeginUpdate();
  SetBoundary(source->Boundary());
  SetCharSet(source->CharSet());
  SetCacheControl(source->CacheControl());
  SetConnection(source->Connection());
  SetContentEncoding(source->ContentEncoding());
  SetContentLanguage(source->ContentLanguage());
  SetContentLength(source->ContentLength());
  SetContentType(source->ContentType());
  SetContentVersion(source->ContentVersion());
  SetDate(source->Date());
  SetExpires(source->Expires());
  SetLastModified(source->LastModified());
  SetProxyConnection(source->ProxyConnection());
  SetTransferEncoding(source->TransferEncoding());
  SetExtraFields(source->ExtraFields());
  EndUpdate();
}

void TvoHttpEntityHeader::ReadFromLines(TStringList& ALines)
{
  BeginUpdate();
  try {
    // Must precede ReadFields: ExtraFields and the challenge lists of a response are appended to,
    // so entries of an earlier read would otherwise remain.
    Clear();
    TvoHeaderFieldList fields;
    fields.Parse(0, ALines);
    ReadFields(fields);
    for (int32_t i = 0; i < fields.FieldCount(); ++i) {
      const std::string name = fields.GetFieldName(i);
      // Known names are skipped because their properties already hold the value and WriteFields
      // would otherwise emit them twice. A name added through AddKnownField without a property is
      // therefore kept nowhere, while an unregistered "X-Id" with value "7" becomes the line
      // "X-Id: 7".
      if (FKnownFields.IndexOf(name) < 0)
        FExtraFields.Add(name + ": " + fields.GetFieldValue(i));
    }
  } catch (...) {
    // Closes the bracket on the error path too, since a count left above zero would suppress
    // OnChange from then on. The handler may thus see a partly filled header before the exception
    // goes on.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TvoHttpEntityHeader::WriteToLines(TStringList& ALines)
{
  ALines.BeginUpdate();
  try {
    TvoHeaderFieldList fields;
    // ALines is both input and output: its existing block is parsed first, and nothing is copied
    // back from the local list afterwards, so the additions have to reach ALines through it.
    fields.Parse(0, ALines);
    WriteFields(fields);
  } catch (...) {
    ALines.EndUpdate();
    throw;
  }
  ALines.EndUpdate();
}

void TvoHttpEntityHeader::ReadFields(const TvoHeaderFieldList& AFields)
{
  SetCacheControl(AFields.GetFieldValueByName("Cache-Control"));
  SetConnection(AFields.GetFieldValueByName("Connection"));
  SetContentEncoding(AFields.GetFieldValueByName("Content-Encoding"));
  SetContentLanguage(AFields.GetFieldValueByName("Content-Language"));
  SetContentLength(AFields.GetFieldValueByName("Content-Length"));
  SetContentVersion(AFields.GetFieldValueByName("Content-Version"));
  SetDate(AFields.GetFieldValueByName("Date"));
  SetExpires(AFields.GetFieldValueByName("Expires"));
  SetLastModified(AFields.GetFieldValueByName("Last-Modified"));
  SetProxyConnection(AFields.GetFieldValueByName("Proxy-Connection"));
  SetTransferEncoding(AFields.GetFieldValueByName("Transfer-Encoding"));
  ReadContentType(AFields);
}

// Splits one field into three properties; the empty item name asks for the part before the
// parameters. For "text/html; charset=utf-8" that is "text/html", with "utf-8" as CharSet. Other
// parameters get no property of their own.
void TvoHttpEntityHeader::ReadContentType(const TvoHeaderFieldList& AFields)
{
  const std::string value = AFields.GetFieldValueByName("Content-Type");
  SetContentType(AFields.GetItem(value, ""));
  SetBoundary(AFields.GetItem(value, "boundary"));
  SetCharSet(AFields.GetItem(value, "charset"));
}

void TvoHttpEntityHeader::WriteFields(TvoHeaderFieldList& AFields)
{
  AFields.AddField("Content-Encoding", ContentEncoding());
  AFields.AddField("Content-Language", ContentLanguage());
  AFields.AddField("Content-Length", ContentLength());
  AFields.AddField("Content-Version", ContentVersion());
  WriteContentType(AFields);
  AFields.AddField("Date", Date());
  AFields.AddField("Expires", Expires());
  AFields.AddField("Last-Modified", LastModified());
  AFields.AddField("Transfer-Encoding", TransferEncoding());
  AFields.AddField("Cache-Control", CacheControl());
  AFields.AddField("Connection", Connection());
  AFields.AddField("Proxy-Connection", ProxyConnection());
  // The entity level writes last in both derived classes, so the extra lines close the block.
  AFields.AddLines(FExtraFields);
}

void TvoHttpEntityHeader::WriteContentType(TvoHeaderFieldList& AFields)
{
  AFields.AddField("Content-Type", ContentType());
  // Boundary and charset are parameters of the Content-Type field, so without a type there is no
  // field to carry them and they are not written even when set.
  if (ContentType().empty())
    return;
  AFields.AddItem("Content-Type", "boundary", Boundary());
  AFields.AddItem("Content-Type", "charset", CharSet());
}

// --- TvoHttpRequestHeader --------------------------------------------------------------

TvoHttpRequestHeader::TvoHttpRequestHeader()
{
  // While the base constructor runs, its virtual calls cannot reach this class, so the request
  // names and the Accept default have to be set up here. CreateLists is not repeated because this
  // class owns no lists.
  TvoHttpRequestHeader::RegisterFieldNames();
  TvoHttpRequestHeader::Clear();
}

void TvoHttpRequestHeader::RegisterFieldNames()
{
  TvoHttpEntityHeader::RegisterFieldNames();
  for (const char* name : {"Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Authorization", "Host",
                           "Proxy-Authorization", "Range", "Referer", "User-Agent"})
    AddKnownField(name);
}

void TvoHttpRequestHeader::Clear()
{
  // The outer bracket keeps the entity part's own EndUpdate from notifying while the request
  // fields still hold old values.
  BeginUpdate();
  TvoHttpEntityHeader::Clear();
  SetAccept("*/*");
  SetAcceptCharSet({});
  SetAcceptEncoding({});
  SetAcceptLanguage({});
  SetAuthorization({});
  SetHost({});
  SetProxyAuthorization({});
  SetRange({});
  SetReferer({});
  SetUserAgent({});
  EndUpdate();
}

void TvoHttpRequestHeader::Assign(const TPersistent& ASource)
{
  BeginUpdate();
  try {
    TvoHttpEntityHeader::Assign(ASource);
    // A source of another header kind has already given its entity fields above; the request
    // fields then keep their present values.
    if (const auto* source = dynamic_cast<const TvoHttpRequestHeader*>(&ASource)) {
      SetAccept(source->Accept());
      SetAcceptCharSet(source->AcceptCharSet());
      SetAcceptEncoding(source->AcceptEncoding());
      SetAcceptLanguage(source->AcceptLanguage());
      SetAuthorization(source->Authorization());
      SetHost(source->Host());
      SetProxyAuthorization(source->ProxyAuthorization());
      SetRange(source->Range());
      SetReferer(source->Referer());
      SetUserAgent(source->UserAgent());
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TvoHttpRequestHeader::ReadFields(const TvoHeaderFieldList& AFields)
{
  TvoHttpEntityHeader::ReadFields(AFields);
  SetAccept(AFields.GetFieldValueByName("Accept"));
  SetAcceptCharSet(AFields.GetFieldValueByName("Accept-Charset"));
  SetAcceptEncoding(AFields.GetFieldValueByName("Accept-Encoding"));
  SetAcceptLanguage(AFields.GetFieldValueByName("Accept-Language"));
  SetAuthorization(AFields.GetFieldValueByName("Authorization"));
  SetHost(AFields.GetFieldValueByName("Host"));
  SetProxyAuthorization(AFields.GetFieldValueByName("Proxy-Authorization"));
  SetRange(AFields.GetFieldValueByName("Range"));
  SetReferer(AFields.GetFieldValueByName("Referer"));
  SetUserAgent(AFields.GetFieldValueByName("User-Agent"));
}

void TvoHttpRequestHeader::WriteFields(TvoHeaderFieldList& AFields)
{
  AFields.AddField("Accept", Accept());
  AFields.AddField("Accept-Charset", AcceptCharSet());
  AFields.AddField("Accept-Encoding", AcceptEncoding());
  AFields.AddField("Accept-Language", AcceptLanguage());
  AFields.AddField("Range", Range());
  AFields.AddField("Referer", Referer());
  AFields.AddField("Host", Host());
  AFields.AddField("User-Agent", UserAgent());
  AFields.AddField("Authorization", Authorization());
  AFields.AddField("Proxy-Authorization", ProxyAuthorization());
  TvoHttpEntityHeader::WriteFields(AFields);
}

// --- TvoHttpResponseHeader -------------------------------------------------------------

TvoHttpResponseHeader::TvoHttpResponseHeader()
{
  // Runs the entity step again, which merely sets the same callbacks anew, and adds the two
  // challenge lists that the base constructor could not reach.
  TvoHttpResponseHeader::CreateLists();
  TvoHttpResponseHeader::RegisterFieldNames();
  TvoHttpResponseHeader::Clear();
}

void TvoHttpResponseHeader::CreateLists()
{
  TvoHttpEntityHeader::CreateLists();
  // These lists have no StoreIfChanged setter, so watching them is what makes an added or removed
  // challenge count as a header change.
  WatchList(FAuthenticate);
  WatchList(FProxyAuthenticate);
}

void TvoHttpResponseHeader::RegisterFieldNames()
{
  TvoHttpEntityHeader::RegisterFieldNames();
  for (const char* name : {"Accept-Ranges", "Age", "Allow", "WWW-Authenticate", "Content-Range", "Content-Disposition",
                           "ETag", "Location", "Proxy-Authenticate", "Retry-After", "Server"})
    AddKnownField(name);
}

void TvoHttpResponseHeader::Clear()
{
  BeginUpdate();
  TvoHttpEntityHeader::Clear();
  SetAcceptRanges({});
  SetAge({});
  SetAllow({});
  SetContentRange({});
  SetContentDisposition({});
  SetETag({});
  SetLocation({});
  SetRetryAfter({});
  SetServer({});
  FAuthenticate.Clear();
  FProxyAuthenticate.Clear();
  EndUpdate();
}

void TvoHttpResponseHeader::Assign(const TPersistent& ASource)
{
  BeginUpdate();
  try {
    // Its inner bracket raises the count to 2 and back to 1, so OnChange waits until the response
    // fields are copied as well.
    TvoHttpEntityHeader::Assign(ASource);
    if (const auto* source = dynamic_cast<const TvoHttpResponseHeader*>(&ASource)) {
      SetAcceptRanges(source->AcceptRanges());
      SetAge(source->Age());
      SetAllow(source->Allow());
      SetContentRange(source->ContentRange());
      SetContentDisposition(source->ContentDisposition());
      SetETag(source->ETag());
      SetLocation(source->Location());
      SetRetryAfter(source->RetryAfter());
      SetServer(source->Server());
      SetAuthenticate(source->Authenticate());
      SetProxyAuthenticate(source->ProxyAuthenticate());
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TvoHttpResponseHeader::ReadFields(const TvoHeaderFieldList& AFields)
{
  TvoHttpEntityHeader::ReadFields(AFields);
  SetAcceptRanges(AFields.GetFieldValueByName("Accept-Ranges"));
  SetAge(AFields.GetFieldValueByName("Age"));
  SetAllow(AFields.GetFieldValueByName("Allow"));
  SetContentRange(AFields.GetFieldValueByName("Content-Range"));
  SetContentDisposition(AFields.GetFieldValueByName("Content-Disposition"));
  SetETag(AFields.GetFieldValueByName("ETag"));
  SetLocation(AFields.GetFieldValueByName("Location"));
  SetRetryAfter(AFields.GetFieldValueByName("Retry-After"));
  SetServer(AFields.GetFieldValueByName("Server"));
  // A lookup by name yields a single value, but a reply may offer several schemes in separate
  // fields. Walking all fields keeps each one in order: Proxy-Authenticate fields "NTLM" and
  // "Basic realm=x" become two lines, the one-challenge-per-line form that ChallengesOf filters.
  for (int32_t i = 0; i < AFields.FieldCount(); ++i) {
    const std::string name = AFields.GetFieldName(i);
    if (SameText(name, "WWW-Authenticate"))
      FAuthenticate.Add(AFields.GetFieldValue(i));
    else if (SameText(name, "Proxy-Authenticate"))
      FProxyAuthenticate.Add(AFields.GetFieldValue(i));
  }
}

void TvoHttpResponseHeader::WriteFields(TvoHeaderFieldList& AFields)
{
  AFields.AddField("Allow", Allow());
  AFields.AddField("Accept-Ranges", AcceptRanges());
  AFields.AddField("Age", Age());
  AFields.AddField("Content-Range", ContentRange());
  AFields.AddField("Content-Disposition", ContentDisposition());
  AFields.AddField("ETag", ETag());
  AFields.AddField("Location", Location());
  AFields.AddField("Retry-After", RetryAfter());
  AFields.AddField("Server", Server());
  // Each stored challenge is added as a field of its own, not joined with commas, which mirrors
  // how ReadFields collects them.
  for (int32_t i = 0; i < FAuthenticate.Count(); ++i)
    AFields.AddField("WWW-Authenticate", FAuthenticate[i]);
  for (int32_t i = 0; i < FProxyAuthenticate.Count(); ++i)
    AFields.AddField("Proxy-Authenticate", FProxyAuthenticate[i]);
  TvoHttpEntityHeader::WriteFields(AFields);
}

} // namespace vo
