// The terminal view, its output read back into a grid of cell colours.
#include "outputs/term.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "outputs/factory.h"
#include "outputtestsupport.h"

namespace {

using Colour = std::array<int, 3>;
// (row, column) from 1, as the terminal counts; only cells written with a colour are present.
using Grid = std::map<std::pair<int, int>, Colour>;

// Replays what the view wrote: cursor positions, background colours, resets and cells.
Grid Replay(const std::string& text) {
  Grid grid;
  int row = 1, col = 1;
  bool coloured = false;
  Colour colour = {0, 0, 0};
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !isalpha(static_cast<unsigned char>(text[end]))) end++;
      std::string args = text.substr(i + 2, end - i - 2);
      char command = text[end];
      if (command == 'H') {
        std::sscanf(args.c_str(), "%d;%d", &row, &col);
      } else if (command == 'm') {
        int r, g, b;
        if (std::sscanf(args.c_str(), "48;2;%d;%d;%d", &r, &g, &b) == 3) {
          colour = {r, g, b};
          coloured = true;
        } else if (args == "0") {
          coloured = false;
        }
      }
      i = end + 1;
    } else if (text[i] == '\x1b') {
      i += 2;  // save or restore the cursor
    } else {
      if (coloured) grid[{row, col}] = colour;
      col++;
      // A cell is one character: a blank or a two-byte middle dot.
      i += (static_cast<unsigned char>(text[i]) == 0xc2) ? 2 : 1;
    }
  }
  return grid;
}

TEST(TermOutputTest, DrawsEachLightAtItsRegionAndTheStatusUnder) {
  SOutputSetup setup;
  setup.name = "term";
  setup.type = "term";
  setup.leds = 4;
  // name, region h and v, then its one LED
  const Light regions[] = {{"top", 0.0, 1.0, 0.0, 0.2},
                           {"right", 0.8, 1.0, 0.2, 0.8},
                           {"bottom", 0.0, 1.0, 0.8, 1.0},
                           {"left", 0.0, 0.2, 0.2, 0.8}};
  for (const Light& region : regions) {
    SLightConfig light;
    static_cast<Light&>(light) = region;
    light.first = light.last = static_cast<int>(setup.lights.size());
    setup.lights.push_back(light);
  }

  char path[] = "/tmp/tiravaned-term-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  {
    std::string error;
    int line = 0;
    std::unique_ptr<COutput> term = CreateOutput(setup, error, line);
    ASSERT_TRUE(term) << error;
    term->Show({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}, 0);
    term->SetStatus("on, brightness 40%, capture");
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(file);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  // Not a terminal: 24 rows, the picture in the top 18, the status line under it in the
  // default colours, drawn again with the last frame.
  EXPECT_NE(text.str().find("\x1b[19;1H\x1b[0m\x1b[2Ktiravaned: on, brightness 40%, capture\x1b"),
            std::string::npos);

  Grid grid = Replay(text.str());
  ASSERT_FALSE(grid.empty());
  int rows = 0, cols = 0;
  for (const auto& [cell, colour] : grid) {
    rows = std::max(rows, cell.first);
    cols = std::max(cols, cell.second);
  }
  ASSERT_GT(rows, 4);
  ASSERT_GT(cols, 4);
  auto at = [&grid](int row, int col) {
    auto cell = grid.find({row, col});
    return cell == grid.end() ? Colour{-1, -1, -1} : cell->second;
  };
  EXPECT_EQ(at(1, 1), (Colour{255, 0, 0}));
  EXPECT_EQ(at(1, cols), (Colour{255, 0, 0}));
  EXPECT_EQ(at(rows / 2, cols), (Colour{0, 255, 0}));
  EXPECT_EQ(at(rows, cols / 2), (Colour{0, 0, 255}));
  EXPECT_EQ(at(rows / 2, 1), (Colour{9, 9, 9}));
  // The middle of the screen has no light: it stays without colour.
  EXPECT_EQ(at(rows / 2, cols / 2), (Colour{-1, -1, -1}));
}

TEST(TermOutputTest, TakesNoWhiteChannel) {
  CheckKeyCase(&CTermOutput::Create, "term", 4,
               {"Rgbw", {}, "a term output draws red, green and blue: its order takes no w", 3}, 4);
}

}  // namespace
