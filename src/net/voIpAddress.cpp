/*
 * Converts between numeric address text, host names and the structures that socket calls take. One
 * address class keeps a fixed IPv4 structure inline; the other owns a list from getaddrinfo and
 * reads and writes its first entry in place, so it must hold an address before a port can be
 * stored. The factory for text tries the list-based class first and uses the inline one only for
 * text the first refuses. The resolvers copy text out of a looked-up list that is freed when the
 * call ends.
 */
#include "net/voIpAddress.h"

#include "net/voSocketUtils.h"
#include "platform/voFormat.h"
#include "platform/voSocketApi.h"
#include "platform/voStringList.h"
#include "platform/voSystemError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vo {

namespace {

// The native number for IPv6 differs between systems, so callers get the fixed numbers 2 and 23.
// Another family passes through unchanged.
int32_t ReportedFamily(int ANativeFamily) noexcept
{
  switch (ANativeFamily) {
  case AF_INET:
    return kFamilyIPv4;
  case AF_INET6:
    return kFamilyIPv6;
  default:
    return ANativeFamily;
  }
}

std::string IPv4Text(const in_addr& AAddress)
{
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &AAddress, text, sizeof text);
  return text;
}

// The family decides which structure lies behind the pointer, so it is read before either cast. A
// family other than these two gives empty text.
std::string SockAddrText(const sockaddr* AAddress)
{
  if (AAddress->sa_family == AF_INET)
    return IPv4Text(reinterpret_cast<const sockaddr_in*>(AAddress)->sin_addr);
  if (AAddress->sa_family == AF_INET6)
    return IPv6BytesToText(reinterpret_cast<const sockaddr_in6*>(AAddress)->sin6_addr.s6_addr);
  return {};
}

// getaddrinfo with the failure raised as EvoSocketError; the caller frees the list.
addrinfo* LookUp(const std::string& AHost, int AFamily)
{
  addrinfo hints{};
  hints.ai_family = AFamily;
  // One entry per address: without a socket type the list repeats it for every type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(AHost.c_str(), nullptr, &hints, &list);
  // errno goes along because the resolver code EAI_SYSTEM means that the real cause is found
  // there.
  if (rc != 0)
    RaiseSocketError(ErrorCodeFromResolver(rc, errno));
  return list;
}

// Frees the list on every way out of a resolver, including an exception while entries are being
// copied to the caller's list.
struct TAddrInfoList {
  addrinfo* List;
  ~TAddrInfoList()
  {
    if (List)
      ::freeaddrinfo(List);
  }
};

} // namespace

// Zero groups are only counted as they come; their text is written once the next other group, or
// the end, shows how long the run was. In 2001:DB8:0:1:0:0:0:1 the single zero is written as "0:"
// and sets zeroRun to -1, so the three later zeros are written out one by one.
std::string IPv6BytesToText(const uint8_t* ABytes)
{
  std::string text;
  int zeroRun = 0; // -1: the one run that may be shortened is over
  auto separate = [&text] {
    if (!text.empty())
      text += ':';
  };
  for (int i = 0; i < 8; ++i) {
    const size_t at = 2 * static_cast<size_t>(i);
    // The high byte comes first: 0x0D and 0xB8 give 0xDB8, printed without leading zeros.
    const unsigned group = (static_cast<unsigned>(ABytes[at]) << 8) | ABytes[at + 1];
    if (group == 0 && zeroRun >= 0) {
      ++zeroRun;
      continue;
    }
    // A run of one is not shortened, yet it still uses up the one chance to shorten.
    if (zeroRun == 1) {
      separate();
      text += "0:";
      zeroRun = -1;
    } else if (zeroRun >= 2) {
      // The double colon also separates the neighbours, so separate() is not called: FE80, five
      // zero groups, 1 and 2 give FE80::1:2.
      text += "::";
      zeroRun = -1;
    } else {
      separate();
    }
    text += Format("%X", group);
  }
  // A run that reaches the last group has no later group to write it. Sixteen zero bytes leave
  // zeroRun at 8 and give "::".
  if (zeroRun == 1) {
    separate();
    text += '0';
  } else if (zeroRun >= 2) {
    text += "::";
  }
  return text;
}

// Only the range check is here. The overrides call it first, so a negative port leaves the stored
// one as it was.
void TvoIPAddress::SetPort(int32_t APort)
{
  if (APort < 0)
    RaiseSocketCheck(seInvalidPort);
}

std::unique_ptr<TvoIPAddress> TvoIPAddress::CreateForFamily(int32_t AFamily)
{
  auto address = std::make_unique<TvoIPAddress6>();
  address->SetFamily(AFamily);
  return address;
}

std::unique_ptr<TvoIPAddress> TvoIPAddress::CreateAnyAddress(int32_t AFamily)
{
  auto address = std::make_unique<TvoIPAddress6>();
  address->SetAnyAddress(AFamily);
  return address;
}

// IPv4 text normally comes back as a TvoIPAddress6 too, since its Parse takes both families. The
// class of the result therefore does not tell the family; GetFamily does.
std::unique_ptr<TvoIPAddress> TvoIPAddress::CreateFromText(const std::string& AText)
{
  auto address6 = std::make_unique<TvoIPAddress6>();
  if (address6->Parse(AText))
    return address6;
  auto address4 = std::make_unique<TvoIPAddress4>();
  if (address4->Parse(AText))
    return address4;
  RaiseSocketCheck(seInvalidHostAddress);
}

// A non-empty text decides the family by itself; AFamily counts only for the wildcard.
std::unique_ptr<TvoIPAddress> TvoIPAddress::CreateBindAddress(const std::string& AText, int32_t AFamily)
{
  return AText.empty() ? CreateAnyAddress(AFamily) : CreateFromText(AText);
}

std::unique_ptr<TvoIPAddress> TvoIPAddress::CreateBindAddress(const std::string& AText, bool AUseIpV6)
{
  return CreateBindAddress(AText, AUseIpV6 ? kFamilyIPv6 : kFamilyIPv4);
}

// ---- TvoIPAddress4 ----

int32_t TvoIPAddress4::GetFamily() const
{
  return reinterpret_cast<const sockaddr_in*>(FAddress)->sin_family;
}

int32_t TvoIPAddress4::GetPort() const
{
  return ntohs(reinterpret_cast<const sockaddr_in*>(FAddress)->sin_port);
}

void TvoIPAddress4::Clear()
{
  std::memset(FAddress, 0, sizeof FAddress);
}

bool TvoIPAddress4::Parse(const std::string& AText)
{
  // Clearing first means that a refused text leaves family, address and port at zero.
  Clear();
  const in_addr_t value = ::inet_addr(AText.c_str());
  // inet_addr returns this same value for an error and for the all-ones address, so the two cannot
  // be told apart here.
  if (value == INADDR_NONE)
    return false;
  auto* address = reinterpret_cast<sockaddr_in*>(FAddress);
  address->sin_addr.s_addr = value;
  address->sin_family = AF_INET;
  return true;
}

// The family is checked before anything is cleared, so a refused one keeps the old address. On
// success the port is back at 0.
void TvoIPAddress4::SetFamily(int32_t AFamily)
{
  if (AFamily != kFamilyIPv4)
    RaiseSocketCheck(seInvalidAddressFamily);
  Clear();
  reinterpret_cast<sockaddr_in*>(FAddress)->sin_family = AF_INET;
}

void TvoIPAddress4::SetAnyAddress(int32_t AFamily)
{
  SetFamily(AFamily);
  reinterpret_cast<sockaddr_in*>(FAddress)->sin_addr.s_addr = 0;
}

void TvoIPAddress4::SetPort(int32_t APort)
{
  TvoIPAddress::SetPort(APort);
  reinterpret_cast<sockaddr_in*>(FAddress)->sin_port = htons(static_cast<uint16_t>(APort));
}

std::string TvoIPAddress4::ToString() const
{
  return IPv4Text(reinterpret_cast<const sockaddr_in*>(FAddress)->sin_addr);
}

// ---- TvoIPAddress6 ----

TvoIPAddress6::~TvoIPAddress6()
{
  Clear();
}

void* TvoIPAddress6::GetSockAddr()
{
  return FList ? FList->ai_addr : nullptr;
}

int32_t TvoIPAddress6::GetFamily() const
{
  return FList ? ReportedFamily(FList->ai_family) : 0;
}

int32_t TvoIPAddress6::GetSize() const
{
  return FList ? static_cast<int32_t>(FList->ai_addrlen) : 0;
}

int32_t TvoIPAddress6::GetPort() const
{
  // An empty address reports family 0, so the check below also keeps a null FList from being
  // followed.
  const int32_t family = GetFamily();
  if (family != kFamilyIPv4 && family != kFamilyIPv6)
    return 0;
  // The port sits at the same place in both structures.
  return ntohs(reinterpret_cast<const sockaddr_in*>(FList->ai_addr)->sin_port);
}

void TvoIPAddress6::Clear()
{
  if (FList)
    ::freeaddrinfo(FList);
  // Without this a second Clear, or the destructor after one, would free the same list again.
  FList = nullptr;
}

bool TvoIPAddress6::Parse(const std::string& AText)
{
  // getaddrinfo stores a new pointer in FList, so the old list has to be freed first or it would
  // leak.
  Clear();
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  return ::getaddrinfo(AText.c_str(), nullptr, &hints, &FList) == 0 && FList != nullptr;
}

// The wildcard is made by parsing its text, because that allocates the structure which SetPort and
// the socket calls fill in later.
void TvoIPAddress6::SetFamily(int32_t AFamily)
{
  if (AFamily != kFamilyIPv4 && AFamily != kFamilyIPv6)
    RaiseSocketCheck(seInvalidAddressFamily);
  if (!Parse(AFamily == kFamilyIPv6 ? "::" : "0.0.0.0"))
    RaiseSocketCheck(seInvalidHostAddress);
}

void TvoIPAddress6::SetAnyAddress(int32_t AFamily)
{
  SetFamily(AFamily);
  if (AFamily == kFamilyIPv4)
    reinterpret_cast<sockaddr_in*>(FList->ai_addr)->sin_addr.s_addr = 0;
}

// Writes into the list's own structure, so the next GetSockAddr carries the port. A later Parse or
// SetFamily replaces the list and loses it.
void TvoIPAddress6::SetPort(int32_t APort)
{
  TvoIPAddress::SetPort(APort);
  const int32_t family = GetFamily();
  if (family != kFamilyIPv4 && family != kFamilyIPv6)
    RaiseSocketCheck(seInvalidHostAddress);
  reinterpret_cast<sockaddr_in*>(FList->ai_addr)->sin_port = htons(static_cast<uint16_t>(APort));
}

std::string TvoIPAddress6::ToString() const
{
  return FList ? SockAddrText(FList->ai_addr) : std::string();
}

// ---- helpers ----

bool IsIPAddress(const std::string& AText)
{
  if (AText.empty())
    return false;
  TvoIPAddress6 address6;
  if (address6.Parse(AText))
    return true;
  TvoIPAddress4 address4;
  return address4.Parse(AText);
}

bool IsPrivateAddress(const std::string& AText)
{
  if (AText.starts_with("192.168.") || AText.starts_with("10."))
    return true;
  if (!AText.starts_with("172."))
    return false;
  const std::string field = AText.substr(4, AText.find('.', 4) - 4);
  int value = 0;
  // A character that is not a digit gives 0, which lies outside 16 to 31. The limit of 1000 ends
  // long digit strings before value can overflow.
  for (char c : field) {
    if (c < '0' || c > '9' || value > 1000) {
      value = 0;
      break;
    }
    value = value * 10 + (c - '0');
  }
  return value >= 16 && value <= 31;
}

// ---- resolvers ----

std::string TvoHostResolver4::Resolve(const std::string& AHost)
{
  if (IsIPAddress(AHost))
    return AHost;
  TAddrInfoList found{LookUp(AHost, AF_INET)};
  return found.List ? SockAddrText(found.List->ai_addr) : std::string();
}

void TvoHostResolver4::ResolveAll(const std::string& AHost, TStringList& AList)
{
  // Cleared before the lookup, so a failed one leaves the list empty and not with old entries.
  AList.Clear();
  TAddrInfoList found{LookUp(AHost, AF_INET)};
  for (const addrinfo* entry = found.List; entry; entry = entry->ai_next)
    AList.Add(SockAddrText(entry->ai_addr));
}

std::string TvoHostResolver6::Resolve(const std::string& AHost)
{
  if (IsIPAddress(AHost))
    return AHost;
  TAddrInfoList found{LookUp(AHost, AF_UNSPEC)};
  const int wanted = FPreferIPv6 ? AF_INET6 : AF_INET;
  const addrinfo* chosen = nullptr;
  for (const addrinfo* entry = found.List; entry && !chosen; entry = entry->ai_next)
    if (entry->ai_family == wanted)
      chosen = entry;
  // With no address of the wanted family the first entry is taken, so a host that has only IPv4
  // addresses still resolves when IPv6 is preferred.
  if (!chosen && found.List && (found.List->ai_family == AF_INET || found.List->ai_family == AF_INET6))
    chosen = found.List;
  return chosen ? SockAddrText(chosen->ai_addr) : std::string();
}

void TvoHostResolver6::ResolveAll(const std::string& AHost, TStringList& AList)
{
  AList.Clear();
  TAddrInfoList found{LookUp(AHost, AF_UNSPEC)};
  for (const addrinfo* entry = found.List; entry; entry = entry->ai_next)
    if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
      AList.Add(SockAddrText(entry->ai_addr));
}

std::string ResolveHost(const std::string& AHost, bool APreferIPv6)
{
  if (TvoIPAddress::IsIPv6Available())
    return TvoHostResolver6(APreferIPv6).Resolve(AHost);
  return TvoHostResolver4().Resolve(AHost);
}

} // namespace vo
