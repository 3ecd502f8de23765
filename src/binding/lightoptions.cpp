/*
 * Turns the collected [light:]option=value texts into library calls. AddDefaultGamma completes the
 * list before it is applied, and ApplyLightOptions then walks it in order, looking up light names
 * on the connected handle. All of it calls through the library's pointers except AddDefaultGamma,
 * which works on the settings alone.
 */
#include "binding/lightoptions.h"

#include <iostream>
#include <sstream>

#include "binding/lightlibrary.h"

namespace {

const double kDefaultGamma = 2.2;

std::string FormatDefaultGamma() {
  std::ostringstream text;
  text << kDefaultGamma;
  return text.str();
}

}  // namespace

void AddDefaultGamma(CFlagManager& settings) {
  for (const std::string& option : settings.m_liboptions) {
    std::string rest = option;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) rest.erase(0, colon + 1);
    // With "left:gamma=1.8", rest is "gamma=1.8" and the five characters before "=" match. A gamma
    // for a single light therefore also keeps the default from being added.
    const size_t equals = rest.find('=');
    if (equals != std::string::npos && rest.compare(0, equals, "gamma") == 0) return;
  }

  settings.m_liboptions.push_back("gamma=" + FormatDefaultGamma());
  std::cout << "Gamma not set, using " << FormatDefaultGamma()
            << " since this is default for video\n"
            << std::flush;
}

void ApplyLightOptions(const CFlagManager& settings, void* handle) {
  const int nrlights = tiravane_getnrlights(handle);

  for (const std::string& option : settings.m_liboptions) {
    std::string work = option;
    // Stays -1, meaning all lights, when the option names no light.
    int lightnr = -1;

    const size_t colon = work.find(':');
    if (colon != std::string::npos) {
      const std::string lightname = work.substr(0, colon);
      if (colon == work.size() - 1)
        throw "wrong option \"" + option + "\", syntax is [light:]option=value";
      work.erase(0, colon + 1);

      for (int i = 0; i < nrlights; i++) {
        const char* name = tiravane_getlightname(handle, i);
        if (name && lightname == name) {
          lightnr = i;
          break;
        }
      }
      if (lightnr == -1)
        throw "light \"" + lightname + "\" used in option \"" + option + "\" doesn't exist";
    }

    const size_t equals = work.find('=');
    if (equals == std::string::npos || equals == work.size() - 1)
      throw "wrong option \"" + work + "\", syntax is [light:]option=value";

    // The library takes a blank where the command line has "=": "gamma=1.8" becomes "gamma 1.8".
    const std::string joined = work.substr(0, equals) + " " + work.substr(equals + 1);
    // A refusal ends the loop, with the options before it already set on the handle.
    if (!tiravane_setoption(handle, lightnr, joined.c_str())) throw LightError(handle);
  }
}

void ListLightOptions() {
  void* handle = tiravane_init();
  for (int i = 0; i < tiravane_getnroptions(handle); i++) {
    // The library may have no description for an index; it gets no line.
    const char* description = tiravane_getoptiondescript(handle, i);
    if (description) std::cout << description << "\n" << std::flush;
  }
  tiravane_destroy(handle);
}
