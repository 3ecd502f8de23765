// CBorderDetector: the black bars of a letterboxed (top and bottom) or pillarboxed (left and
// right) picture, found on the sample grid of each frame. Bars are taken only in pairs that match
// within one row (column), only once they stayed the same for kFramesToTake frames (a dark scene
// passing does not make them flicker), and dropped at once when picture appears in them; a wholly
// black frame changes nothing.
#ifndef LIBTIRAVANE_BORDERDETECTOR_H
#define LIBTIRAVANE_BORDERDETECTOR_H

#include <cstdint>

// Rows (top, bottom) and columns (left, right) of bars at each edge of the grid.
struct Border {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

inline bool operator==(const Border& a, const Border& b) {
  return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
}

// The bars of one frame as they are: at each edge, the rows (columns) whose every sample has all
// three channels at or below level. cells holds width x height samples row by row, each red,
// green and blue in bits 16-23, 8-15 and 0-7 (the bits above are not read). A wholly black frame
// has top and bottom equal to height, left and right to width.
Border MeasureBorder(const uint32_t* cells, int width, int height, int level);

class CBorderDetector {
 public:
  static constexpr int kFramesToTake = 5;

  // threshold: 0 to 1; a sample is black when no channel is above threshold x 255.
  explicit CBorderDetector(double threshold);

  double Threshold() const { return m_threshold; }
  // The border in effect.
  const Border& Current() const { return m_current; }

  // Looks at one frame (as MeasureBorder takes it) and returns the border in effect for it. A
  // grid of another size starts afresh.
  const Border& Update(const uint32_t* cells, int width, int height);

 private:
  // One pair of opposite bars: rows for the letterbox, columns for the pillarbox.
  struct Pair {
    int near = 0;
    int far = 0;
    bool operator==(const Pair& o) const { return near == o.near && far == o.far; }
  };
  struct Axis {
    Pair current;
    Pair pending;   // wider bars seen in the last count frames
    int count = 0;  // 0: nothing pending
  };

  static void Step(Axis& axis, Pair measured);

  double m_threshold;
  int m_level;  // threshold x 255, rounded down: channels at or below it are black
  int m_width = 0;
  int m_height = 0;
  Axis m_rows;
  Axis m_columns;
  Border m_current;
};

#endif
