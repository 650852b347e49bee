// Splits a URL's extra information into its parameters, undecoded.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wirelens {

struct UrlParameters {
  std::string displayText;
  std::vector<std::pair<std::string, std::string>> parameters;  // name, value
};

UrlParameters SplitUrlParameters(std::string_view extraInfo);

}  // namespace wirelens
