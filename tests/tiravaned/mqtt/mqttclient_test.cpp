// The MQTT client against a real mosquitto: what it publishes at every connection, commands in,
// the state out, a broker that is killed and comes back, and one that stalls.
#include "mqtt/mqttclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "broker.h"
#include "mqttprobe.h"
#include "timeutils.h"

namespace {

SMqttSession Session(int port) {
  SMqttSession s;
  s.host = "127.0.0.1";
  s.port = port;
  s.clientid = "tiravaned-test";
  s.will = {"t/availability", "offline"};
  s.greeting = {{"t/config", "{\"name\":\"lamp\"}"}, {"t/availability", "online"}};
  s.statetopic = "t/state";
  s.commandtopic = "t/set";
  s.farewell = {{"t/availability", "offline"}};
  return s;
}

std::function<bool(const SMqttProbeMessage&)> Is(const std::string& topic,
                                                 const std::string& payload) {
  return [=](const SMqttProbeMessage& m) { return m.topic == topic && m.payload == payload; };
}

// The topics and payloads of the messages, in the order they came.
std::vector<std::string> Texts(const std::vector<SMqttProbeMessage>& messages) {
  std::vector<std::string> texts;
  for (const SMqttProbeMessage& m : messages) texts.push_back(m.topic + " " + m.payload);
  return texts;
}

// The greeting and the state reach probe (the broker may still be taking them in when it
// subscribes); a newcomer then gets them all retained.
void ExpectGreeting(int port, CMqttProbe& probe, const std::string& state) {
  const std::vector<std::string> expected = {"t/availability online",
                                             "t/config {\"name\":\"lamp\"}", "t/state " + state};
  ASSERT_TRUE(probe.Connected());
  auto has = [&](const std::string& text) {
    const std::vector<std::string> texts = Texts(probe.Messages());
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  for (const int64_t end = GetTimeUs() + 10000000;
       !std::all_of(expected.begin(), expected.end(), has) && GetTimeUs() < end;)
    usleep(5000);
  for (const std::string& text : expected) ASSERT_TRUE(has(text)) << text;
  probe.Skip();
  CMqttProbe newcomer(port, "t/#");
  ASSERT_TRUE(newcomer.WaitFor(Is("t/state", state)));
  std::vector<std::string> texts = Texts(newcomer.Messages());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, expected);
  for (const SMqttProbeMessage& m : newcomer.Messages()) EXPECT_TRUE(m.retained) << m.topic;
}

bool WaitForStatus(CMqttClient& client, const std::string& state, int timeoutms = 10000) {
  const int64_t end = GetTimeUs() + int64_t(timeoutms) * 1000;
  while (client.Status().state != state && GetTimeUs() < end) usleep(5000);
  return client.Status().state == state;
}

TEST(MqttClient, GreetsAtEveryConnectionTakesCommandsAndSaysGoodbye) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  std::mutex mutex;
  std::vector<std::string> commands;
  CMqttClient client(Session(broker.Port()), [&](const std::string& payload) {
    std::lock_guard<std::mutex> lock(mutex);
    commands.push_back(payload);
    return std::string();
  });
  EXPECT_EQ(client.Status().state, "connecting");
  EXPECT_EQ(client.Status().broker, broker.Address());
  client.SetState("s1");
  std::string error;
  ASSERT_TRUE(client.Start(error)) << error;
  ASSERT_TRUE(WaitForStatus(client, "connected")) << broker.Log();

  {
    // A newcomer gets the retained greeting and state.
    CMqttProbe probe(broker.Port(), "t/#");
    ASSERT_TRUE(probe.Connected());
    ExpectGreeting(broker.Port(), probe, "s1");

    probe.Publish("t/set", "{\"state\":\"OFF\"}");
    probe.Publish("t/other", "ignored");
    client.SetState("s2");
    ASSERT_TRUE(probe.WaitFor(Is("t/state", "s2")));
    const int64_t end = GetTimeUs() + 10000000;
    for (bool taken = false; !taken && GetTimeUs() < end; usleep(5000)) {
      std::lock_guard<std::mutex> lock(mutex);
      taken = !commands.empty();
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(commands, std::vector<std::string>{"{\"state\":\"OFF\"}"});
  }

  // The broker dies and comes back empty: the client reconnects within the first back-off and
  // publishes it all again, in order.
  broker.Kill();
  ASSERT_TRUE(WaitForStatus(client, "connecting"));
  ASSERT_TRUE(broker.Restart()) << broker.Log();
  ASSERT_TRUE(WaitForStatus(client, "connected")) << broker.Log();
  CMqttProbe probe(broker.Port(), "t/#");
  ExpectGreeting(broker.Port(), probe, "s2");

  probe.Skip();
  client.Stop();
  EXPECT_TRUE(probe.WaitFor(Is("t/availability", "offline")));
}

TEST(MqttClient, AStalledBrokerHoldsNothingUp) {
  CBroker broker;
  ASSERT_TRUE(broker.Ok()) << broker.Log();
  CMqttClient client(Session(broker.Port()), [](const std::string&) { return std::string(); });
  std::string error;
  ASSERT_TRUE(client.Start(error)) << error;
  ASSERT_TRUE(WaitForStatus(client, "connected")) << broker.Log();
  broker.Pause();
  // States pile up faster than anyone takes them: only the newest waits, and handing one in
  // never waits for the broker.
  const int64_t start = GetTimeUs();
  for (int i = 0; i < 100000; i++) client.SetState(std::string(1000, 'a' + i % 26));
  const int64_t handedus = GetTimeUs() - start;
  client.Stop();
  const int64_t stoppedus = GetTimeUs() - start - handedus;
  broker.Resume();
  // Generous bounds for a loaded machine: handing in takes microseconds each, the stop gives the
  // farewell about a second.
  EXPECT_LT(handedus, 5000000);
  EXPECT_LT(stoppedus, 5000000);
}

}  // namespace
