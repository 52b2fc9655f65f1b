// The script tests run offscreen unless told otherwise: under Xvfb ctest
// sets QT_QPA_PLATFORM=xcb, and the clicks then go through the X server.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
