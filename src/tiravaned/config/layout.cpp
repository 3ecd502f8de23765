/*
 * Checks the keys of a layout section and works out which part of the screen each LED of the strip
 * covers. For a frame, RingIndex turns the strip's LED number into a clockwise ring position and
 * RingRegion turns that into a slot on one side; a grid goes through rows and columns in
 * GridRegion. LayoutRegion then squeezes either result into the layout's area. The geometry
 * divides by LED counts without checking them, so it relies on a layout that ReadLayout accepted.
 */
#include "config/layout.h"

#include <algorithm>

#include "numbers.h"
#include "textutils.h"
#include "words.h"

namespace {

// Bounds each single count and also a grid's product, so the sum of a frame's four sides stays at
// or below 262144 and fits an int.
constexpr int kMaxCount = 65536;

const char* const kCommonKeys[] = {"shape", "start", "area"};
const char* const kFrameKeys[] = {"top", "right",  "bottom", "left",
                                  "gap", "offset", "depth",  "direction"};
const char* const kGridKeys[] = {"columns", "rows", "serpentine"};

template <size_t N>
bool Among(const std::string& key, const char* const (&keys)[N]) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Keeps references to the caller's name, keys and error variables, so a reader must not outlive
// the call that made it. Checks stop at the first fault, reported through Fail.
class CLayoutReader {
 public:
  CLayoutReader(const std::string& name, int line, const ConfigSection& keys, std::string& error,
                int& errorline)
      : m_name(name), m_line(line), m_keys(keys), m_error(error), m_errorline(errorline) {}

  bool Read(SLayout& layout) {
    // A mistyped key is named before anything it may leave missing.
    const ConfigValue* unknown = nullptr;
    std::string unknownkey;
    for (const auto& [key, value] : m_keys) {
      if (Among(key, kCommonKeys) || Among(key, kFrameKeys) || Among(key, kGridKeys)) continue;
      // The map is ordered by key name, not by position in the file, so the lowest line number is
      // kept to report the mistake that comes first in the file.
      if (!unknown || value.line < unknown->line) {
        unknown = &value;
        unknownkey = key;
      }
    }
    if (unknown) return Fail(unknown->line, "unknown key " + unknownkey + " in " + Title());

    // Starting from a fresh layout lets absent keys fall back to the defaults instead of to what
    // the caller passed in.
    layout = SLayout();
    if (const ConfigValue* v = Find("shape")) {
      if (v->value == "frame")
        layout.shape = LayoutShape::Frame;
      else if (v->value == "grid")
        layout.shape = LayoutShape::Grid;
      else
        return Fail(v->line, "shape must be frame or grid");
    }
    const bool frame = layout.shape == LayoutShape::Frame;
    // This has to wait until the shape is known, as the first pass accepts the keys of both
    // shapes.
    for (const auto& [key, value] : m_keys) {
      if (frame && Among(key, kGridKeys))
        return Fail(value.line, key + " is a key of grid layouts, and this one is a frame");
      if (!frame && Among(key, kFrameKeys))
        return Fail(value.line, key + " is a key of frame layouts, and this one is a grid");
    }
    if (!ReadStart(layout.start) || !ReadArea(layout.area)) return false;
    return frame ? ReadFrame(layout) : ReadGrid(layout);
  }

 private:
  bool Fail(int line, const std::string& text) {
    m_error = text;
    m_errorline = line;
    return false;
  }

  std::string Title() const { return "[layout " + m_name + "]"; }

  const ConfigValue* Find(const char* key) const {
    auto it = m_keys.find(key);
    return it == m_keys.end() ? nullptr : &it->second;
  }

  // An absent key counts as success and leaves value at its default; callers that require the key
  // must look for it themselves.
  bool ReadCount(const char* key, int min, int& value) {
    const ConfigValue* v = Find(key);
    if (!v) return true;
    if (ParseInt(v->value, min, kMaxCount, value)) return true;
    return Fail(v->line, std::string(key) + " must be a whole number " + std::to_string(min) +
                             " to " + std::to_string(kMaxCount));
  }

  bool ReadStart(LayoutCorner& start) {
    const ConfigValue* v = Find("start");
    if (!v) return true;
    static const std::pair<const char*, LayoutCorner> corners[] = {
        {"top-left", LayoutCorner::TopLeft},
        {"top-right", LayoutCorner::TopRight},
        {"bottom-right", LayoutCorner::BottomRight},
        {"bottom-left", LayoutCorner::BottomLeft}};
    for (const auto& [word, corner] : corners) {
      if (v->value == word) {
        start = corner;
        return true;
      }
    }
    return Fail(v->line, "start must be top-left, top-right, bottom-right or bottom-left");
  }

  bool ReadArea(SRegion& area) {
    const ConfigValue* v = Find("area");
    if (!v) return true;
    const std::vector<std::string_view> words = SplitWords(v->value);
    double* const values[] = {&area.hstart, &area.hend, &area.vstart, &area.vend};
    bool ok = words.size() == 4;
    for (size_t i = 0; ok && i < 4; i++)
      ok = ParseDecimal(words[i], 0.0, 1.0, *values[i]) == NumberResult::Ok;
    // Equal ends are refused too, so an accepted area has a width and a height above zero. The
    // values are parsed straight into area, which may be partly changed when this fails.
    if (!ok || area.hstart >= area.hend || area.vstart >= area.vend)
      return Fail(v->line,
                  "area must be HSTART HEND VSTART VEND, fractions 0 to 1, starts below ends");
    return true;
  }

  bool ReadFrame(SLayout& layout) {
    if (!ReadCount("top", 0, layout.top) || !ReadCount("right", 0, layout.right) ||
        !ReadCount("bottom", 0, layout.bottom) || !ReadCount("left", 0, layout.left) ||
        !ReadCount("gap", 0, layout.gap))
      return false;
    // The count is needed before offset can be checked, and a count of 0 would make RingIndex take
    // a remainder by zero.
    const int count = LayoutLedCount(layout);
    if (count == 0)
      return Fail(m_line, Title() + " needs LEDs on at least one side: top, right, bottom or left");
    if (const ConfigValue* v = Find("direction")) {
      if (v->value != "clockwise" && v->value != "counterclockwise")
        return Fail(v->line, "direction must be clockwise or counterclockwise");
      layout.clockwise = v->value == "clockwise";
    }
    if (const ConfigValue* v = Find("offset")) {
      if (!ParseInt(v->value, 0, count - 1, layout.offset))
        return Fail(v->line, "offset must be a whole number 0 to " + std::to_string(count - 1) +
                                 ", below the layout's " + std::to_string(count) + " LEDs");
    }
    if (const ConfigValue* v = Find("depth")) {
      // The range given to ParseDecimal includes 0, so a depth of 0, which would give regions
      // without any extent, is refused separately.
      if (ParseDecimal(v->value, 0.0, 0.5, layout.depth) != NumberResult::Ok || layout.depth <= 0.0)
        return Fail(v->line, "depth must be a fraction above 0, at most 0.5");
    }
    return true;
  }

  bool ReadGrid(SLayout& layout) {
    // ReadCount lets a missing key pass with the default of 0, by which GridRegion would divide,
    // so presence is checked first.
    for (const char* key : {"columns", "rows"})
      if (!Find(key)) return Fail(m_line, Title() + " needs " + key);
    if (!ReadCount("columns", 1, layout.columns) || !ReadCount("rows", 1, layout.rows))
      return false;
    // Widened before multiplying: 65536 times 65536 is 2^32 and would overflow an int. Find cannot
    // return null here, since rows was required above.
    if (int64_t(layout.columns) * layout.rows > kMaxCount)
      return Fail(Find("rows")->line,
                  "columns times rows must be at most " + std::to_string(kMaxCount) + " LEDs");
    if (const ConfigValue* v = Find("serpentine")) {
      if (!ParseBoolWord(v->value, layout.serpentine))
        return Fail(v->line, "serpentine must be on or off");
    }
    return true;
  }

  const std::string& m_name;
  int m_line;
  const ConfigSection& m_keys;
  std::string& m_error;
  int& m_errorline;
};

// Slot k of n equal slots along one edge.
void Slot(int k, int n, double& start, double& end) {
  // The end of slot k and the start of slot k + 1 come from the same division, so neighbours meet
  // exactly. Slot 1 of 4 is 0.25 to 0.5.
  start = double(k) / n;
  end = double(k + 1) / n;
}

// The ring position of strip LED i.
int RingIndex(const SLayout& l, int i) {
  const int n = LayoutLedCount(l);
  int corner = 0;
  // The corner is the ring position where the side clockwise after it begins. With top 4, right 2,
  // bottom 4 and left 2, bottom-right gives 6. It can equal n when the left side has no LEDs; the
  // remainder below wraps that to 0.
  switch (l.start) {
    case LayoutCorner::TopLeft:
      corner = 0;
      break;
    case LayoutCorner::TopRight:
      corner = l.top;
      break;
    case LayoutCorner::BottomRight:
      corner = l.top + l.right;
      break;
    case LayoutCorner::BottomLeft:
      corner = l.top + l.right + l.bottom;
      break;
  }
  // Position p along the strip's way round; counterclockwise walks the ring backwards from the
  // position just before the corner.
  const int p = (l.offset + i) % n;
  // In C++ a remainder takes the sign of the dividend, hence the added n. With 12 LEDs, corner 0
  // and p 0, -1 % 12 is -1, which becomes 11, the last LED of the left side.
  return l.clockwise ? (corner + p) % n : ((corner - 1 - p) % n + n) % n;
}

// Position r of the ring of a frame, which runs clockwise from the top left corner: along the
// top left to right, down the right side, along the bottom right to left (skipping the gap), up
// the left side.
SRegion RingRegion(const SLayout& l, int r) {
  const double d = l.depth;
  // Each side passed is subtracted from r, so every test compares an index within its own side. A
  // side without LEDs is never entered, which keeps Slot from dividing by zero.
  if (r < l.top) {
    SRegion region{0.0, 0.0, 0.0, d};
    Slot(r, l.top, region.hstart, region.hend);
    return region;
  }
  r -= l.top;
  if (r < l.right) {
    SRegion region{1.0 - d, 1.0, 0.0, 0.0};
    Slot(r, l.right, region.vstart, region.vend);
    return region;
  }
  r -= l.right;
  if (r < l.bottom) {
    // Of the bottom + gap slots, the right floor(bottom / 2) and the left ceil(bottom / 2) hold
    // LEDs, taken from the right.
    const int slots = l.bottom + l.gap;
    const int right = l.bottom / 2;
    // With bottom 5 and gap 2 there are 7 slots and right is 2: r 0 and 1 take slots 6 and 5, r 2
    // to 4 take slots 2, 1 and 0, and slots 3 and 4 stay empty.
    const int k = r < right ? slots - 1 - r : (l.bottom + 1) / 2 - 1 - (r - right);
    SRegion region{0.0, 0.0, 1.0 - d, 1.0};
    Slot(k, slots, region.hstart, region.hend);
    return region;
  }
  r -= l.bottom;
  SRegion region{0.0, d, 0.0, 0.0};
  // The ring climbs this side, so r 0 is the lowest slot: with 3 LEDs it covers 2/3 to 1.
  Slot(l.left - 1 - r, l.left, region.vstart, region.vend);
  return region;
}

// Strip LED i of a grid.
SRegion GridRegion(const SLayout& l, int i) {
  const bool fromtop = l.start == LayoutCorner::TopLeft || l.start == LayoutCorner::TopRight;
  const bool fromleft = l.start == LayoutCorner::TopLeft || l.start == LayoutCorner::BottomLeft;
  const int r = i / l.columns;
  int c = i % l.columns;
  // The column is reversed before the start corner is applied, so a serpentine works alike from
  // all four corners. With 4 columns, LED 4 gets column 3, next to LED 3 in the neighbouring row.
  if (l.serpentine && r % 2 == 1) c = l.columns - 1 - c;
  SRegion region;
  Slot(fromtop ? r : l.rows - 1 - r, l.rows, region.vstart, region.vend);
  Slot(fromleft ? c : l.columns - 1 - c, l.columns, region.hstart, region.hend);
  return region;
}

// Into [start, end]; the ends map exactly, so regions at the area's edges meet its edges.
double Into(double f, double start, double end) {
  if (f <= 0.0) return start;
  // Computing start + (end - start) could be off by a rounding error, so end itself is returned.
  if (f >= 1.0) return end;
  return start + f * (end - start);
}

}  // namespace

bool ReadLayout(const std::string& name, int line, const ConfigSection& keys, SLayout& layout,
                std::string& error, int& errorline) {
  return CLayoutReader(name, line, keys, error, errorline).Read(layout);
}

// The gap is not counted, as its slots hold no LEDs. The product fits an int because ReadGrid
// limits it.
int LayoutLedCount(const SLayout& layout) {
  if (layout.shape == LayoutShape::Grid) return layout.columns * layout.rows;
  return layout.top + layout.right + layout.bottom + layout.left;
}

std::vector<int> LayoutSides(const SLayout& layout) {
  const int n = LayoutLedCount(layout);
  std::vector<int> sides(n);
  for (int i = 0; i < n; i++) {
    if (layout.shape == LayoutShape::Grid) {
      sides[i] = i / layout.columns;
      continue;
    }
    const int r = RingIndex(layout, i);
    // The sums grow in the ring's clockwise order, so the first one above r names the side. They
    // must follow the same order as RingRegion.
    sides[i] = r < layout.top                                  ? kSideTop
               : r < layout.top + layout.right                 ? kSideRight
               : r < layout.top + layout.right + layout.bottom ? kSideBottom
                                                               : kSideLeft;
  }
  return sides;
}

SRegion LayoutRegion(const SLayout& layout, int led) {
  // Up to here the region is relative to the area, so depth is a fraction of the area as well: 0.1
  // in an area half the screen high reaches 0.05 of the screen.
  SRegion r = layout.shape == LayoutShape::Grid ? GridRegion(layout, led)
                                                : RingRegion(layout, RingIndex(layout, led));
  const SRegion& a = layout.area;
  r.hstart = Into(r.hstart, a.hstart, a.hend);
  r.hend = Into(r.hend, a.hstart, a.hend);
  r.vstart = Into(r.vstart, a.vstart, a.vend);
  r.vend = Into(r.vend, a.vstart, a.vend);
  return r;
}
