// GoogleTest with a QApplication: the dialogs need one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // A test answers the modal windows it expects at once; one still up a while
  // later was not expected: fail instead of waiting for a user forever.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "unexpected modal window: " << modal->windowTitle().toStdString() << " "
                    << modal->metaObject()->className();
      modal->reject();
    }
  });
  watchdog.start(500);
  return RUN_ALL_TESTS();
}
