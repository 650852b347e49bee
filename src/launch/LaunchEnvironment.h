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
  std::string wgetSettings;       // WGETRC: wget (GnuTLS) reads no SSL_CERT_FILE
  std::string publicKeyPin;       // the authority's pin, for Chromium (NSS reads no bundle)
  std::string browserProfile;     // Chromium's profile folder when the user's is in use
};

// base (NAME=VALUE entries) with the launch variables set, replacing any
// earlier value: the proxy for both cases of the names and for node
// (NODE_USE_ENV_PROXY), the CA variables when there is a bundle, WGETRC.
// NO_PROXY / no_proxy are left as the user has them.
std::vector<std::string> LaunchEnvironment(const LaunchSettings& settings, const std::vector<std::string>& base);
// The value of name in env (NAME=VALUE entries); empty when unset.
std::string EnvironmentValue(const std::vector<std::string>& env, const std::string& name);
// The current process's environment as NAME=VALUE entries.
std::vector<std::string> CurrentEnvironment();
// A warning when no_proxy/NO_PROXY in env keeps loopback origins away from
// the proxy; empty otherwise.
std::string NoProxyWarning(const std::vector<std::string>& env);

}  // namespace wirelens
