/*
 * Maps a side's Content-Type header to a file extension without a dot. The subtype is looked up in
 * a fixed table of 44 rows, and a subtype that is not listed is returned as it stands. A side with
 * no Content-Type value gets "log". SafeExtension is the separate filter that makes such a result
 * fit in a file name.
 */
#include "http/ContentType.h"

#include <array>
#include <utility>

#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Subtype to extension; subtypes not listed are their own extension.
constexpr std::array<Row, 44> kExtensions{{
    {"", "txt"},
    {"css", "txt"},
    {"octet-stream", "exe"},
    {"java-archive", "jar"},
    {"java-serialized-object", "ser"},
    {"java-vm", "class"},
    {"msword", "doc"},
    {"postscript", "ps"},
    {"vnd.ms-excel", "xls"},
    {"vnd.ms-powerpoint", "ppt"},
    {"vnd.ms-project", "mpp"},
    {"winhlp", "hlp"},
    {"x-javascript", "txt"},
    {"x-java-jnlp-file", "jnlp"},
    {"x-asap", "asp"},
    {"x-gtar", "gtar"},
    {"x-javascript-config", "jsc"},
    {"x-msaccess", "mdb"},
    {"x-msmetafile", "wmf"},
    {"x-mspublisher", "pub"},
    {"x-mswrite", "wri"},
    {"x-net-install", "ins"},
    {"x-ns-proxy-autoconfig", "proxy"},
    {"x-tar", "tar"},
    {"x-tex", "tex"},
    {"x-perl", "pl"},
    {"x-texinfo", "texinfo"},
    {"xml-dtd", "dtd"},
    {"xslt+xml", "xslt"},
    {"basic", "au"},
    {"x-aiff", "aif"},
    {"x-wav", "wav"},
    {"x-icon", "ico"},
    {"x-rgb", "rgb"},
    {"x-xbitmap", "xbm"},
    {"plain", "txt"},
    {"richtext", "rtx"},
    {"tab-separated-values", "tsv"},
    {"x-mpeg2", "mpv2"},
    {"msvideo", "avi"},
    {"quicktime", "mov"},
    {"x-gzip", "gz"},
    {"x-mpeg", "mp2"},
    {"x-mpeg3", "mp3"},
}};

// The part after the first "/" of the type, cut at the first ";" or space.
std::string_view Subtype(std::string_view value) {
  // For "text/html; charset=utf-8" the cut leaves "text/html", and the subtype is "html".
  value = value.substr(0, value.find_first_of("; "));
  std::size_t slash = value.find('/');
  // A value with no "/" gives an empty subtype, which the table's first row turns into "txt".
  return slash == std::string_view::npos ? std::string_view() : value.substr(slash + 1);
}

}  // namespace

std::string ContentTypeToExtension(std::string_view headerText) {
  // The lookup already trims and lower-cases the value.
  std::string value = GetHeaderValue("content-type:", headerText);
  if (value.empty()) return "log";
  std::string_view subtype = Subtype(value);
  // A linear search comparing whole strings exactly; the first equal key wins.
  for (const auto& [key, extension] : kExtensions) {
    if (key == subtype) return std::string(extension);
  }
  // An unlisted subtype comes back unfiltered, so it may hold any byte of the value except ";" and
  // space.
  return std::string(subtype);
}

std::string SafeExtension(std::string_view extension) {
  std::string safe(extension);
  // Works byte by byte and never changes the length: each byte of a multi-byte UTF-8 character
  // becomes its own "_", and an empty extension stays empty.
  for (char& c : safe) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-' || c == '+';
    if (!ok) c = '_';
  }
  return safe;
}

}  // namespace wirelens
