#include "binding/lightoptions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "binding/lightlibrary.h"

namespace {

// Loads the stand-in and points its record at a fresh file of a private folder.
class LightOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadLightLibrary(STANDIN_PATH), nullptr);
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char folder[] = "/tmp/lightoptions-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    m_log = m_folder + "/calls";
    setenv("STANDIN_LOG", m_log.c_str(), 1);
    // The lights get the numbers 0, 1 and 2. The repeated name shows that the first match wins.
    setenv("STANDIN_LIGHTS", "left,right,left", 1);
    setenv("STANDIN_OPTIONS", "", 1);
    setenv("STANDIN_FAIL_OPTION", "", 1);
  }
  void TearDown() override {
    // The file goes first, since rmdir removes only an empty folder.
    unlink(m_log.c_str());
    rmdir(m_folder.c_str());
  }

  // The recorded calls whose name begins with prefix, without the process id.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> calls;
    std::ifstream in(m_log);
    std::string line;
    while (std::getline(in, line)) {
      // Cuts through the first space: "123 setoption 1 ..." becomes "setoption 1 ...". Without a
      // log file the result is empty.
      line.erase(0, line.find(' ') + 1);
      if (line.compare(0, prefix.size(), prefix) == 0) calls.push_back(line);
    }
    return calls;
  }

  std::string m_folder;
  std::string m_log;
};

struct ApplyCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> setoptions;  // the setoption calls made, in order
  std::string error;                    // empty: all applied
};

std::ostream& operator<<(std::ostream& out, const ApplyCase& c) { return out << c.name; }

const ApplyCase kApplyCases[] = {
    {"None", {}, {}, ""},
    {"AllLights", {"gamma=2.2"}, {"setoption -1 \"gamma 2.2\""}, ""},
    {"OneLight", {"right:speed=3"}, {"setoption 1 \"speed 3\""}, ""},
    {"FirstOfTwoEqualNames", {"left:speed=3"}, {"setoption 0 \"speed 3\""}, ""},
    {"ValueWithEquals", {"name=a=b"}, {"setoption -1 \"name a=b\""}, ""},
    {"EmptyName", {"=5"}, {"setoption -1 \" 5\""}, ""},
    {"ValueWithColonAfterLight", {"left:a=1:2"}, {"setoption 0 \"a 1:2\""}, ""},
    {"InOrder", {"a=1", "right:b=2"}, {"setoption -1 \"a 1\"", "setoption 1 \"b 2\""}, ""},
    {"ColonInValueIsALightName",
     {"a=1:2"},
     {},
     "light \"a=1\" used in option \"a=1:2\" doesn't exist"},
    {"UnknownLight",
     {"x=1", "middle:a=1", "y=2"},
     {"setoption -1 \"x 1\""},
     "light \"middle\" used in option \"middle:a=1\" doesn't exist"},
    {"LightAlone", {"left:"}, {}, "wrong option \"left:\", syntax is [light:]option=value"},
    {"LightWithoutEquals",
     {"left:gamma"},
     {},
     "wrong option \"gamma\", syntax is [light:]option=value"},
    {"NoEquals", {"gamma"}, {}, "wrong option \"gamma\", syntax is [light:]option=value"},
    {"NoValue", {"gamma="}, {}, "wrong option \"gamma=\", syntax is [light:]option=value"},
    {"RefusedByTheLibrary",
     {"a=1", "refuse=1", "b=2"},
     {"setoption -1 \"a 1\"", "setoption -1 \"refuse 1\""},
     "stand-in refuses option refuse 1"},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base.
class ApplyLightOptionsTest : public LightOptionsTest,
                              public testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyLightOptionsTest, CallsAndMessage) {
  const ApplyCase& c = GetParam();
  setenv("STANDIN_FAIL_OPTION", "refuse", 1);
  CFlagManager settings;
  settings.m_liboptions = c.options;
  void* handle = tiravane_init();
  std::string error;
  try {
    ApplyLightOptions(settings, handle);
  } catch (const std::string& text) {
    // Errors arrive as a thrown std::string. Keeping the text lets the test go on to check the
    // calls made before it.
    error = text;
  }
  tiravane_destroy(handle);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(Calls("setoption"), c.setoptions);
  // The light count is asked for once per run, however many options there are, even none.
  EXPECT_EQ(Calls("getnrlights").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyLightOptionsTest, testing::ValuesIn(kApplyCases),
                         [](const testing::TestParamInfo<ApplyCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LightOptionsTest, NoLightsMeansNoLightName) {
  setenv("STANDIN_LIGHTS", "", 1);
  CFlagManager settings;
  settings.m_liboptions = {"left:a=1"};
  void* handle = tiravane_init();
  EXPECT_THROW(
      {
        try {
          ApplyLightOptions(settings, handle);
        } catch (const std::string& text) {
          EXPECT_EQ(text, "light \"left\" used in option \"left:a=1\" doesn't exist");
          // EXPECT_THROW checks only the type, so the text is compared here and the exception
          // passed on to the macro.
          throw;
        }
      },
      std::string);
  tiravane_destroy(handle);
  EXPECT_TRUE(Calls("getlightname").empty());
}

struct GammaCase {
  const char* name;
  std::vector<std::string> options;
  bool added;
};

std::ostream& operator<<(std::ostream& out, const GammaCase& c) { return out << c.name; }

// Gamma counts as given when an option's name, after any light prefix, is exactly "gamma" in lower
// case and an "=" follows. Setting it for a single light is enough to suppress the default.
const GammaCase kGammaCases[] = {
    {"NoOptions", {}, true},
    {"GammaGiven", {"a=1", "gamma=1.8"}, false},
    {"GammaForOneLight", {"left:gamma=1.8"}, false},
    {"OtherCase", {"Gamma=1", "GAMMA=2"}, true},
    {"GammaWithoutEquals", {"gamma"}, true},
    {"GammaAsValue", {"x=gamma"}, true},
    {"LongerName", {"gammas=1"}, true},
};

class AddDefaultGammaTest : public testing::TestWithParam<GammaCase> {};

TEST_P(AddDefaultGammaTest, AppendsAndSays) {
  const GammaCase& c = GetParam();
  CFlagManager settings;
  settings.m_liboptions = c.options;
  testing::internal::CaptureStdout();
  AddDefaultGamma(settings);
  const std::string output = testing::internal::GetCapturedStdout();

  std::vector<std::string> expected = c.options;
  // The default goes after the given options, which keep their order.
  if (c.added) expected.push_back("gamma=2.2");
  EXPECT_EQ(settings.m_liboptions, expected);
  EXPECT_EQ(output, c.added ? "Gamma not set, using 2.2 since this is default for video\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, AddDefaultGammaTest, testing::ValuesIn(kGammaCases),
                         [](const testing::TestParamInfo<GammaCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LightOptionsTest, ListWritesEachDescriptionAndSkipsMissingOnes) {
  setenv("STANDIN_OPTIONS", "gamma: the exponent;NULL;speed: how fast", 1);
  testing::internal::CaptureStdout();
  ListLightOptions();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "gamma: the exponent\nspeed: how fast\n");
  // Listing needs a handle but no connection, and the handle must be released again.
  EXPECT_TRUE(Calls("connect").empty());
  EXPECT_EQ(Calls("init").size(), 1u);
  EXPECT_EQ(Calls("destroy").size(), 1u);
}

}  // namespace
