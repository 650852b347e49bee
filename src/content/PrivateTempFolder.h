// The user's own folder for temporary files: $TMPDIR (or /tmp)/wirelens-<uid>,
// mode 0700, owned by the user and not a link, so no one else can read,
// replace or plant files in it.
#pragma once

#include <string>

namespace wirelens {

// The folder's path with a trailing '/', made when missing; a run folder of
// our own (mkdtemp) when another user holds the usual name; empty when
// neither could be made.
std::string PrivateTempFolder();

}  // namespace wirelens
