// The daemon against a real mosquitto that each test starts on a free loopback port: the
// lights appear through discovery, commands on the set topic reach a real WLED output's UDP
// receiver and the state topic follows, a broker that stalls, dies and comes back holds no frame
// up, a wrong password is refused at every attempt of the back-off, and bad commands change
// nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "broker.h"
#include "childprocess.h"
#include "daemon.h"
#include "lineclient.h"
#include "mqttprobe.h"
#include "outputs/udp/wled.h"
#include "outputtestsupport.h"
#include "readfile.h"
#include "timeutils.h"
#include "web/webclient.h"

namespace {

using json = nlohmann::json;

constexpr char kPrefix[] = "t/lamp";

// Two lights on a WLED output of two LEDs at port.
std::string Lights(int port) {
  return "\n[output w]\ntype = wled\nhost = 127.0.0.1\nport = " + std::to_string(port) +
         "\nleds = 2\n\n[light a]\noutput = w\nleds = 0\nhscan = 0 0.5\nvscan = 0 1\n"
         "\n[light b]\noutput = w\nleds = 1\nhscan = 0.5 1\nvscan = 0 1\n";
}

// The lights at port, and the broker; fade 0, so that every change shows in one frame.
// mqttkeys: further lines for [mqtt].
std::string Config(int broker, int port, const std::string& mqttkeys = "") {
  return "[daemon]\nsilence = 3600\nfade = 0\n\n[mqtt]\nbroker = 127.0.0.1:" +
         std::to_string(broker) + "\ntopic = " + kPrefix + "\n" + mqttkeys + Lights(port);
}

std::vector<uint8_t> Frame(uint8_t r, uint8_t g, uint8_t b) {
  return WledPackets({r, g, b, r, g, b}, 2)[0];
}

// Waits for the packet, at most timeoutms; the milliseconds it took from startus, or -1.
double WaitForPacket(CUdpListener& listener, const std::vector<uint8_t>& wanted, int64_t startus,
                     int timeoutms = 10000) {
  const int64_t end = GetTimeUs() + int64_t(timeoutms) * 1000;
  std::vector<uint8_t> packet;
  while (GetTimeUs() < end)
    if (listener.Wait(packet, 50) && packet == wanted) return (GetTimeUs() - startus) / 1000.0;
  return -1;
}

std::function<bool(const SMqttProbeMessage&)> OnTopic(const std::string& topic) {
  return [=](const SMqttProbeMessage& m) { return m.topic == topic; };
}

// The next state that matches the fields of want.
bool WaitForState(CMqttProbe& probe, const json& want, json* found = nullptr) {
  SMqttProbeMessage message;
  const bool ok = probe.WaitFor(
      [&](const SMqttProbeMessage& m) {
        if (m.topic != std::string(kPrefix) + "/state") return false;
        const json state = json::parse(m.payload, nullptr, false);
        for (const auto& [key, value] : want.items())
          if (!state.contains(key) || state[key] != value) return false;
        return true;
      },
      &message);
  if (ok && found) *found = json::parse(message.payload);
  return ok;
}

bool WaitForLog(const CDaemon& daemon, const std::string& text, int timeoutms = 10000) {
  const int64_t end = GetTimeUs() + int64_t(timeoutms) * 1000;
  while (daemon.Stderr().find(text) == std::string::npos && GetTimeUs() < end) usleep(10000);
  return daemon.Stderr().find(text) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

TEST(MqttDaemon, TheLightsAppearAndFollowCommandsAndTheStateFollows) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  CMqttProbe probe(broker.Port(), "#");
  ASSERT_TRUE(probe.Connected());
  CUdpListener wled;
  CDaemon daemon(Config(broker.Port(), wled.Port()), {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  ASSERT_TRUE(WaitForLog(daemon, "MQTT: connected to " + broker.Address())) << daemon.Stderr();

  // Discovery, availability and the state, as Home Assistant reads them.
  SMqttProbeMessage discovery;
  ASSERT_TRUE(probe.WaitFor(OnTopic("homeassistant/light/t_lamp/config"), &discovery));
  const json config = json::parse(discovery.payload);
  EXPECT_EQ(config.at("schema"), "json");
  EXPECT_EQ(config.at("unique_id"), "t_lamp");
  EXPECT_EQ(config.at("command_topic"), "t/lamp/set");
  EXPECT_EQ(config.at("state_topic"), "t/lamp/state");
  EXPECT_EQ(config.at("availability_topic"), "t/lamp/availability");
  EXPECT_EQ(config.at("device").at("name"), "tiravane");
  EXPECT_EQ(config.at("device").at("sw_version"), TIRAVANE_VERSION);
  ASSERT_TRUE(probe.WaitFor([](const SMqttProbeMessage& m) {
    return m.topic == "t/lamp/availability" && m.payload == "online";
  }));
  ASSERT_TRUE(WaitForState(probe, {{"state", "ON"}, {"brightness", 255}, {"effect", "capture"}}));

  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  ASSERT_EQ(client.Ask("rgb 1 200 100 50 200 100 50"), "ok");
  ASSERT_GE(WaitForPacket(wled, Frame(200, 100, 50), GetTimeUs()), 0);

  // Each command as mosquitto_pub sends it; the time counts from its arrival at the probe, a
  // subscriber like the daemon, so that the publisher's own start on a loaded machine is not
  // counted as the daemon's.
  struct SStep {
    const char* command;
    std::vector<uint8_t> frame;
    json state;
  };
  const SStep steps[] = {
      {"{\"state\":\"OFF\"}", Frame(0, 0, 0), {{"state", "OFF"}}},
      {"{\"state\":\"ON\",\"brightness\":128}",
       Frame(100, 50, 25),
       {{"state", "ON"}, {"brightness", 128}, {"effect", "capture"}}},
      {"{\"color\":{\"r\":0,\"g\":64,\"b\":255}}",
       Frame(0, 32, 128),
       {{"brightness", 128}, {"effect", "lamp"}, {"color", {{"r", 0}, {"g", 64}, {"b", 255}}}}},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.command);
    ASSERT_TRUE(broker.Publish("t/lamp/set", step.command));
    SMqttProbeMessage command;
    ASSERT_TRUE(probe.WaitFor(
        [&](const SMqttProbeMessage& m) {
          return m.topic == "t/lamp/set" && m.payload == step.command;
        },
        &command));
    const double ms = WaitForPacket(wled, step.frame, command.timeus);
    ASSERT_GE(ms, 0) << daemon.Stderr();
    // The aim is 100 ms from the command to the LEDs; the bound leaves room for a loaded machine
    // (bench/mqtt measures it).
    EXPECT_LT(ms, 1000);
    std::cout << step.command << ": on the wire after " << ms << " ms\n";
    EXPECT_TRUE(WaitForState(probe, step.state));
  }

  // The web view and the metrics tell that the link is up, once the view has caught up.
  const int web = daemon.WebPort();
  const std::string state = WaitForBody(web, "/api/state", "\"state\":\"connected\"");
  const json view = json::parse(state, nullptr, false);
  ASSERT_TRUE(view.is_object()) << state;
  EXPECT_EQ(view.at("mqtt"),
            json({{"broker", broker.Address()}, {"state", "connected"}, {"error", ""}}));
  const SResponse metrics = Http(web, "GET", "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("\ntiravaned_mqtt_connected 1\n"), std::string::npos);

  // An orderly stop says goodbye.
  probe.Skip();
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_TRUE(probe.WaitFor([](const SMqttProbeMessage& m) {
    return m.topic == "t/lamp/availability" && m.payload == "offline";
  }));
}

// libmosquitto (and the OpenSSL it brings) is mapped only by a daemon that has [mqtt]: every
// other daemon's start would pay for it.
TEST(MqttDaemon, LibmosquittoIsLoadedOnlyForMqtt) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  CUdpListener wled;
  for (const bool mqtt : {false, true}) {
    SCOPED_TRACE(mqtt);
    CDaemon daemon(mqtt ? Config(broker.Port(), wled.Port()) : Lights(wled.Port()));
    ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
    // The client is made once the daemon listens.
    if (mqtt) {
      ASSERT_TRUE(WaitForLog(daemon, "MQTT: connected to")) << daemon.Stderr();
    }
    std::ifstream maps("/proc/" + std::to_string(daemon.Pid()) + "/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("/libmosquitto.so") != std::string::npos, mqtt);
    EXPECT_EQ(text.find("/libssl.so") != std::string::npos, mqtt);
  }
}

TEST(MqttDaemon, AChangeMadeThroughTheWebApiOrTiravanectlIsPublished) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  CMqttProbe probe(broker.Port(), "t/lamp/state");
  CUdpListener wled;
  CDaemon daemon(Config(broker.Port(), wled.Port()), {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  ASSERT_TRUE(WaitForState(probe, {{"state", "ON"}, {"brightness", 255}}));
  const int web = daemon.WebPort();

  const SResponse off = Request(web, "POST", "/api/control", "{\"power\":\"off\"}");
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_TRUE(WaitForState(probe, {{"state", "OFF"}}));

  const std::string address = "127.0.0.1:" + std::to_string(web);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"on"}, {"brightness", "0.4"}, {"colour", "ff8800"}}) {
    std::vector<std::string> argv = {TIRAVANECTL_PATH, "-w", address};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProcess ctl(argv, {}, daemon.Dir() + "/ctl.log");
    const int status = ctl.Wait(10000);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadFile(daemon.Dir() + "/ctl.log");
  }
  json state;
  ASSERT_TRUE(WaitForState(probe,
                           {{"state", "ON"},
                            {"brightness", 102},
                            {"effect", "lamp"},
                            {"color", {{"r", 255}, {"g", 136}, {"b", 0}}}},
                           &state));
}

TEST(MqttDaemon, ABrokerThatStallsDiesAndComesBackHoldsNoFrameUp) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  CUdpListener wled;
  CDaemon daemon(Config(broker.Port(), wled.Port()));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  ASSERT_TRUE(WaitForLog(daemon, "MQTT: connected to " + broker.Address())) << daemon.Stderr();

  // A client sends a new colour every 20 ms; a thread of the test notes when each reaches the
  // receiver, and the longest wait between two.
  std::atomic<bool> done{false}, watching{false};
  std::atomic<int64_t> longest{0};
  std::thread sender([&] {
    CLineClient client(daemon.Port());
    client.Ask("hello 1");
    for (int i = 0; !done; i++) {
      const std::string v = std::to_string(i % 200 + 1);
      client.Send("rgb 0 " + v + " 0 0 " + v + " 0 0\n");
      usleep(20000);
    }
  });
  std::thread receiver([&] {
    std::vector<uint8_t> packet;
    int64_t last = 0;
    while (!done) {
      if (!wled.Wait(packet, 50)) continue;
      const int64_t now = GetTimeUs();
      if (watching && last > 0) longest = std::max<int64_t>(longest, now - last);
      last = now;
    }
  });
  usleep(500000);
  watching = true;
  broker.Pause();
  usleep(2000000);
  broker.Resume();
  broker.Kill();
  ASSERT_TRUE(WaitForLog(daemon, "MQTT: lost the connection to " + broker.Address()))
      << daemon.Stderr();
  usleep(1500000);
  ASSERT_TRUE(broker.Restart()) << broker.Log();
  // Back at the latest after the back-off's 1 + 2 s, with all it publishes.
  CMqttProbe probe(broker.Port(), "#");
  ASSERT_TRUE(probe.Connected());
  EXPECT_TRUE(probe.WaitFor(OnTopic("homeassistant/light/t_lamp/config")));
  EXPECT_TRUE(probe.WaitFor([](const SMqttProbeMessage& m) {
    return m.topic == "t/lamp/availability" && m.payload == "online";
  }));
  EXPECT_TRUE(WaitForState(probe, {{"state", "ON"}}));
  usleep(200000);
  done = true;
  sender.join();
  receiver.join();
  EXPECT_EQ(Count(daemon.Stderr(), "MQTT: connected to"), 2u) << daemon.Stderr();
  // Frames every 20 ms: a broker's trouble would show as a gap of seconds.
  std::cout << "longest gap between frames: " << longest / 1000.0 << " ms\n";
  EXPECT_LT(longest, 1000000) << daemon.Stderr();

  // A daemon that vanishes leaves its last will.
  probe.Skip();
  daemon.Kill();
  EXPECT_TRUE(probe.WaitFor([](const SMqttProbeMessage& m) {
    return m.topic == "t/lamp/availability" && m.payload == "offline";
  }));
}

TEST(MqttDaemon, AWrongPasswordIsRefusedAtEveryAttemptOfTheBackOff) {
  CBroker broker({"tiravane", "right"});
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  CUdpListener wled;
  CTempDir dir;
  std::ofstream(dir.Path() + "/pw") << "wrong\n";
  chmod((dir.Path() + "/pw").c_str(), 0600);
  CDaemon daemon(Config(broker.Port(), wled.Port(),
                        "username = tiravane\npassword_file = " + dir.Path() + "/pw\n"),
                 {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const std::string refused = "tiravaned: warning: MQTT: refused by " + broker.Address() +
                              ": Connection Refused: not authorised (code 5); next attempt in ";
  // Attempts at 0, 1 and 3 s: waits of 1, 2 and then 4 s.
  ASSERT_TRUE(WaitForLog(daemon, refused + "4 s\n")) << daemon.Stderr();
  const std::string log = daemon.Stderr();
  EXPECT_LT(log.find(refused + "1 s\n"), log.find(refused + "2 s\n"));
  EXPECT_LT(log.find(refused + "2 s\n"), log.find(refused + "4 s\n"));
  EXPECT_EQ(Count(log, "MQTT: "), 3u) << log;
  EXPECT_EQ(Count(broker.Log(), "disconnected, not authorised"), 3u) << broker.Log();
  // The password is never logged.
  EXPECT_EQ(log.find("wrong"), std::string::npos);

  // The view follows within its 40 ms; the state is "connecting" only during an attempt.
  const int web = daemon.WebPort();
  const std::string state = WaitForBody(web, "/api/state", "\"state\":\"refused\"");
  const json view = json::parse(state, nullptr, false);
  ASSERT_TRUE(view.is_object()) << state;
  EXPECT_EQ(view.at("mqtt"), json({{"broker", broker.Address()},
                                   {"state", "refused"},
                                   {"error", "Connection Refused: not authorised (code 5)"}}));
}

TEST(MqttDaemon, BadCommandsAreLoggedAndChangeNothing) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  // A retained command would be done at every connection: it is left alone.
  ASSERT_TRUE(broker.Publish("t/lamp/set", "{\"state\":\"OFF\"}", true));
  CMqttProbe probe(broker.Port(), "t/lamp/state");
  CUdpListener wled;
  CDaemon daemon(Config(broker.Port(), wled.Port()));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  ASSERT_TRUE(WaitForState(probe, {{"state", "ON"}}));
  const std::string ignored = "tiravaned: warning: MQTT: ignored a command on t/lamp/set: ";
  for (const char* bad : {"off", "{\"state\":\"ON\",\"white\":255}", "{\"brightness\":300}"})
    ASSERT_TRUE(broker.Publish("t/lamp/set", bad));
  ASSERT_TRUE(broker.Publish("t/lamp/set", "{\"brightness\":51}"));
  json state;
  ASSERT_TRUE(WaitForState(probe, {{"brightness", 51}}, &state));
  EXPECT_EQ(state.at("state"), "ON");
  const std::string log = daemon.Stderr();
  EXPECT_NE(log.find(ignored + "not JSON (at byte 1)\n"), std::string::npos) << log;
  EXPECT_NE(log.find(ignored + "unknown field white\n"), std::string::npos) << log;
  EXPECT_NE(log.find(ignored + "brightness: a whole number from 0 to 255\n"), std::string::npos)
      << log;
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST(MqttDaemon, DiscoveryOffRemovesTheLightsAnnouncedBefore) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  const std::string topic = "homeassistant/light/t_lamp/config";
  CUdpListener wled;
  {
    CDaemon on(Config(broker.Port(), wled.Port()));
    ASSERT_TRUE(on.Ok()) << on.Stderr();
    CMqttProbe probe(broker.Port(), topic);
    ASSERT_TRUE(probe.WaitFor(OnTopic(topic)));
  }
  CMqttProbe probe(broker.Port(), topic);
  SMqttProbeMessage message;
  ASSERT_TRUE(probe.WaitFor(OnTopic(topic), &message));
  EXPECT_TRUE(message.retained);
  CDaemon off(Config(broker.Port(), wled.Port(), "discovery = off\n"));
  ASSERT_TRUE(off.Ok()) << off.Stderr();
  ASSERT_TRUE(probe.WaitFor(OnTopic(topic), &message));
  EXPECT_EQ(message.payload, "");
  // Nothing is retained for a newcomer.
  CMqttProbe later(broker.Port(), topic);
  EXPECT_FALSE(later.WaitFor(OnTopic(topic), nullptr, 500));
}

TEST(MqttDaemon, TlsChecksTheBrokersCertificate) {
  CBroker broker({"", "", true});
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  CUdpListener wled;
  CDaemon daemon(
      Config(broker.Port(), wled.Port(), "tls = on\ncafile = " + broker.CaFile() + "\n"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  ASSERT_TRUE(WaitForLog(daemon, "MQTT: connected to " + broker.Address())) << daemon.Stderr();
  ASSERT_TRUE(
      broker.Publish("t/lamp/set", "{\"effect\":\"lamp\",\"color\":{\"r\":1,\"g\":2,\"b\":3}}"));
  EXPECT_GE(WaitForPacket(wled, Frame(1, 2, 3), GetTimeUs()), 0) << daemon.Stderr();

  // A certificate that another authority signed is not the broker's.
  CBroker other({"", "", true});
  ASSERT_TRUE(other.Ok()) << other.Log();
  CDaemon deceived(
      Config(broker.Port(), wled.Port(), "tls = on\ncafile = " + other.CaFile() + "\n"));
  ASSERT_TRUE(deceived.Ok()) << deceived.Stderr();
  ASSERT_TRUE(WaitForLog(deceived, "MQTT: cannot connect to " + broker.Address() + ": "))
      << deceived.Stderr();
  EXPECT_NE(deceived.Stderr().find("certificate verify failed"), std::string::npos)
      << deceived.Stderr();
  EXPECT_EQ(Count(deceived.Stderr(), "MQTT: connected"), 0u);
}

TEST(MqttDaemon, AReloadKeepsTheBrokerLinkAsItStarted) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  CUdpListener wled;
  CDaemon daemon(Config(broker.Port(), wled.Port()));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  ASSERT_TRUE(WaitForLog(daemon, "MQTT: connected to " + broker.Address())) << daemon.Stderr();
  std::ofstream(daemon.Dir() + "/tiravaned.conf")
      << Config(broker.Port(), wled.Port(), "name = Other\n");
  kill(daemon.Pid(), SIGHUP);
  ASSERT_TRUE(
      WaitForLog(daemon, "tiravaned: warning: reload: [mqtt] takes effect at the next start\n"))
      << daemon.Stderr();
  EXPECT_EQ(Count(daemon.Stderr(), "MQTT: "), 1u) << daemon.Stderr();
}

}  // namespace
