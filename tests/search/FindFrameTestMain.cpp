// GoogleTest with a QApplication: the frame's widgets need one.
#include <QApplication>

#include <gtest/gtest.h>

#include "views/PreviewPages.h"

int main(int argc, char** argv) {
  wirelens::RegisterPreviewScheme();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
