// The proxy's limits and exposure rules, set through SetCaptureOption.
#pragma once

#include <chrono>
#include <cstddef>

namespace tapline {

struct CProxySettings {
  // A client that has not sent a whole request header within this is closed.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
  // Client connections open at once; beyond it new ones get a 503 and are closed.
  std::size_t maxConnections = 1024;
  // Refuse targets on this machine or its link (set when listening beyond loopback).
  bool refusePrivateTargets = false;
};

}  // namespace tapline
