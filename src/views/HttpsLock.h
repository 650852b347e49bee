// The small padlock the traffic grid puts before the URL of an exchange read
// through HTTPS interception, so such rows stand out at a glance.
#pragma once

#include <QIcon>

namespace wirelens {

// Drawn once, at the sizes a grid row uses; the rows stay light in every
// theme, so one dark ink serves them all.
const QIcon& HttpsLockIcon();

}  // namespace wirelens
