/*
 * Records which hosts' leaf certificates clients refused, and turns a TLS error into the alert
 * text that names the refusal. CClientRefusals keeps a short deque, newest first, guarded by one
 * mutex shared by Add and StatusText. CertificateAlert decides whether a failure counts as a
 * refusal at all.
 */
#include "tapline/ClientRefusals.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <asio/ssl/error.hpp>

#include <algorithm>
#include <cctype>

namespace tapline {

// A host already listed moves to the front with its count raised and its latest alert. A new host
// goes in front, and when kHostsKept hosts are already listed the oldest, at the back, is dropped.
// Hosts are compared after RefusalHost has rewritten them.
void CClientRefusals::Add(std::string_view host, std::string_view alert) {
  std::string shown = wirelens::RefusalHost(host);
  std::lock_guard lock(m_mutex);
  auto same = std::find_if(m_hosts.begin(), m_hosts.end(), [&](const auto& r) { return r.host == shown; });
  wirelens::ClientRefusal refusal{std::move(shown), std::string(alert), 1};
  if (same != m_hosts.end()) {
    refusal.count = same->count + 1;
    m_hosts.erase(same);
  } else if (m_hosts.size() == kHostsKept) {
    m_hosts.pop_back();
  }
  m_hosts.push_front(std::move(refusal));
}

std::string CClientRefusals::StatusText() const {
  std::lock_guard lock(m_mutex);
  std::string text;
  for (const wirelens::ClientRefusal& refusal : m_hosts) text += wirelens::ClientRefusalStatus(refusal);
  return text;
}

std::string CertificateAlert(const asio::error_code& ec) {
  if (ec.category() != asio::error::get_ssl_category()) return {};
  // The Asio SSL category carries the OpenSSL error code; going through unsigned int keeps a
  // negative value from sign-extending into unsigned long.
  const unsigned long code = static_cast<unsigned int>(ec.value());
  if (ERR_GET_LIB(code) != ERR_LIB_SSL) return {};
  // An alert the peer sent is told as its number past this offset.
  const int alert = ERR_GET_REASON(code) - SSL_AD_REASON_OFFSET;
  // Only certificate alerts count: with OpenSSL's offset of 1000, reason 1048 is alert 48, unknown
  // CA.
  switch (alert) {
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA: break;
    default: return {};
  }
  std::string text = SSL_alert_desc_string_long(alert);
  // SSL_alert_desc_string_long gives, for example, "unknown CA", which becomes "unknown ca".
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace tapline
