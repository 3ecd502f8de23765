/*
 * Checks which region of the picture an LED covers when a strip is laid out as a frame or a grid,
 * and how a section's text becomes such a layout. The geometry tests fill an SLayout, collect its
 * regions by index through LayoutRegions and compare them with ExpectRegions. A region's place in
 * the list is the LED's index on the strip, so order counts as much as coordinates. Coordinates
 * are fractions that grow rightwards and downwards from the top left. Fields that a test leaves
 * alone keep their defaults, and the expected values rely on those.
 */
#include "config/layout.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<SRegion> LayoutRegions(const SLayout& layout) {
  std::vector<SRegion> regions;
  for (int i = 0; i < LayoutLedCount(layout); i++) regions.push_back(LayoutRegion(layout, i));
  return regions;
}

// The size check has to be fatal because the loop indexes expected by actual's size. ASSERT_EQ
// returns from this helper alone, so the calling test still goes on to its later checks.
void ExpectRegions(const std::vector<SRegion>& actual, const std::vector<SRegion>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); i++) {
    SCOPED_TRACE("LED " + std::to_string(i));
    EXPECT_DOUBLE_EQ(actual[i].hstart, expected[i].hstart);
    EXPECT_DOUBLE_EQ(actual[i].hend, expected[i].hend);
    EXPECT_DOUBLE_EQ(actual[i].vstart, expected[i].vstart);
    EXPECT_DOUBLE_EQ(actual[i].vend, expected[i].vend);
  }
}

// A frame of 2 LEDs on the top and bottom and 2 on each side, depth a quarter. Slots are named
// by side and index: T0 T1 left to right, R0 R1 and L0 L1 top to bottom, B0 B1 left to right.
const std::map<std::string, SRegion> kSlots = {
    {"T0", {0, 0.5, 0, 0.25}}, {"T1", {0.5, 1, 0, 0.25}}, {"R0", {0.75, 1, 0, 0.5}},
    {"R1", {0.75, 1, 0.5, 1}}, {"B0", {0, 0.5, 0.75, 1}}, {"B1", {0.5, 1, 0.75, 1}},
    {"L0", {0, 0.25, 0, 0.5}}, {"L1", {0, 0.25, 0.5, 1}}};

struct SFrameCase {
  LayoutCorner start;
  bool clockwise;
  int offset;
  const char* slots;  // in strip order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in SFrameCase's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const SFrameCase& c, std::ostream* out) { *out << c.slots; }

class FrameTest : public testing::TestWithParam<SFrameCase> {};

TEST_P(FrameTest, RunsRoundFromItsStart) {
  SLayout layout;
  layout.top = layout.right = layout.bottom = layout.left = 2;
  layout.depth = 0.25;
  layout.start = GetParam().start;
  layout.clockwise = GetParam().clockwise;
  // The offset moves the start along the running direction, and the LEDs it passes go to the end.
  // Clockwise from the bottom right is B1 B0 L1 L0 T0 T1 R0 R1, so offset 1 begins at B0 and ends
  // with B1.
  layout.offset = GetParam().offset;
  std::vector<SRegion> expected;
  std::istringstream names(GetParam().slots);
  // at() throws on a name that kSlots lacks, so a typo in the table fails the test.
  for (std::string name; names >> name;) expected.push_back(kSlots.at(name));
  EXPECT_EQ(LayoutLedCount(layout), 8);
  ExpectRegions(LayoutRegions(layout), expected);
  // Each LED's side is the one its slot lies on.
  std::vector<int> sides;
  // The first stream is used up, so the names are read afresh. A side's number is its letter's
  // position in TRBL: T is 0, R 1, B 2 and L 3.
  std::istringstream again(GetParam().slots);
  for (std::string name; again >> name;) sides.push_back(int(std::string("TRBL").find(name[0])));
  EXPECT_EQ(LayoutSides(layout), sides);
}

// The corner and the direction together pick the first side: from the top left, clockwise runs
// along the top from T0, while counterclockwise runs down the left from L0. In the last row offset
// 7 of 8 LEDs amounts to one step back, from T0 to L0.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameTest,
    testing::Values(SFrameCase{LayoutCorner::TopLeft, true, 0, "T0 T1 R0 R1 B1 B0 L1 L0"},
                    SFrameCase{LayoutCorner::TopRight, true, 0, "R0 R1 B1 B0 L1 L0 T0 T1"},
                    SFrameCase{LayoutCorner::BottomRight, true, 0, "B1 B0 L1 L0 T0 T1 R0 R1"},
                    SFrameCase{LayoutCorner::BottomLeft, true, 0, "L1 L0 T0 T1 R0 R1 B1 B0"},
                    SFrameCase{LayoutCorner::TopLeft, false, 0, "L0 L1 B0 B1 R1 R0 T1 T0"},
                    SFrameCase{LayoutCorner::TopRight, false, 0, "T1 T0 L0 L1 B0 B1 R1 R0"},
                    SFrameCase{LayoutCorner::BottomRight, false, 0, "R1 R0 T1 T0 L0 L1 B0 B1"},
                    SFrameCase{LayoutCorner::BottomLeft, false, 0, "B0 B1 R1 R0 T1 T0 L0 L1"},
                    // From the bottom centre, either way round.
                    SFrameCase{LayoutCorner::BottomRight, true, 1, "B0 L1 L0 T0 T1 R0 R1 B1"},
                    SFrameCase{LayoutCorner::BottomLeft, false, 1, "B1 R1 R0 T1 T0 L0 L1 B0"},
                    SFrameCase{LayoutCorner::TopLeft, true, 7, "L0 T0 T1 R0 R1 B1 B0 L1"}));

struct SGapCase {
  int bottom, gap;
  LayoutCorner start;
  bool clockwise;
  std::vector<int> slots;  // bottom slots left to right, in strip order
};

void PrintTo(const SGapCase& c, std::ostream* out) {
  *out << c.bottom << " LEDs, gap " << c.gap << (c.clockwise ? " clockwise" : " counterclockwise");
}

class FrameGapTest : public testing::TestWithParam<SGapCase> {};

TEST_P(FrameGapTest, LeavesTheMiddleOfTheBottomEmpty) {
  const SGapCase& c = GetParam();
  SLayout layout;
  layout.bottom = c.bottom;
  layout.gap = c.gap;
  layout.start = c.start;
  layout.clockwise = c.clockwise;
  // The gap counts in LED widths, so it narrows the LEDs' slots. With 3 LEDs and a gap of 2 the
  // bottom has 5 slots, and the LED in slot 4 covers 0.8 to 1.
  const int slots = c.bottom + c.gap;
  std::vector<SRegion> expected;
  // The 0.9 stands for the default depth of a tenth, since the test sets none.
  for (int k : c.slots) expected.push_back({double(k) / slots, double(k + 1) / slots, 0.9, 1});
  ExpectRegions(LayoutRegions(layout), expected);
}

// When the LEDs don't split evenly, the extra one goes left of the gap: 3 LEDs with a gap of 2
// take slots 0, 1 and 4. Running clockwise reverses the order but not the split.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameGapTest,
    testing::Values(SGapCase{3, 2, LayoutCorner::BottomLeft, false, {0, 1, 4}},
                    SGapCase{3, 2, LayoutCorner::BottomRight, true, {4, 1, 0}},
                    SGapCase{4, 1, LayoutCorner::BottomLeft, false, {0, 1, 3, 4}},
                    SGapCase{2, 3, LayoutCorner::BottomLeft, false, {0, 4}},
                    SGapCase{1, 1, LayoutCorner::BottomLeft, false, {0}},
                    SGapCase{3, 0, LayoutCorner::BottomLeft, false, {0, 1, 2}}));

// Regions are scaled into the area, depth included. The left LED spans 0 to 0.5 across the whole
// frame, which becomes 0.5 + 0 * 0.5 = 0.5 to 0.5 + 0.5 * 0.5 = 0.75. The top LEDs come first
// because the default is clockwise from the top left.
TEST(FrameGeometryTest, AreaMapsEveryRegion) {
  SLayout layout;
  layout.top = 2;
  layout.left = 1;
  layout.depth = 0.5;
  layout.area = {0.5, 1, 0.25, 0.75};
  ExpectRegions(LayoutRegions(layout),
                {{0.5, 0.75, 0.25, 0.5}, {0.75, 1, 0.25, 0.5}, {0.5, 0.75, 0.25, 0.75}});
}

// EXPECT_EQ compares doubles exactly here. Neighbours must share the very same edge value and the
// outer edges must equal the area's, even though sevenths of 0.6 don't come out even in binary.
TEST(FrameGeometryTest, SidesSplitIntoEqualSlotsThatMeet) {
  SLayout layout;
  layout.top = 7;
  layout.area = {0.1, 0.7, 0, 1};
  const std::vector<SRegion> regions = LayoutRegions(layout);
  ASSERT_EQ(regions.size(), 7u);
  EXPECT_EQ(regions.front().hstart, 0.1);
  EXPECT_EQ(regions.back().hend, 0.7);
  for (size_t i = 1; i < regions.size(); i++) EXPECT_EQ(regions[i].hstart, regions[i - 1].hend);
}

struct SGridCase {
  LayoutCorner start;
  bool serpentine;
  std::vector<std::pair<int, int>> cells;  // (column, row) from the top left, in strip order
};

void PrintTo(const SGridCase& c, std::ostream* out) {
  *out << int(c.start) << (c.serpentine ? " serpentine" : "");
}

class GridTest : public testing::TestWithParam<SGridCase> {};

TEST_P(GridTest, FillsRowsFromItsStart) {
  SLayout layout;
  layout.shape = LayoutShape::Grid;
  layout.columns = 3;
  layout.rows = 2;
  layout.start = GetParam().start;
  layout.serpentine = GetParam().serpentine;
  std::vector<SRegion> expected;
  for (auto [c, r] : GetParam().cells)
    expected.push_back({c / 3.0, (c + 1) / 3.0, r / 2.0, (r + 1) / 2.0});
  EXPECT_EQ(LayoutLedCount(layout), 6);
  ExpectRegions(LayoutRegions(layout), expected);
  // A grid's parts are its rows, counted from the start.
  EXPECT_EQ(LayoutSides(layout), (std::vector<int>{0, 0, 0, 1, 1, 1}));
}

// A serpentine grid turns back at the end of a row: from the top left, (2, 0) is followed by (2,
// 1). Without it the next row begins again on the starting side, at (0, 1).
INSTANTIATE_TEST_SUITE_P(
    Table, GridTest,
    testing::Values(
        SGridCase{LayoutCorner::TopLeft, false, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        SGridCase{LayoutCorner::TopLeft, true, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}},
        SGridCase{LayoutCorner::TopRight, true, {{2, 0}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {2, 1}}},
        SGridCase{
            LayoutCorner::BottomRight, false, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
        SGridCase{
            LayoutCorner::BottomRight, true, {{2, 1}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {2, 0}}},
        SGridCase{
            LayoutCorner::BottomLeft, false, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}}));

TEST(LayoutKeysTest, ReadsEveryKey) {
  // An entry holds the value's text and the line it stands on.
  const ConfigSection frame = {{"shape", {"frame", 2}},
                               {"start", {"bottom-left", 3}},
                               {"direction", {"counterclockwise", 4}},
                               {"top", {"3", 5}},
                               {"right", {"4", 6}},
                               {"bottom", {"5", 7}},
                               {"left", {"6", 8}},
                               {"gap", {"2", 9}},
                               {"offset", {"17", 10}},
                               {"depth", {"0.5", 11}},
                               {"area", {"0.5 1 0 .25", 12}}};
  SLayout layout;
  std::string error;
  int line = 0;
  ASSERT_TRUE(ReadLayout("f", 1, frame, layout, error, line)) << error;
  EXPECT_EQ(layout.shape, LayoutShape::Frame);
  EXPECT_EQ(layout.start, LayoutCorner::BottomLeft);
  EXPECT_FALSE(layout.clockwise);
  // Giving each side its own decimal digit catches swapped keys in one check: 3 + 40 + 500 + 6000
  // = 6543.
  EXPECT_EQ(layout.top + layout.right * 10 + layout.bottom * 100 + layout.left * 1000, 6543);
  EXPECT_EQ(layout.gap, 2);
  EXPECT_EQ(layout.offset, 17);
  EXPECT_EQ(layout.depth, 0.5);
  EXPECT_EQ(layout.area.hstart, 0.5);
  EXPECT_EQ(layout.area.vend, 0.25);

  const ConfigSection grid = {{"shape", {"grid", 2}},
                              {"columns", {"16", 3}},
                              {"rows", {"9", 4}},
                              {"serpentine", {"on", 5}}};
  // The layout still holds the frame's values here. Getting TopLeft below shows that a missing
  // start key goes back to the default and doesn't keep the earlier bottom-left.
  ASSERT_TRUE(ReadLayout("g", 1, grid, layout, error, line)) << error;
  EXPECT_EQ(layout.shape, LayoutShape::Grid);
  EXPECT_EQ(layout.start, LayoutCorner::TopLeft);
  EXPECT_EQ(LayoutLedCount(layout), 144);
  EXPECT_TRUE(layout.serpentine);
}

}  // namespace
