// The proxy's limits and exposure rules, set through SetCaptureOption.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "tapline/HostPatterns.h"

namespace tapline {

struct CProxySettings {
  // A client that has not sent a whole request header within this is closed.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
  // Client connections open at once; beyond it new ones get a 503 and are closed.
  std::size_t maxConnections = 1024;
  // Refuse targets on this machine or its link (set when listening beyond loopback).
  bool refusePrivateTargets = false;
  // HTTPS: answer CONNECT with a leaf from the user's authority and read the
  // exchanges inside. Off until the user turns it on.
  bool interceptTls = false;
  // Origins' certificates are not verified (test origins only).
  bool upstreamInsecure = false;
  // A PEM file of authorities trusted for origins besides the system store; empty: none.
  std::string upstreamCa;
  // CONNECT hosts tunnelled without interception (programs that pin their certificates).
  CHostPatterns noIntercept;
  // Where the authority lives; empty: CCertAuthority::DefaultFolder().
  std::string caFolder;
};

}  // namespace tapline
