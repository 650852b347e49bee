// Streaming reader of a HAR file: log.entries are handed out one at a time as
// the parser reaches their end, so memory holds one entry, never the file.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>

#include "tapline/HarEntry.h"

namespace tapline {

// index is 1-based, in file order. Returns false to stop reading.
using HarEntrySink = std::function<bool(HarEntry&& entry, std::size_t index)>;

// Reads the whole stream unless the sink stops it. An entry of the wrong shape
// (a field missing or of another type, a status out of range, not an object)
// reaches the sink all the same, with HarEntry::unreadable saying why. Returns
// false with error ("NAME: what is wrong", "NAME: entry N: not valid JSON:
// ...") when the file is not JSON, is cut short or has no log.entries; the
// entries before the fault have reached the sink.
bool ReadHarEntries(std::istream& in, const std::string& name, const HarEntrySink& sink,
                    std::string& error);

// log.creator.name, or empty. Stops parsing as soon as it is found, so the
// usual layout (creator before entries) costs only the file's first bytes.
std::string FindHarCreatorName(std::istream& in);

}  // namespace tapline
