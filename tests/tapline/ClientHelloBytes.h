// What an OpenSSL client sends first, asking for a name and offering protocols.
#pragma once

#include <string>
#include <vector>

std::string ClientHelloBytes(const std::string& name, const std::vector<std::string>& protocols);
