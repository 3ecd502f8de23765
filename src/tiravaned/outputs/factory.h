// Where output types are made: one branch per type in CreateOutput.
// The daemon core handles the keys every output has (leds, order, gamma, rate); a type checks
// only its own keys, and whether it takes the channels the order gives.
#ifndef TIRAVANED_OUTPUTS_FACTORY_H
#define TIRAVANED_OUTPUTS_FACTORY_H

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "framepath/idle.h"
#include "outputs/output.h"

struct SOutputSetup {
  std::string name;
  std::string type;
  int leds = 0;
  int channels = 3;                  // bytes per LED: 4 for an order with white
  int line = 0;                      // of the section header
  int typeline = 0;                  // of its type key
  ConfigSection keys;                // the type's own keys
  std::vector<SLightConfig> lights;  // the lights on the output, for outputs that draw them
  bool checkonly = false;            // tiravaned --check: read the keys, open and draw nothing
};

// How an output of the type ends without an idle key: released for the network controllers,
// which have a programme of their own or tell sources apart; black for the rest (serial boards,
// OPC servers and olad hold the last frame they got, so it must be black).
SIdle DefaultIdle(const std::string& type);

// The output, or null with error set and errorline the line it concerns.
std::unique_ptr<COutput> CreateOutput(const SOutputSetup& setup, std::string& error,
                                      int& errorline);

// Whether an output made from before can go on as the one after asks for, through a reload: the
// same name, type, LED count, channels per LED and own keys, and for a type that draws its
// lights (term) the same lights.
bool SameDevice(const SOutputSetup& before, const SOutputSetup& after);

// For the types, once their keys are read and checkonly is set: an output that opens nothing and
// drops what it is shown; target: where the real one would send, as its Target() says.
std::unique_ptr<COutput> CheckedOutput(const SOutputSetup& setup, std::string target);

// For the types: false, with error and errorline set, when keys hold a key not in known.
bool CheckOutputKeys(const SOutputSetup& setup, const std::vector<std::string>& known,
                     std::string& error, int& errorline);

#endif
