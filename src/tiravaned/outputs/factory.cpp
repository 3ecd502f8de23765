/*
 * Turns a section's type name into the output that serves it, and holds the helpers around that
 * step. CreateOutput passes setup, error and errorline on to the matching class's Create, which
 * reads the keys; COlaOutput's, for one, calls CheckOutputKeys for that and returns a
 * CheckedOutput when only a check is wanted. SameDevice compares two setups field by field, to
 * tell whether an existing output still fits.
 */
#include "outputs/factory.h"

#include <algorithm>

#include "outputs/adalight.h"
#include "outputs/ola.h"
#include "outputs/opc.h"
#include "outputs/term.h"
#include "outputs/text.h"
#include "outputs/tpm2.h"
#include "outputs/udp/artnet.h"
#include "outputs/udp/ddp.h"
#include "outputs/udp/e131.h"
#include "outputs/udp/tpm2net.h"
#include "outputs/udp/wled.h"

SIdle DefaultIdle(const std::string& type) {
  // A type not listed here, even an unknown one, ends in black, so a new network type has to be
  // added by name.
  const bool network =
      type == "wled" || type == "ddp" || type == "e131" || type == "artnet" || type == "tpm2net";
  return {network ? IdleEnding::Release : IdleEnding::Black};
}

std::unique_ptr<COutput> CreateOutput(const SOutputSetup& setup, std::string& error,
                                      int& errorline) {
  if (setup.type == "term") return CTermOutput::Create(setup, error, errorline);
  if (setup.type == "text") return CTextOutput::Create(setup, error, errorline);
  if (setup.type == "wled") return CWledOutput::Create(setup, error, errorline);
  if (setup.type == "adalight") return CAdalightOutput::Create(setup, error, errorline);
  if (setup.type == "opc") return COpcOutput::Create(setup, error, errorline);
  if (setup.type == "ddp") return CDdpOutput::Create(setup, error, errorline);
  if (setup.type == "e131") return CE131Output::Create(setup, error, errorline);
  if (setup.type == "artnet") return CArtnetOutput::Create(setup, error, errorline);
  if (setup.type == "tpm2net") return CTpm2NetOutput::Create(setup, error, errorline);
  if (setup.type == "tpm2") return CTpm2Output::Create(setup, error, errorline);
  if (setup.type == "ola") return COlaOutput::Create(setup, error, errorline);
  error = "unknown output type " + setup.type;
  errorline = setup.typeline;
  return nullptr;
}

namespace {

// Leaves out the line numbers kept with the values, so a section that merely moved within the file
// still counts as the same. With both ends given, std::equal also returns false when the numbers
// of keys differ.
bool SameKeys(const ConfigSection& a, const ConfigSection& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.value == y.second.value;
  });
}

// Compares position by position: the same lights listed in another order count as a change.
bool SameLights(const std::vector<SLightConfig>& a, const std::vector<SLightConfig>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.name == y.name && x.hstart == y.hstart && x.hend == y.hend && x.vstart == y.vstart &&
           x.vend == y.vend && x.first == y.first && x.last == y.last;
  });
}

// Keeps just the name, the LED count and the target text, so making one touches no device or
// network and Target() still has its answer.
class CCheckedOutput : public COutput {
 public:
  CCheckedOutput(const std::string& name, int ledcount, std::string target)
      : COutput(name, ledcount), m_target(std::move(target)) {}
  void Show(const std::vector<uint8_t>& /*rgb*/, int64_t /*nowus*/) override {}
  std::string Target() const override { return m_target; }

 private:
  std::string m_target;
};

}  // namespace

bool SameDevice(const SOutputSetup& before, const SOutputSetup& after) {
  // The types are already known to be equal when the last condition runs, so testing after.type is
  // enough. For types other than term, changed lights do not matter here.
  return before.name == after.name && before.type == after.type && before.leds == after.leds &&
         before.channels == after.channels && SameKeys(before.keys, after.keys) &&
         (after.type != "term" || SameLights(before.lights, after.lights));
}

std::unique_ptr<COutput> CheckedOutput(const SOutputSetup& setup, std::string target) {
  return std::make_unique<CCheckedOutput>(setup.name, setup.leds, std::move(target));
}

bool CheckOutputKeys(const SOutputSetup& setup, const std::vector<std::string>& known,
                     std::string& error, int& errorline) {
  // Stops at the first unknown key and blames that key's own line, not the section header.
  for (const auto& [key, value] : setup.keys) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      error = "unknown key " + key + " for an output of type " + setup.type;
      errorline = value.line;
      return false;
    }
  }
  return true;
}
