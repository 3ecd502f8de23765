// CBorderSampler: the means of the lights whose blackborder option is on, taken from their
// regions mapped inside the black bars of each frame. It keeps a copy of each frame's samples,
// taken from CSampler's cells (only while such a light exists), one CBorderDetector per distinct
// threshold, and replaces those lights' means that CSampler took over the whole screen.
#ifndef LIBTIRAVANE_BORDERSAMPLER_H
#define LIBTIRAVANE_BORDERSAMPLER_H

#include <cstdint>
#include <vector>

#include "borderdetector.h"
#include "light.h"
#include "options.h"
#include "sampler.h"

class CBorderSampler {
 public:
  // Takes the lights, their options and the grid; detectors whose threshold is still in use
  // keep what they saw. Inactive when no light has the option on or the grid is not usable.
  void Configure(const std::vector<Light>& lights, const std::vector<LightOptions>& options,
                 int width, int height);

  bool Active() const { return !m_cells.empty(); }

  // Keeps the samples frame was given, before its TakeMeans clears them; cells not given keep
  // their last sample. The frame's grid must be this one (a sampler that refused the grid has
  // none, and adds nothing). Read once a frame rather than kept sample by sample, so that the
  // library's call per sample stays a single store whether or not a light has the option on.
  void KeepFrame(const CSampler& frame);

  // Ends the frame: runs the detectors on its samples and writes the mean of each light with
  // the option on into means (one entry per light). A frame without samples leaves means as
  // they are.
  void TakeMeans(Colour* means);

  // The border in effect for light i (none for a light with the option off).
  Border LightBorder(int i) const;

 private:
  struct Region {
    int light;
    int detector;
    Light area;
  };

  int m_width = 0;
  int m_height = 0;
  std::vector<uint32_t> m_cells;  // the frame's samples, row by row, as CSampler holds them
  bool m_filled = false;          // a frame with samples was kept since the last TakeMeans
  std::vector<CBorderDetector> m_detectors;
  std::vector<Region> m_regions;  // the lights with the option on
};

#endif
