#pragma once

namespace vo {

class TvoFtp;
struct TvoStoredSite;

/// Sets the settings of ASite that the login fields do not show on AFtp: its SOCKS proxy
/// (none when the site has none) and how file names are encoded.
void ApplySiteConnection(TvoFtp& AFtp, const TvoStoredSite& ASite);

} // namespace vo
