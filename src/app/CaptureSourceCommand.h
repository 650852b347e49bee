// Capture Source...: asks for a source and switches the window to it.
#pragma once

namespace wirelens {

class CMainFrame;

void RunCaptureSourceCommand(CMainFrame& frame);

}  // namespace wirelens
