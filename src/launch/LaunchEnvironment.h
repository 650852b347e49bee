// The environment of a program started through the proxy: proxy variables for
// both cases of their names, and the CA variables of the common TLS stacks.
#pragma once

#include <string>
#include <vector>

namespace wirelens {

// "http://HOST:PORT" for the address the proxy listens on; an unspecified
// address (0.0.0.0, [::]) becomes the loopback one of its family.
std::string ProxyUrlFor(const std::string& listenAddress);

struct LaunchSettings {
  std::vector<std::string> argv;  // the program and its arguments
  std::string proxyUrl;           // from ProxyUrlFor
  std::string caBundle;           // empty: no CA variables are set
  std::string caCertificate;      // for NODE_EXTRA_CA_CERTS (adds to Node's own roots)
};

// base (NAME=VALUE entries) with the launch variables set, replacing any
// earlier value. NO_PROXY / no_proxy are left as the user has them.
std::vector<std::string> LaunchEnvironment(const LaunchSettings& settings, const std::vector<std::string>& base);
// The current process's environment as NAME=VALUE entries.
std::vector<std::string> CurrentEnvironment();
// A warning when no_proxy/NO_PROXY in env keeps loopback origins away from
// the proxy; empty otherwise.
std::string NoProxyWarning(const std::vector<std::string>& env);

}  // namespace wirelens
