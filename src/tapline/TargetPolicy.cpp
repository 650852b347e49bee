#include "tapline/TargetPolicy.h"

namespace tapline {

bool IsPrivateTarget(const asio::ip::address& address) {
  asio::ip::address a = address;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    return b[0] == 127 || b[0] == 0 || (b[0] == 169 && b[1] == 254);  // 0.0.0.0/8 reaches this host
  }
  asio::ip::address_v6 v6 = a.to_v6();
  return v6.is_loopback() || v6.is_link_local() || v6.is_unspecified();
}

}  // namespace tapline
