/*
 * Builds a launched program's environment as NAME=VALUE entries. Set replaces every entry of a
 * name with one new entry at the end, and LaunchEnvironment applies it to the proxy, wget and CA
 * variables. EnvironmentValue and NoProxyWarning read entries back by name. ProxyUrlFor turns a
 * listen address into the URL the proxy variables carry.
 */
#include "launch/LaunchEnvironment.h"

#include <algorithm>
#include <sstream>

extern char** environ;

namespace wirelens {
namespace {

// An entry with no '=' counts as its own name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

void Set(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // Every earlier entry of the name is removed first, so a duplicate in base cannot shadow the new
  // value.
  std::erase_if(env, [&](const std::string& e) { return NameOf(e) == name; });
  env.push_back(name + "=" + value);
}

bool ListsLoopback(const std::string& list) {
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    // Only spaces are removed, so " localhost" still matches.
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    // The wildcard, localhost, any 127. address or ::1 send loopback requests around the proxy.
    if (item == "*" || item == "localhost" || item.rfind("127.", 0) == 0 || item == "::1" || item == "[::1]") return true;
  }
  return false;
}

}  // namespace

std::string ProxyUrlFor(const std::string& listenAddress) {
  std::size_t colon = listenAddress.rfind(':');
  std::string host = colon == std::string::npos ? listenAddress : listenAddress.substr(0, colon);
  // With no colon, the port defaults to 8888.
  std::string port = colon == std::string::npos ? "8888" : listenAddress.substr(colon + 1);
  if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
  if (host == "[::]") host = "[::1]";
  return "http://" + host + ":" + port;
}

std::vector<std::string> LaunchEnvironment(const LaunchSettings& settings, const std::vector<std::string>& base) {
  std::vector<std::string> env = base;
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) Set(env, name, settings.proxyUrl);
  // Node (22.21, 24.5 and later) reads the proxy variables only when told to.
  Set(env, "NODE_USE_ENV_PROXY", "1");
  if (!settings.wgetSettings.empty()) Set(env, "WGETRC", settings.wgetSettings);
  // Node adds NODE_EXTRA_CA_CERTS to its built-in roots. The bundle, not the
  // authority's own file: the authority's folder is read once, when the
  // bundle is made, so a link changed later cannot send a program elsewhere.
  if (!settings.caBundle.empty()) {
    for (const char* name :
         {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "REQUESTS_CA_BUNDLE", "GIT_SSL_CAINFO", "NODE_EXTRA_CA_CERTS"})
      Set(env, name, settings.caBundle);
  }
  return env;
}

std::string EnvironmentValue(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& entry : env)
    if (NameOf(entry) == name) return entry.substr(name.size() + 1);
  return {};
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::string NoProxyWarning(const std::vector<std::string>& env) {
  for (const std::string& entry : env) {
    std::string name = NameOf(entry);
    if ((name == "no_proxy" || name == "NO_PROXY") && ListsLoopback(entry.substr(name.size() + 1)))
      return name + " lists this machine: the program's requests to loopback origins bypass the proxy and are "
                    "not captured";
  }
  return {};
}

}  // namespace wirelens
