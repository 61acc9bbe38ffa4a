#include <gtest/gtest.h>
#include "platform/result.h"
TEST(Result, WrapsWithFullWidthColon) {
  EXPECT_EQ(orvel::wrapError("外层", orvel::Error{"内层"}).text, "外层：内层");
}
