#include <gtest/gtest.h>

#include "window/sizing.h"

namespace orvel {
namespace {

TEST(WindowSizing, OpeningSizeAndPlaceFollowDpiAndWorkArea) {
  struct Case {
    unsigned dpi;
    ScreenRect work;
    Placement want;
  };
  const Case cases[] = {
      // 144 DPI on a large monitor: 1.5 × 1080 × 720, centred.
      {144, {0, 0, 3840, 2100}, {(3840 - 1620) / 2, (2100 - 1080) / 2, 1620, 1080}},
      // A 1366 × 728 work area at 96 DPI: the height gives way to the margin.
      {96, {0, 0, 1366, 728}, {143, 12, 1080, 704}},
      // Both sides limited, a work area not at the origin (a second monitor, a taskbar on the left).
      {96, {1920 + 60, 0, 1920 + 60 + 1000, 700}, {1920 + 60 + 12, 12, 976, 676}},
      {120, {0, 0, 2560, 1400}, {(2560 - 1350) / 2, (1400 - 900) / 2, 1350, 900}},
  };
  for (const auto& c : cases) {
    Placement p = windowPlacement(c.dpi, c.work);
    EXPECT_EQ(p.width, c.want.width) << c.dpi;
    EXPECT_EQ(p.height, c.want.height) << c.dpi;
    EXPECT_EQ(p.x, c.want.x) << c.dpi;
    EXPECT_EQ(p.y, c.want.y) << c.dpi;
  }
}

TEST(WindowSizing, MinimumSizeAndCornerScaleWithDpi) {
  EXPECT_EQ(minimumTrackSize(96).width, 880);
  EXPECT_EQ(minimumTrackSize(96).height, 540);
  EXPECT_EQ(minimumTrackSize(144).width, 1320);
  EXPECT_EQ(minimumTrackSize(144).height, 810);
  EXPECT_EQ(cornerDiameter(96), 24);
  EXPECT_EQ(cornerDiameter(144), 36);
}

}  // namespace
}  // namespace orvel
