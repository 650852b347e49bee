// wirelens: the window.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "app/CWirelensApp.h"
#include "base/CommandIds.h"
#include "shell/IconPainter.h"
#include "app/WindowOptions.h"
#include "views/PreviewPages.h"

namespace {

// The usage needs no display: it is printed before the application object,
// which aborts where no display can be opened.
bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) {
    std::fputs(wirelens::WindowUsage().c_str(), stdout);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // The browser engine refuses to start as root with its sandbox on.
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  wirelens::RegisterPreviewScheme();  // before the application object
  QApplication application(argc, argv);  // takes the arguments Qt understands
  QApplication::setOrganizationName(QStringLiteral("Tollwick"));
  QApplication::setApplicationName(QStringLiteral("Wirelens"));
  QApplication::setWindowIcon(wirelens::PictureIcon(wirelens::IDI_APP));  // every window and dialog
  std::vector<std::string> args;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
  std::string error;
  auto options = wirelens::ParseWindowOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "wirelens: %s\n", error.c_str());
    return 2;
  }
  wirelens::CWirelensApp app(*options);
  return app.Run();
}
