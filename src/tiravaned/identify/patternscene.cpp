/*
 * Gathers from a config what patterns need: names and LED counts of outputs, the lights, and one
 * strip per layout with its sides.
 */
#include "identify/patternscene.h"

#include "config/layout.h"

SPatternScene PatternScene(const SConfig& config) {
  SPatternScene scene;
  for (const SOutputConfig& output : config.outputs)
    scene.outputs.push_back({output.name, output.leds});
  scene.lights = config.lights;
  for (const SLayoutConfig& layout : config.layouts)
    scene.strips.push_back({layout.output, layout.first, layout.layout.shape == LayoutShape::Grid,
                            LayoutSides(layout.layout)});
  return scene;
}
