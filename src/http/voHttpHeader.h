#pragma once

#include "platform/voComponent.h"
#include "platform/voExport.h"
#include "platform/voStringList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vo VOFTP_EXPORT {

class TvoHeaderFieldList;

/// A header field held as a text property: a getter and a setter that reports a change.
#define VO_HEADER_PROPERTY(NAME)                                                                                       \
public:                                                                                                                \
  const std::string& NAME() const noexcept                                                                             \
  {                                                                                                                    \
    return F##NAME;                                                                                                    \
  }                                                                                                                    \
  void Set##NAME(std::string AValue)                                                                                   \
  {                                                                                                                    \
    if (StoreIfChanged(F##NAME, std::move(AValue)))                                                                    \
      Changed();                                                                                                       \
  }                                                                                                                    \
                                                                                                                       \
private:                                                                                                               \
  std::string F##NAME;

/// The header fields every HTTP message may carry, as properties, with their conversion
/// from and to header lines. Fields without a property are kept in ExtraFields, one
/// "Name: value" line each. Not thread-safe.
class TvoHttpEntityHeader : public TPersistent {
public:
  using TNotifyEvent = std::function<void(TObject* Sender)>;

  TvoHttpEntityHeader();
  TvoHttpEntityHeader(const TvoHttpEntityHeader&) = delete;
  TvoHttpEntityHeader& operator=(const TvoHttpEntityHeader&) = delete;

  void Assign(const TPersistent& ASource) override;

  /// Empties every property.
  virtual void Clear();

  /// Replaces the properties by the fields of the header block at the start of ALines; the
  /// first occurrence of a field wins.
  void ReadFromLines(TStringList& ALines);
  /// Adds the non-empty properties as fields at the end of the header block of ALines.
  void WriteToLines(TStringList& ALines);

  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate();
  /// Adds AName to KnownFields unless present (ignoring case); returns its position.
  int32_t AddKnownField(std::string_view AName);

  const TStringList& KnownFields() const noexcept { return FKnownFields; }
  const TStringList& ExtraFields() const noexcept { return FExtraFields; }
  void SetExtraFields(const TStringList& AValue) { FExtraFields.Assign(AValue); }

  /// Fired after every change outside a BeginUpdate/EndUpdate bracket.
  TNotifyEvent OnChange;

  VO_HEADER_PROPERTY(Boundary)
  VO_HEADER_PROPERTY(CharSet)
  VO_HEADER_PROPERTY(CacheControl)
  VO_HEADER_PROPERTY(Connection)
  VO_HEADER_PROPERTY(ContentEncoding)
  VO_HEADER_PROPERTY(ContentLanguage)
  VO_HEADER_PROPERTY(ContentLength)
  VO_HEADER_PROPERTY(ContentType)
  VO_HEADER_PROPERTY(ContentVersion)
  VO_HEADER_PROPERTY(Date)
  VO_HEADER_PROPERTY(Expires)
  VO_HEADER_PROPERTY(LastModified)
  VO_HEADER_PROPERTY(ProxyConnection)
  VO_HEADER_PROPERTY(TransferEncoding)

protected:
  virtual void RegisterFieldNames();
  virtual void ReadFields(const TvoHeaderFieldList& AFields);
  virtual void WriteFields(TvoHeaderFieldList& AFields);
  virtual void ReadContentType(const TvoHeaderFieldList& AFields);
  virtual void WriteContentType(TvoHeaderFieldList& AFields);
  /// Connects the owned lists so that their changes count as changes of the header.
  virtual void CreateLists();
  void WatchList(TStringList& AList);
  void Changed();

private:
  TStringList FKnownFields;
  TStringList FExtraFields;
  int32_t FUpdateCount = 0;
};

/// The header of a request: the entity fields plus the request fields. Accept is "*/*"
/// after Clear.
class TvoHttpRequestHeader : public TvoHttpEntityHeader {
public:
  TvoHttpRequestHeader();

  void Assign(const TPersistent& ASource) override;
  void Clear() override;

  VO_HEADER_PROPERTY(Accept)
  VO_HEADER_PROPERTY(AcceptCharSet)
  VO_HEADER_PROPERTY(AcceptEncoding)
  VO_HEADER_PROPERTY(AcceptLanguage)
  VO_HEADER_PROPERTY(Authorization)
  VO_HEADER_PROPERTY(Host)
  VO_HEADER_PROPERTY(ProxyAuthorization)
  VO_HEADER_PROPERTY(Range)
  VO_HEADER_PROPERTY(Referer)
  VO_HEADER_PROPERTY(UserAgent)

protected:
  void RegisterFieldNames() override;
  void ReadFields(const TvoHeaderFieldList& AFields) override;
  void WriteFields(TvoHeaderFieldList& AFields) override;
};

/// The header of a response: the entity fields plus the response fields; every
/// WWW-Authenticate and Proxy-Authenticate field is kept, one line per field.
class TvoHttpResponseHeader : public TvoHttpEntityHeader {
public:
  TvoHttpResponseHeader();

  void Assign(const TPersistent& ASource) override;
  void Clear() override;

  const TStringList& Authenticate() const noexcept { return FAuthenticate; }
  void SetAuthenticate(const TStringList& AValue) { FAuthenticate.Assign(AValue); }
  const TStringList& ProxyAuthenticate() const noexcept { return FProxyAuthenticate; }
  void SetProxyAuthenticate(const TStringList& AValue) { FProxyAuthenticate.Assign(AValue); }

  VO_HEADER_PROPERTY(AcceptRanges)
  VO_HEADER_PROPERTY(Age)
  VO_HEADER_PROPERTY(Allow)
  VO_HEADER_PROPERTY(ContentRange)
  VO_HEADER_PROPERTY(ContentDisposition)
  VO_HEADER_PROPERTY(ETag)
  VO_HEADER_PROPERTY(Location)
  VO_HEADER_PROPERTY(RetryAfter)
  VO_HEADER_PROPERTY(Server)

protected:
  void RegisterFieldNames() override;
  void ReadFields(const TvoHeaderFieldList& AFields) override;
  void WriteFields(TvoHeaderFieldList& AFields) override;
  void CreateLists() override;

private:
  TStringList FAuthenticate;
  TStringList FProxyAuthenticate;
};

#undef VO_HEADER_PROPERTY

} // namespace VOFTP_EXPORT
