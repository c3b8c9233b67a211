// The main of a test program that reads PDFs: the reading processes are
// copies of the program that runs them, so it must be able to become one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdf_parser/pdf_parser.h"

int main(int argc, char** argv) {
  zelvane::pdf_parser::become_reader_if_asked();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
