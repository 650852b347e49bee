/*
 * Text of the oldest queued OpenSSL error, clearing the queue; a code with no reason string
 * becomes "error" plus its number.
 */
#include "tapline/TlsObjects.h"

#include <openssl/err.h>

namespace tapline {

std::string TakeOpenSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "error " + std::to_string(code);
}

}  // namespace tapline
