// Clients that refused the interception certificate: the hosts they were
// given a leaf for, newest first, with the alert each sent and how often.
// No refusal is an exchange; the capture status tells them
// (capture/ClientRefusalText.h), so the front ends can show who refused.
#pragma once

#include <asio/error_code.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "capture/ClientRefusalText.h"

namespace tapline {

class CClientRefusals {
 public:
  // The status keeps this many hosts; an older one goes when a new one comes.
  static constexpr std::size_t kHostsKept = 8;

  // Counts a refusal of host's leaf; any thread.
  void Add(std::string_view host, std::string_view alert);
  // The status parts, newest first; empty when no client refused.
  std::string StatusText() const;

 private:
  mutable std::mutex m_mutex;
  std::deque<wirelens::ClientRefusal> m_hosts;  // newest first
};

// The alert a client ended a handshake with when it refused our certificate
// ("unknown ca", "bad certificate" ...); empty for any other failure.
std::string CertificateAlert(const asio::error_code& ec);

}  // namespace tapline
