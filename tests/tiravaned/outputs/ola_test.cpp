// The ola output: its universe split and keys as tables, and inside the real daemon against a
// real olad that the test starts (COlad) in a network namespace of its own, read back through
// libola's client: every LED's colour, the channel order and the universe split, the output's
// state while olad is gone, and the frames again once olad is back. Where this machine cannot
// run olad or make a namespace, those tests skip and say why.
#include "outputs/ola.h"

#include <gtest/gtest.h>
#include <ola/Callback.h>
#include <ola/DmxBuffer.h>
#include <ola/client/OlaClient.h>
#include <ola/io/SelectServer.h>
#include <ola/network/IPV4Address.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPSocket.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "../web/webclient.h"
#include "daemon.h"
#include "lineclient.h"
#include "olad.h"
#include "outputtestsupport.h"

namespace {

// Set by main: whether this process has a network namespace of its own, and why not.
bool g_ownnetwork = false;
std::string g_why;

struct SSplitCase {
  const char* name;
  int leds, per, channels;
  std::vector<size_t> sizes;  // per universe
};

class OlaUniversesTest : public testing::TestWithParam<SSplitCase> {};

TEST_P(OlaUniversesTest, SplitsTheLedsOverUniverses) {
  const SSplitCase& c = GetParam();
  const std::vector<uint8_t> bytes = Bytes(size_t(c.leds) * c.channels);
  const std::vector<std::vector<uint8_t>> universes = OlaUniverses(bytes, {1, c.per, c.channels});
  ASSERT_EQ(universes.size(), c.sizes.size());
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < universes.size(); i++) {
    EXPECT_EQ(universes[i].size(), c.sizes[i]) << i;
    joined.insert(joined.end(), universes[i].begin(), universes[i].end());
  }
  EXPECT_EQ(joined, bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OlaUniversesTest,
                         testing::Values(SSplitCase{"OneLed", 1, 170, 3, {3}},
                                         SSplitCase{"Full", 170, 170, 3, {510}},
                                         SSplitCase{"OneMore", 171, 170, 3, {510, 3}},
                                         SSplitCase{"RgbwFull", 128, 128, 4, {512}},
                                         SSplitCase{"RgbwOneMore", 129, 128, 4, {512, 4}},
                                         SSplitCase{"Small", 5, 2, 3, {6, 6, 3}}),
                         [](const testing::TestParamInfo<SSplitCase>& info) {
                           return info.param.name;
                         });

class OlaKeysTest : public testing::TestWithParam<SKeyCase> {};

TEST_P(OlaKeysTest, ChecksItsKeys) { CheckKeyCase(&COlaOutput::Create, "ola", 400, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Keys, OlaKeysTest,
    testing::Values(SKeyCase{"Defaults", {}, "", 0},
                    SKeyCase{"Accepted",
                             {{"host", {"127.0.0.1", 4}},
                              {"port", {"9011", 5}},
                              {"universe", {"0", 6}},
                              {"per_universe", {"100", 7}}},
                             "",
                             0},
                    SKeyCase{"EmptyHost", {{"host", {"", 4}}}, "host must not be empty", 4},
                    SKeyCase{"UniverseTooHigh",
                             {{"universe", {"65536", 6}}},
                             "universe must be a whole number 0 to 65535",
                             6},
                    SKeyCase{"PastTheLastUniverse",
                             {{"universe", {"65535", 6}}},
                             "400 LEDs need universes 65535 to 65537, past 65535",
                             6},
                    SKeyCase{"UnknownKey",
                             {{"timeout", {"2", 8}}},
                             "unknown key timeout for an output of type ola",
                             8}),
    KeyCaseName);

TEST(OlaKeys, TheCheckNamesOladAndTheUniverses) {
  SOutputSetup setup;
  setup.name = "dmx";
  setup.type = "ola";
  setup.leds = 200;
  setup.checkonly = true;
  setup.keys = {{"universe", {"3", 4}}};
  std::string error;
  int line = 0;
  std::unique_ptr<COutput> output = COlaOutput::Create(setup, error, line);
  ASSERT_TRUE(output) << error;
  EXPECT_EQ(output->Target(), "127.0.0.1:9010 (universes 3-4)");
}

// A client of olad of the test's own, on a thread of its own: registered for the universes, it
// keeps the newest DMX data olad passes on for each.
class COlaReader {
 public:
  COlaReader(int port, const std::vector<unsigned>& universes) {
    m_socket.reset(ola::network::TCPSocket::Connect(
        ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), uint16_t(port))));
    if (!m_socket) return;
    m_client = std::make_unique<ola::client::OlaClient>(m_socket.get());
    if (!m_client->Setup()) return;
    m_server.AddReadDescriptor(m_socket.get());
    m_client->SetDMXCallback(ola::NewCallback(this, &COlaReader::Received));
    for (unsigned universe : universes)
      m_client->RegisterUniverse(universe, ola::client::REGISTER,
                                 ola::NewSingleCallback(this, &COlaReader::Registered, universe));
    m_pending = int(universes.size());
    m_thread = std::thread([this] { m_server.Run(); });
  }
  ~COlaReader() {
    m_server.Terminate();
    if (m_thread.joinable()) m_thread.join();
    if (m_socket) m_server.RemoveReadDescriptor(m_socket.get());
  }

  // True once olad took every registration, within 10 s.
  bool Ready() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] {
      return m_thread.joinable() && m_pending == 0;
    }) && m_refused.empty();
  }
  const std::string& Refused() const { return m_refused; }

  // True once each universe of expected holds its data, within 20 s (the reconnect back-off may
  // wait up to 8 s).
  bool WaitFor(const std::map<unsigned, std::vector<uint8_t>>& expected) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& [universe, data] : expected) {
        auto it = m_data.find(universe);
        if (it == m_data.end() || it->second != data) return false;
      }
      return true;
    });
  }
  std::map<unsigned, std::vector<uint8_t>> Data() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
  }

 private:
  // A frame that reached olad before the registration is not sent to this reader: fetch what
  // the universe holds now, on the client's own thread.
  void Registered(unsigned universe, const ola::client::Result& result) {
    if (result.Success())
      m_client->FetchDMX(universe, ola::NewSingleCallback(this, &COlaReader::Fetched));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!result.Success()) m_refused = result.Error();
    m_pending--;
    m_changed.notify_all();
  }
  void Fetched(const ola::client::Result& result, const ola::client::DMXMetadata& metadata,
               const ola::DmxBuffer& buffer) {
    if (result.Success() && buffer.Size() > 0) Received(metadata, buffer);
  }
  void Received(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data[metadata.universe] =
        std::vector<uint8_t>(buffer.GetRaw(), buffer.GetRaw() + buffer.Size());
    m_changed.notify_all();
  }

  // Member order decides teardown: the client before its socket, both before the server.
  ola::io::SelectServer m_server;
  std::unique_ptr<ola::network::TCPSocket> m_socket;
  std::unique_ptr<ola::client::OlaClient> m_client;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_pending = 0;
  std::string m_refused;
  std::map<unsigned, std::vector<uint8_t>> m_data;
};

std::string Light(const std::string& name, const std::string& output, int led, int index) {
  return "[light " + name + "]\noutput = " + output + "\nleds = " + std::to_string(led) +
         "\nhscan = " + std::to_string(index / 8.0) + " " + std::to_string((index + 1) / 8.0) +
         "\nvscan = 0 1\n";
}

// The part of the view's JSON about one output.
std::string OutputState(int webport, const std::string& name) {
  const std::string body = Http(webport, "GET", "/api/state").body;
  const size_t at = body.find("{\"name\":\"" + name + "\",\"type\"");
  return at == std::string::npos ? "" : body.substr(at, body.find('}', at) - at);
}

bool WaitForState(int webport, const std::string& name, const std::string& part,
                  std::string& state) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < end;) {
    state = OutputState(webport, name);
    if (state.find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(OlaOutput, OladGetsEveryLedInOrderAndSplitAndAgainAfterARestart) {
  if (!g_ownnetwork) GTEST_SKIP() << g_why;
  COlad olad;
  if (!olad.Missing().empty()) GTEST_SKIP() << olad.Missing();
  ASSERT_TRUE(olad.Ok()) << olad.Log();
  EXPECT_EQ(olad.PluginsOn(), std::vector<std::string>{}) << "every plugin but the dummy one off";
  const std::vector<unsigned> universes{5, 6, 7, 10};
  auto reader = std::make_unique<COlaReader>(olad.Port(), universes);
  ASSERT_TRUE(reader->Ready()) << reader->Refused() << olad.Log();

  // Five LEDs over universes of two, in the strip's order; three RGBW LEDs in one universe.
  std::string config = "[daemon]\nsilence = 3600\n[output strip]\ntype = ola\nport = " +
                       std::to_string(olad.Port()) +
                       "\nuniverse = 5\nper_universe = 2\nleds = 5\norder = grb\n"
                       "[output wash]\ntype = ola\nhost = localhost\nport = " +
                       std::to_string(olad.Port()) + "\nuniverse = 10\nleds = 3\norder = rgbw\n";
  for (int i = 0; i < 5; i++) config += Light("s" + std::to_string(i), "strip", i, i);
  for (int i = 0; i < 3; i++) config += Light("w" + std::to_string(i), "wash", i, 5 + i);
  CDaemon daemon(config, {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  ASSERT_EQ(client.Ask("rgb 1 10 20 30 11 21 31 12 22 32 13 23 33 14 24 34 200 100 50 "
                       "40 40 40 0 0 255"),
            "ok");
  const std::map<unsigned, std::vector<uint8_t>> expected{
      {5, {20, 10, 30, 21, 11, 31}},
      {6, {22, 12, 32, 23, 13, 33}},
      {7, {24, 14, 34}},
      {10, {150, 50, 0, 50, 0, 0, 0, 40, 0, 0, 255, 0}}};
  EXPECT_TRUE(reader->WaitFor(expected))
      << testing::PrintToString(reader->Data()) << daemon.Stderr();
  const int webport = daemon.WebPort();
  std::string state;
  EXPECT_TRUE(WaitForState(webport, "strip", "\"state\":\"sending\"", state)) << state;
  EXPECT_NE(
      state.find("\"target\":\"127.0.0.1:" + std::to_string(olad.Port()) + " (universes 5-7)\""),
      std::string::npos)
      << state;

  // Gone: the state says so, and the daemon goes on.
  reader.reset();
  olad.Kill();
  EXPECT_TRUE(WaitForState(webport, "strip", "\"state\":\"unreachable\"", state)) << state;
  EXPECT_NE(state.find("olad at 127.0.0.1:" + std::to_string(olad.Port())), std::string::npos)
      << state;
  EXPECT_EQ(client.Ask("ping"), "ok 1");

  // Back: the frame shown last goes to the new olad without a new one from the client.
  ASSERT_TRUE(olad.Restart()) << olad.Log();
  reader = std::make_unique<COlaReader>(olad.Port(), universes);
  ASSERT_TRUE(reader->Ready()) << reader->Refused() << olad.Log();
  EXPECT_TRUE(reader->WaitFor(expected))
      << testing::PrintToString(reader->Data()) << daemon.Stderr();
  EXPECT_TRUE(WaitForState(webport, "strip", "\"state\":\"sending\"", state)) << state;
  EXPECT_NE(daemon.Stderr().find("output strip: sending again"), std::string::npos)
      << daemon.Stderr();

  // The stop's black frame reaches olad too (black is the ola output's ending).
  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
  EXPECT_TRUE(reader->WaitFor({{5, std::vector<uint8_t>(6, 0)},
                               {6, std::vector<uint8_t>(6, 0)},
                               {7, std::vector<uint8_t>(3, 0)},
                               {10, std::vector<uint8_t>(12, 0)}}))
      << testing::PrintToString(reader->Data());
}

// A universe that olad does not have: the output says so and sends the frame again, so that it
// shows as soon as the universe is patched.
TEST(OlaOutput, AUniverseOladLacksIsShownAndTriedAgain) {
  if (!g_ownnetwork) GTEST_SKIP() << g_why;
  COlad olad;
  if (!olad.Missing().empty()) GTEST_SKIP() << olad.Missing();
  ASSERT_TRUE(olad.Ok()) << olad.Log();
  CDaemon daemon(
      "[daemon]\nsilence = 3600\n[output dmx]\ntype = ola\nport = " + std::to_string(olad.Port()) +
          "\nuniverse = 42\nleds = 1\n" + Light("l", "dmx", 0, 0),
      {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  ASSERT_EQ(client.Ask("rgb 1 1 2 3"), "ok");
  std::string state;
  EXPECT_TRUE(WaitForState(daemon.WebPort(), "dmx", "\"state\":\"missing\"", state)) << state;
  EXPECT_NE(state.find("olad refuses universe 42"), std::string::npos) << state;
  COlaReader reader(olad.Port(), {42});
  ASSERT_TRUE(reader.Ready()) << reader.Refused();
  EXPECT_TRUE(reader.WaitFor({{42, {1, 2, 3}}})) << testing::PrintToString(reader.Data());
  EXPECT_TRUE(WaitForState(daemon.WebPort(), "dmx", "\"state\":\"sending\"", state)) << state;
}

// libola (and the protocol buffers it brings) is mapped only by a daemon that has an ola output:
// every other daemon's start would pay for it.
TEST(OlaOutput, LibolaIsLoadedOnlyForAnOlaOutput) {
  if (!g_ownnetwork) GTEST_SKIP() << g_why;
  const struct {
    const char* type;
    bool mapped;
  } cases[] = {{"text\nfile = /dev/null", false}, {"ola", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    CDaemon daemon("[output o]\ntype = " + std::string(c.type) + "\nleds = 1\n" +
                   Light("l", "o", 0, 0));
    ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
    std::ifstream maps("/proc/" + std::to_string(daemon.Pid()) + "/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("/libola.so") != std::string::npos, c.mapped);
    EXPECT_EQ(text.find("/libprotobuf.so") != std::string::npos, c.mapped);
  }
}

// An olad that answers nothing holds up neither the clients nor the daemon's stop.
TEST(OlaOutput, AStalledOladHoldsNothingUp) {
  if (!g_ownnetwork) GTEST_SKIP() << g_why;
  COlad olad;
  if (!olad.Missing().empty()) GTEST_SKIP() << olad.Missing();
  ASSERT_TRUE(olad.Ok()) << olad.Log();
  CDaemon daemon(
      "[daemon]\nsilence = 3600\n[output dmx]\ntype = ola\nport = " + std::to_string(olad.Port()) +
      "\nleds = 170\n[layout all]\noutput = dmx\n" + "shape = grid\ncolumns = 17\nrows = 10\n");
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  olad.Pause();
  std::string rgb = "rgb 1";
  for (int i = 0; i < 170; i++) rgb += " 1 2 3";
  for (int frame = 0; frame < 200; frame++) ASSERT_EQ(client.Ask(rgb), "ok") << frame;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  olad.Resume();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Before any thread: the namespace is the process's, and olad and the daemon inherit it.
  g_ownnetwork = EnterOwnNetwork(g_why);
  return RUN_ALL_TESTS();
}
