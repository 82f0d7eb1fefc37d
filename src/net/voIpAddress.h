#pragma once

#include "platform/voExport.h"
#include "platform/voTypes.h"

#include <cstdint>
#include <memory>
#include <string>

struct addrinfo;

namespace vo VOFTP_EXPORT {

class TStringList;

/// A socket address built from numeric text, for the duration of one socket call.
/// Families are reported as 2 (IPv4), 23 (IPv6) or 0 (empty). Errors are EvoSocketError:
/// "Invalid host address" (-2), "Invalid port number" (-3), "Invalid address family" (-7).
class TvoIPAddress : public TObject {
public:
  virtual bool IsIPv6() const = 0;
  /// The system's socket address structure; nullptr when empty.
  virtual void* GetSockAddr() = 0;
  virtual int32_t GetFamily() const = 0;
  virtual int32_t GetSize() const = 0;
  /// The port in host byte order.
  virtual int32_t GetPort() const = 0;
  virtual void Clear() = 0;
  /// Takes a numeric address text; false (and empty) when the text is not one.
  virtual bool Parse(const std::string& AText) = 0;
  /// Becomes the wildcard address of AFamily.
  virtual void SetFamily(int32_t AFamily) = 0;
  /// The same, with the IPv4 address explicitly zero.
  virtual void SetAnyAddress(int32_t AFamily) = 0;
  /// Stores APort; below 0 raises "Invalid port number" (-3).
  virtual void SetPort(int32_t APort);
  /// The numeric text of the address, without the port.
  virtual std::string ToString() const = 0;

  /// True: the IPv6-capable calls are there (always, on this system).
  static bool IsIPv6Available() noexcept { return true; }
  /// An empty address of AFamily's wildcard, for getsockname and accept.
  static std::unique_ptr<TvoIPAddress> CreateForFamily(int32_t AFamily);
  static std::unique_ptr<TvoIPAddress> CreateAnyAddress(int32_t AFamily);
  /// Parses an IPv6 or IPv4 literal; anything else raises "Invalid host address" (-2).
  static std::unique_ptr<TvoIPAddress> CreateFromText(const std::string& AText);
  /// CreateFromText for a non-empty text, else the wildcard address of AFamily.
  static std::unique_ptr<TvoIPAddress> CreateBindAddress(const std::string& AText, int32_t AFamily);
  /// The same with the family chosen by AUseIpV6 (23 when true, 2 when false).
  static std::unique_ptr<TvoIPAddress> CreateBindAddress(const std::string& AText, bool AUseIpV6);
};

/// An IPv4 socket address (16 bytes, address and port in network order).
class TvoIPAddress4 : public TvoIPAddress {
public:
  TvoIPAddress4() { Clear(); }

  bool IsIPv6() const override { return false; }
  void* GetSockAddr() override { return FAddress; }
  int32_t GetFamily() const override;
  int32_t GetSize() const override { return 16; }
  int32_t GetPort() const override;
  void Clear() override;
  /// Dotted text as inet_addr reads it; 255.255.255.255 is refused.
  bool Parse(const std::string& AText) override;
  void SetFamily(int32_t AFamily) override;
  void SetAnyAddress(int32_t AFamily) override;
  void SetPort(int32_t APort) override;
  std::string ToString() const override;

private:
  alignas(8) uint8_t FAddress[16];
};

/// An address of either family held as the resolver's address list (its first entry).
class TvoIPAddress6 : public TvoIPAddress {
public:
  TvoIPAddress6() = default;
  ~TvoIPAddress6() override;
  TvoIPAddress6(const TvoIPAddress6&) = delete;
  TvoIPAddress6& operator=(const TvoIPAddress6&) = delete;

  bool IsIPv6() const override { return GetFamily() == 23; }
  void* GetSockAddr() override;
  int32_t GetFamily() const override;
  int32_t GetSize() const override;
  int32_t GetPort() const override;
  void Clear() override;
  /// A numeric text of either family (no name lookup).
  bool Parse(const std::string& AText) override;
  void SetFamily(int32_t AFamily) override;
  void SetAnyAddress(int32_t AFamily) override;
  /// Also raises "Invalid host address" (-2) when the address is empty.
  void SetPort(int32_t APort) override;
  /// IPv4: dotted text; IPv6: upper-case groups, only the first run of zero groups
  /// shortened (2001:DB8:0:1:0:0:0:1, FE80::1:2, ::1, 1::).
  std::string ToString() const override;

private:
  addrinfo* FList = nullptr;
};

/// The IPv6 text form of 16 address bytes (see TvoIPAddress6::ToString).
std::string IPv6BytesToText(const uint8_t* ABytes);

/// True for an IPv6 or IPv4 literal; false for the empty text.
bool IsIPAddress(const std::string& AText);
/// 10.x, 192.168.x and 172.16-31.x by the text alone.
bool IsPrivateAddress(const std::string& AText);

/// Turns a host name into address text.
class TvoHostResolver : public TObject {
public:
  /// The address text for AHost (unchanged when it is already an address); a lookup
  /// failure raises EvoSocketError with the resolver's code and text.
  virtual std::string Resolve(const std::string& AHost) = 0;
  /// Every address of AHost, in the resolver's order.
  virtual void ResolveAll(const std::string& AHost, TStringList& AList) = 0;
};

/// IPv4 only. Kept for systems without the IPv6-capable calls; this system always has
/// them, so ResolveHost never picks it. The lookup is synchronous.
class TvoHostResolver4 : public TvoHostResolver {
public:
  std::string Resolve(const std::string& AHost) override;
  void ResolveAll(const std::string& AHost, TStringList& AList) override;
};

/// Both families; with PreferIPv6 the first IPv6 address wins, else the first IPv4 one.
class TvoHostResolver6 : public TvoHostResolver {
public:
  explicit TvoHostResolver6(bool APreferIPv6) : FPreferIPv6(APreferIPv6) {}

  bool PreferIPv6() const noexcept { return FPreferIPv6; }
  std::string Resolve(const std::string& AHost) override;
  void ResolveAll(const std::string& AHost, TStringList& AList) override;

private:
  bool FPreferIPv6;
};

/// The address text of AHost (see TvoHostResolver6).
std::string ResolveHost(const std::string& AHost, bool APreferIPv6);

} // namespace VOFTP_EXPORT
