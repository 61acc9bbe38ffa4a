// The window's opening size and place, and its smallest size, from the DPI and the
// work area of its monitor. Pure arithmetic, so it is tested on every platform.
#pragma once

namespace orvel {

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
};

// 1080 × 720 at 96 DPI, scaled, never larger than the work area less a small margin,
// centred in the work area.
inline Placement windowPlacement(unsigned dpi, const ScreenRect& work) {
  const int d = static_cast<int>(dpi);
  const int margin = d * 24 / 96;
  Placement p;
  p.width = work.width() - margin < d * 1080 / 96 ? work.width() - margin : d * 1080 / 96;
  p.height = work.height() - margin < d * 720 / 96 ? work.height() - margin : d * 720 / 96;
  p.x = work.left + (work.width() - p.width) / 2;
  p.y = work.top + (work.height() - p.height) / 2;
  return p;
}

struct MinSize {
  int width = 0, height = 0;
};

inline MinSize minimumTrackSize(unsigned dpi) {
  const int d = static_cast<int>(dpi);
  return {d * 880 / 96, d * 540 / 96};
}

// Width and height of the corner ellipse of the rounded region: a 12-pixel radius at 96 DPI.
inline int cornerDiameter(unsigned dpi) { return static_cast<int>(dpi) * 24 / 96; }

}  // namespace orvel
