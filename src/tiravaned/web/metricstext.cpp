/*
 * Turns one snapshot of the daemon's state into metrics in the Prometheus text format, appended to
 * a single string from top to bottom. Family writes the HELP and TYPE lines, which go ahead of the
 * samples of their metric. The per-output metrics share one list of escaped names, matched to the
 * outputs by index. The count of web streams is not in the snapshot, so the caller passes it in.
 */
#include "metricstext.h"

#include "numbers.h"

namespace {

// help goes out unescaped, so it must hold no backslash or line feed.
void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// A label value: backslash and double quote escaped. The values are output names, which come
// from one line of the config and so hold no line feed.
std::string Label(const std::string& text) {
  // For example, desk"1 becomes desk\"1, so the quote does not end the label value early.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string MetricsText(const SWebSnapshot& snapshot, int webstreams) {
  std::string out;
  Family(out, "tiravaned_clients", "gauge", "Light clients connected now.");
  out += "tiravaned_clients " + std::to_string(snapshot.clients.size()) + "\n";
  Family(out, "tiravaned_frames_received_total", "counter",
         "Colour frames received from light clients.");
  out += "tiravaned_frames_received_total " + std::to_string(snapshot.framesreceived) + "\n";

  // One entry per output of the snapshot, so the loops below can index it by i. Without a layout,
  // or past its end, the name is empty.
  std::vector<std::string> names;
  for (size_t i = 0; i < snapshot.outputs.size(); i++)
    names.push_back(snapshot.layout && i < snapshot.layout->outputs.size()
                        ? Label(snapshot.layout->outputs[i].name)
                        : "");
  Family(out, "tiravaned_output_frames_total", "counter",
         "Frames that went out whole to each output.");
  for (size_t i = 0; i < snapshot.outputs.size(); i++)
    out += "tiravaned_output_frames_total{output=\"" + names[i] + "\"} " +
           std::to_string(snapshot.outputs[i].frames) + "\n";
  Family(out, "tiravaned_output_errors_total", "counter",
         "Failures each output met: sends, connections, devices.");
  for (size_t i = 0; i < snapshot.outputs.size(); i++)
    out += "tiravaned_output_errors_total{output=\"" + names[i] + "\"} " +
           std::to_string(snapshot.outputs[i].errors) + "\n";
  Family(out, "tiravaned_output_sending", "gauge",
         "1 while the output reaches its device, 0 while it is unreachable or missing.");
  // A state other than "sending" counts as 0.
  for (size_t i = 0; i < snapshot.outputs.size(); i++)
    out += "tiravaned_output_sending{output=\"" + names[i] + "\"} " +
           (snapshot.outputs[i].state == "sending" ? "1" : "0") + "\n";
  Family(out, "tiravaned_power", "gauge", "1 while the lights are on, 0 while they are off.");
  out += std::string("tiravaned_power ") + (snapshot.control.on ? "1" : "0") + "\n";
  Family(out, "tiravaned_brightness", "gauge",
         "The master brightness, a factor 0 to 1 on every output's own.");
  out += "tiravaned_brightness " + FormatShortest(snapshot.control.brightness) + "\n";
  // With MQTT off the metric is left out, so a 0 means on but not connected.
  if (snapshot.mqtt.on) {
    Family(out, "tiravaned_mqtt_connected", "gauge",
           "1 while the daemon is connected to its MQTT broker, 0 while it is not.");
    out += std::string("tiravaned_mqtt_connected ") +
           (snapshot.mqtt.state == "connected" ? "1" : "0") + "\n";
  }
  Family(out, "tiravaned_web_streams", "gauge", "Live event streams of the web view open now.");
  out += "tiravaned_web_streams " + std::to_string(webstreams) + "\n";
  return out;
}
