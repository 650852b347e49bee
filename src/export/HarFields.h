// The parts of a captured header text a HAR entry is made of: the start
// line's words and the fields in their order, repeated ones kept.
#pragma once

#include <string_view>
#include <vector>

namespace wirelens {

struct HarField {
  std::string_view name;
  std::string_view value;  // leading white space dropped
};

struct HarHeaderParts {
  // Request: method, target, version. Response: version, status code, reason.
  std::string_view first, second, third;
  std::vector<HarField> fields;
};

// Up to the empty line (or a NUL); a line without a colon is not a field.
HarHeaderParts SplitHeader(std::string_view headerText);
// Field lines alone ("name: value" CR LF each, as trailers are kept), read as
// SplitHeader reads the lines after the start line.
std::vector<HarField> SplitFields(std::string_view lines);

// The value of the first field named name (any case), or empty.
std::string_view FieldValue(const HarHeaderParts& parts, std::string_view name);

// The status code of a response start line's second word; 0 when it is not one.
int StatusCode(std::string_view word);

}  // namespace wirelens
