// The names on the broker from the [mqtt] section and the host name.
#include "mqtt/mqttnames.h"

#include <gtest/gtest.h>

namespace {

TEST(MqttNames, ComeFromTheHostNameUnlessGiven) {
  SMqttConfig mqtt;
  SMqttNames n = MqttNames(mqtt, "tv");
  EXPECT_EQ(n.clientid, "tiravaned-tv");
  EXPECT_EQ(n.prefix, "tiravaned/tv");
  EXPECT_EQ(n.state, "tiravaned/tv/state");
  EXPECT_EQ(n.command, "tiravaned/tv/set");
  EXPECT_EQ(n.availability, "tiravaned/tv/availability");
  EXPECT_EQ(n.uniqueid, "tiravaned_tv");
  EXPECT_EQ(n.discovery, "homeassistant/light/tiravaned_tv/config");

  // A configured topic is kept as written, spaces and dot included. The unique id has to fit into
  // one level of the discovery topic, so its slash, space and dot each turn into an underscore.
  mqtt.clientid = "lights";
  mqtt.topic = "home/living room/tv.lights";
  mqtt.discoveryprefix = "ha";
  n = MqttNames(mqtt, "tv");
  EXPECT_EQ(n.clientid, "lights");
  EXPECT_EQ(n.state, "home/living room/tv.lights/state");
  EXPECT_EQ(n.uniqueid, "home_living_room_tv_lights");
  EXPECT_EQ(n.discovery, "ha/light/home_living_room_tv_lights/config");
}

TEST(MqttNames, AHostNameCannotMakeAWildcard) {
  const SMqttNames n = MqttNames(SMqttConfig(), "a+b#c/d e");
  // Plus and hash are MQTT wildcards and a slash would open another level, so each is replaced one
  // for one.
  EXPECT_EQ(n.prefix, "tiravaned/a_b_c_d_e");
  EXPECT_EQ(n.clientid, "tiravaned-a_b_c_d_e");
  // An empty host name must not leave an empty last level.
  EXPECT_EQ(MqttNames(SMqttConfig(), "").prefix, "tiravaned/localhost");
}

}  // namespace
