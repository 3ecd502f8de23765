// The UDP LED outputs inside the real daemon, fed by a client over the protocol. What they send
// to loopback sockets is written into pcap files and read back by tshark's E1.31 (ACN) and
// Art-Net dissectors; tshark has no DDP dissector, so DDP is taken apart here field by field as
// the published format lays it out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "daemon.h"
#include "lineclient.h"
#include "outputs/udp/e131.h"
#include "outputtestsupport.h"

namespace {

// Writes datagrams to dstport on 127.0.0.1 as a pcap file of raw IPv4 packets.
void WritePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& datagrams,
               int dstport) {
  // The file header written here is 24 bytes, and one record per datagram follows it. Each record
  // is a 16-byte record header and then the IPv4 packet built around the datagram.
  std::ofstream out(path, std::ios::binary);
  auto put = [&](uint32_t value, int bytes) {  // little-endian
    // The lowest byte goes first, so the magic number lands as d4 c3 b2 a1. From that a reader
    // learns the byte order of the other header fields and that times are in microseconds.
    for (int i = 0; i < bytes; i++) out.put(char(value >> (8 * i)));
  };
  put(0xa1b2c3d4, 4);
  put(2, 2);
  put(4, 2);
  put(0, 4);
  put(0, 4);
  put(65535, 4);
  put(228, 4);  // LINKTYPE_IPV4
  // Timestamps are invented, one second apart in list order, so they say nothing about when a
  // datagram arrived.
  uint32_t second = 0;
  for (const std::vector<uint8_t>& d : datagrams) {
    // Each length counts its own header: a 638-byte datagram gives udplen 646 and iplen 666, which
    // is stored as 0x02 0x9a.
    size_t udplen = 8 + d.size(), iplen = 20 + udplen;
    // IPv4 and UDP headers are big-endian, unlike the pcap fields around them. 0x45 means version
    // 4 with a header of five 32-bit words, and 17 is UDP. A UDP checksum of 0 over IPv4 means
    // that none was computed.
    std::vector<uint8_t> ip{0x45,
                            0,
                            uint8_t(iplen >> 8),
                            uint8_t(iplen),
                            0,
                            0,
                            0,
                            0,
                            64,
                            17,
                            0,
                            0,
                            127,
                            0,
                            0,
                            1,
                            127,
                            0,
                            0,
                            1,
                            0x9c,
                            0x40,  // source port 40000
                            uint8_t(dstport >> 8),
                            uint8_t(dstport),
                            uint8_t(udplen >> 8),
                            uint8_t(udplen),
                            0,
                            0};
    ip.insert(ip.end(), d.begin(), d.end());
    put(++second, 4);
    put(0, 4);
    // Captured length and original length are equal because no packet is cut short.
    put(uint32_t(ip.size()), 4);
    put(uint32_t(ip.size()), 4);
    out.write(reinterpret_cast<const char*>(ip.data()), ip.size());
  }
}

// One line per packet, the fields split at tabs (tshark's text for E1.31 levels holds '|'). Empty
// when tshark failed.
std::vector<std::vector<std::string>> Tshark(const std::string& pcap, const std::string& options,
                                             const std::vector<std::string>& fields) {
  // The shell parses this command: the path is quoted and must not hold a single quote itself,
  // while options go in as they are and may be several words.
  std::string command = "tshark -r '" + pcap + "' " + options + " -T fields -E separator=/t";
  for (const std::string& field : fields) command += " -e " + field;
  std::vector<std::vector<std::string>> rows;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return rows;
  char buffer[65536];
  std::string text;
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  // popen succeeds even when the shell finds no tshark, so a missing program shows only here, as a
  // non-zero exit status. Rows are built only after this check, so partial output is never
  // returned.
  if (pclose(pipe) != 0) return {};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
    // getline yields no cell after a trailing tab, so a line whose last field is empty comes out
    // short. Padding lets callers index every field they asked for.
    row.resize(fields.size());
    rows.push_back(row);
  }
  return rows;
}

// The heuristic finds E1.31 by content, since the listeners' ports are not ones tshark ties to it.
// The display options give the two-digit hex form that AcnLevels parses and keep zero levels
// visible, so that slot counts come out right.
const char kAcn[] =
    "--enable-heuristic acn -o acn.dmx_enable:TRUE -o acn.dmx_display_view:Hex "
    "-o acn.dmx_display_zeros:TRUE -o acn.dmx_display_leading_zeros:TRUE";

// The levels in tshark's text for E1.31 slots: lines "001-020: 0a 0b ... | ..." after a ruler of
// slot numbers; only the two-digit hex levels that follow a line label count.
std::vector<uint8_t> AcnLevels(std::string text) {
  // tshark joins several values of one field with commas, which would otherwise stick to the words
  // next to them.
  for (char& c : text)
    if (c == ',') c = ' ';
  std::vector<uint8_t> levels;
  // Set at the first label and left on for the rest of the text, so only the ruler before it is
  // skipped. "001-020: 0a 0b | ff" gives 10, 11, 255.
  bool inline_ = false;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (word.back() == ':') {
      inline_ = true;
    } else if (inline_ && word.size() == 2 && isxdigit(word[0]) && isxdigit(word[1])) {
      levels.push_back(uint8_t(std::stoi(word, nullptr, 16)));
    }
  }
  return levels;
}

// Expects plain digit pairs with no separator: "0a64" gives 10, 100. An odd last digit is dropped,
// and a pair that does not start with a hex digit makes stoi throw.
std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Hyphens after bytes 3, 5, 7 and 9 give the 8-4-4-4-12 grouping in which tshark prints a CID, so
// the two can be compared as text.
std::string CidText(const Cid& cid) {
  char text[40];
  std::string out;
  for (size_t i = 0; i < cid.size(); i++) {
    snprintf(text, sizeof(text), "%02x", cid[i]);
    out += text;
    if (i == 3 || i == 5 || i == 7 || i == 9) out += "-";
  }
  return out;
}

// Gives light index (0 to 8) its own ninth of the horizontal range over the full height, so no two
// lights overlap. Both first and last belong to the light.
std::string Light(const std::string& name, const std::string& output, int first, int last,
                  int index) {
  return "\n[light " + name + "]\noutput = " + output + "\nleds = " + std::to_string(first) + "-" +
         std::to_string(last) + "\nhscan = " + std::to_string(index / 9.0) + " " +
         std::to_string((index + 1) / 9.0) + "\nvscan = 0 1\n";
}

// The first LED of run k (of three) among count LEDs.
int RunStart(int count, int k) { return count * k / 3; }

// count LEDs in three runs of the colours, each triple reordered by order (indices).
std::vector<uint8_t> Runs(int count, const std::vector<std::vector<int>>& colours,
                          std::vector<int> order = {0, 1, 2}) {
  // RunStart rounds down, so the last run takes the remainder: 301 LEDs split at 0, 100 and 200
  // into runs of 100, 100 and 101. With order {1, 0, 2} the colour 70 160 5 is stored as 160 70 5.
  std::vector<uint8_t> rgb;
  for (int k = 0; k < 3; k++)
    for (int led = RunStart(count, k); led < RunStart(count, k + 1); led++)
      for (int c : order) rgb.push_back(uint8_t(colours[k][c]));
  return rgb;
}

// One picture put together from its datagrams, with the sequence number of the first of them.
struct SDdpFrame {
  int sequence;
  std::vector<uint8_t> data;
};

// Frames from DDP datagrams: header fields checked as the format says, data put at its offset.
std::vector<SDdpFrame> DdpFrames(const std::vector<std::vector<uint8_t>>& datagrams) {
  std::vector<SDdpFrame> frames;
  // True while the newest frame still waits for its push packet. 600 LEDs come as 1440 bytes
  // without push, which open a frame, and 360 bytes with push, which close it.
  bool open = false;
  for (const std::vector<uint8_t>& d : datagrams) {
    EXPECT_GE(d.size(), 10u);
    // EXPECT_GE only records the failure, so the short datagram must be skipped before its header
    // is read.
    if (d.size() < 10) continue;
    uint8_t flags = d[0];
    int sequence = d[1] & 0x0F;
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    uint32_t offset = uint32_t(d[4]) << 24 | d[5] << 16 | d[6] << 8 | d[7];
    size_t length = d[8] << 8 | d[9];
    // The mask leaves out only the push bit, so the version must be 1 and every other flag clear.
    EXPECT_EQ(flags & 0xFE, 0x40);
    EXPECT_EQ(d[1] & 0xF0, 0);
    EXPECT_EQ(d[2], 0x0B);
    EXPECT_EQ(d[3], 0x01);
    EXPECT_EQ(d.size(), 10 + length);
    EXPECT_LE(length, 1440u);
    if (!open) frames.push_back({sequence, {}});
    SDdpFrame& frame = frames.back();
    EXPECT_EQ(sequence, frame.sequence);
    // The offset must equal the bytes gathered so far, so a gap, an overlap or a swapped packet
    // fails: the second packet of a 600-LED frame must say 1440.
    EXPECT_EQ(offset, frame.data.size());
    frame.data.insert(frame.data.end(), d.begin() + 10, d.end());
    open = !(flags & 0x01);
  }
  EXPECT_FALSE(open) << "a frame without its push packet";
  return frames;
}

// Holds nothing itself: packets are appended to the caller's list in the order taken, so repeated
// calls build up one capture.
class CCapture {
 public:
  void Collect(CUdpListener& listener, std::vector<std::vector<uint8_t>>& into) {
    std::vector<uint8_t> packet;
    while (listener.Take(packet)) into.push_back(packet);
  }
};

// The listeners are made first because the config needs their ports. Nine lights, three per
// output, get nine colours from one client message, and the captured datagrams are then compared
// with bytes computed independently by Runs.
TEST(OutputsOnTheWire, DaemonSendsWhatTheFormatsAndTsharkSay) {
  CUdpListener ddp, e131, artnet;
  // All 27 values differ, so a swapped channel, run or output cannot go unnoticed.
  const std::vector<std::vector<int>> colours{{10, 100, 200}, {20, 110, 210}, {30, 120, 220},
                                              {40, 130, 230}, {50, 140, 240}, {60, 150, 250},
                                              {70, 160, 5},   {80, 170, 6},   {90, 180, 7}};
  std::ostringstream config;
  // The source name is split after \xbc because the d that follows is itself a hex digit and would
  // be read as part of the escape.
  config << "[daemon]\nsilence = 3600\n"
         << "\n[output d]\ntype = ddp\nhost = 127.0.0.1\nport = " << ddp.Port() << "\nleds = 600\n"
         << "\n[output e]\ntype = e131\nhost = 127.0.0.1\nport = " << e131.Port()
         << "\nleds = 300\nuniverse = 7\npriority = 150\nsource = Wohnzimmer S\xc3\xbc"
            "d\n"
         << "\n[output a]\ntype = artnet\nhost = 127.0.0.1\nport = " << artnet.Port()
         << "\nleds = 301\nuniverse = 300\nper_universe = 100\norder = grb\n";
  const char* outputs[] = {"d", "e", "a"};
  const int leds[] = {600, 300, 301};
  // i / 3 picks the output and i % 3 the run: light l7 belongs to output a and covers LEDs
  // 100-199.
  for (int i = 0; i < 9; i++) {
    int first = RunStart(leds[i / 3], i % 3), last = RunStart(leds[i / 3], i % 3 + 1) - 1;
    config << Light("l" + std::to_string(i), outputs[i / 3], first, last, i);
  }
  CDaemon daemon(config.str());
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  std::string rgb = "rgb 1";
  for (const auto& c : colours)
    for (int v : c) rgb += " " + std::to_string(v);
  ASSERT_EQ(client.Ask(rgb), "ok");

  const std::vector<uint8_t> ddpdata = Runs(600, {colours[0], colours[1], colours[2]});
  const std::vector<uint8_t> e131data = Runs(300, {colours[3], colours[4], colours[5]});
  const std::vector<uint8_t> artdata = Runs(301, {colours[6], colours[7], colours[8]}, {1, 0, 2});
  std::vector<std::vector<uint8_t>> ddpin, e131in, artin;
  // Until each output has sent the picture three times: once, then again while it stays still.
  auto count = [](const std::vector<std::vector<uint8_t>>& packets,
                  const std::vector<uint8_t>& tail, size_t from) {
    // Compares only the end of each packet, from byte from of the picture on: for DDP the last 360
    // of 1800 bytes. The size test comes first so that p.end() minus that length stays inside the
    // packet.
    int n = 0;
    for (const auto& p : packets)
      if (p.size() >= tail.size() - from &&
          std::equal(tail.begin() + from, tail.end(), p.end() - (tail.size() - from)))
        n++;
    return n;
  };
  CCapture capture;
  int64_t deadline = GetTimeUs() + 15000000;
  // Running into the deadline is no failure here; the counts checked further down report what did
  // not arrive.
  while (GetTimeUs() < deadline) {
    capture.Collect(ddp, ddpin);
    capture.Collect(e131, e131in);
    capture.Collect(artnet, artin);
    // The last packet of each frame ends with the frame's last LEDs.
    if (count(ddpin, ddpdata, 480 * 3) >= 3 && count(e131in, e131data, 170 * 3) >= 3 &&
        count(artin, std::vector<uint8_t>{artdata.end() - 3, artdata.end()}, 0) >= 3)
      break;
    usleep(20000);
  }
  // Nothing is collected after this, so packets sent while stopping are not judged.
  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();

  // DDP: frames of 480 + 120 LEDs, the sequence moving on by one per frame.
  std::vector<SDdpFrame> frames = DdpFrames(ddpin);
  // Frames that differ from the picture are allowed, but their size and sequence must still be
  // right.
  int still = 0;
  for (size_t i = 0; i < frames.size(); i++) {
    if (i > 0) {
      // Numbers run from 1 to 15 and skip 0: 14 is followed by 15, and 15 by 1.
      EXPECT_EQ(frames[i].sequence, frames[i - 1].sequence % 15 + 1) << i;
    }
    EXPECT_EQ(frames[i].data.size(), 1800u);
    if (frames[i].data == ddpdata) still++;
  }
  EXPECT_GE(still, 3);

  // E1.31, as tshark reads it.
  CTempDir dir;
  WritePcap(dir.Path() + "/e131.pcap", e131in, e131.Port());
  auto rows =
      Tshark(dir.Path() + "/e131.pcap", kAcn,
             {"acn.dmx.universe", "acn.dmx.priority", "acn.dmx.seq_number", "acn.dmx.source_name",
              "acn.dmx.count", "acn.dmx.start_code2", "acn.dmx.data", "acn.cid"});
  ASSERT_EQ(rows.size(), e131in.size()) << "tshark missing or failing";
  // Kept per universe, since each one counts its packets on its own.
  std::map<int, std::vector<int>> sequences;
  std::map<int, int> shown;
  for (const auto& row : rows) {
    int universe = std::stoi(row[0]);
    // This has to stop the test: any other universe would put the slice of e131data below out of
    // range.
    ASSERT_TRUE(universe == 7 || universe == 8) << row[0];
    EXPECT_EQ(row[1], "150");
    sequences[universe].push_back(std::stoi(row[2]));
    EXPECT_EQ(row[3],
              "Wohnzimmer S\xc3\xbc"
              "d");
    // Universe 7 carries 170 LEDs and universe 8 the other 130. The count tshark shows is one
    // higher because it includes the start code.
    size_t slots = universe == 7 ? 510 : 390;
    EXPECT_EQ(row[4], std::to_string(slots + 1));
    EXPECT_EQ(row[5], "0");
    std::vector<uint8_t> levels = AcnLevels(row[6]);
    size_t at = (universe - 7) * 510;
    if (levels == std::vector<uint8_t>(e131data.begin() + at, e131data.begin() + at + slots))
      shown[universe]++;
    EXPECT_EQ(row[7], CidText(E131Cid(MachineIdentity(), "e")));
  }
  EXPECT_GE(shown[7], 3);
  EXPECT_GE(shown[8], 3);
  for (const auto& [universe, numbers] : sequences)
    for (size_t i = 1; i < numbers.size(); i++)
      EXPECT_EQ(numbers[i], (numbers[i - 1] + 1) % 256) << universe << " " << i;

  // Art-Net, as tshark reads it: port addresses 300 to 303, the last one with a single LED.
  WritePcap(dir.Path() + "/artnet.pcap", artin, artnet.Port());
  // The listener's port is not the one tshark knows for Art-Net, so the dissector is named for it
  // explicitly.
  rows = Tshark(dir.Path() + "/artnet.pcap",
                "-d udp.port==" + std::to_string(artnet.Port()) + ",artnet",
                {"artnet.header.opcode", "artnet.header.protver", "artnet.output.sequence",
                 "artnet.output.physical", "artnet.output.universe", "artnet.output.length",
                 "dmx_chan.data_filter"});
  ASSERT_EQ(rows.size(), artin.size()) << "tshark missing or failing";
  sequences.clear();
  shown.clear();
  for (const auto& row : rows) {
    EXPECT_EQ(row[0], "0x5000");
    EXPECT_EQ(row[1], "14");
    int universe = std::stoi(row[4]);
    ASSERT_TRUE(universe >= 300 && universe <= 303) << row[4];
    sequences[universe].push_back(std::stoi(row[2]));
    EXPECT_EQ(row[3], "0");
    // Universe 303 starts at byte 900 of 903 and holds the one LED left. Art-Net data has an even
    // length, so its 3 channels are sent as 4 with a zero at the end.
    size_t at = (universe - 300) * 300, channels = universe == 303 ? 3 : 300;
    EXPECT_EQ(row[5], universe == 303 ? "4" : "300");
    std::vector<uint8_t> expected(artdata.begin() + at, artdata.begin() + at + channels);
    if (universe == 303) expected.push_back(0);
    if (HexBytes(row[6]) == expected) shown[universe]++;
  }
  // A universe that never arrived reads as 0 from the map and fails too.
  for (int universe = 300; universe <= 303; universe++) EXPECT_GE(shown[universe], 3) << universe;
  for (const auto& [universe, numbers] : sequences)
    for (size_t i = 1; i < numbers.size(); i++) {
      // In Art-Net a sequence of 0 means that sequencing is off, so 255 is followed by 1, whereas
      // E1.31 above wraps from 255 to 0.
      EXPECT_NE(numbers[i], 0);
      EXPECT_EQ(numbers[i], numbers[i - 1] % 255 + 1) << universe << " " << i;
    }
}

TEST(OutputsOnTheWire, RestartedDaemonKeepsItsCid) {
  CUdpListener e131;
  std::string config =
      "[output wall]\ntype = e131\nhost = 127.0.0.1\nport = " + std::to_string(e131.Port()) +
      "\nleds = 3\n\n[light l]\noutput = wall\nleds = 0-2\nhscan = 0 1\n"
      "vscan = 0 1\n";
  CDaemon daemon(config);
  std::vector<std::string> cids;
  for (int run = 0; run < 2; run++) {
    // The constructor has already started the daemon for the first run; only the second needs
    // Restart.
    ASSERT_TRUE(run == 0 ? daemon.Ok() : daemon.Restart()) << daemon.Stderr();
    CLineClient client(daemon.Port());
    ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
    ASSERT_EQ(client.Ask("rgb 1 1 2 3"), "ok");
    std::vector<uint8_t> packet;
    ASSERT_TRUE(e131.Wait(packet)) << daemon.Stderr();
    CTempDir dir;
    WritePcap(dir.Path() + "/cid.pcap", {packet}, e131.Port());
    auto rows = Tshark(dir.Path() + "/cid.pcap", kAcn, {"acn.cid"});
    ASSERT_EQ(rows.size(), 1u);
    cids.push_back(rows[0][0]);
    EXPECT_EQ(daemon.Stop(), 0);
    // Empties the socket of what the stopped daemon still sent, or the next Wait could return a
    // packet from the old process and prove nothing about the new one.
    while (e131.Take(packet)) {
    }
  }
  EXPECT_EQ(cids[0], CidText(E131Cid(MachineIdentity(), "wall")));
  EXPECT_EQ(cids[1], cids[0]);
}

// Whether tshark reads the Stream_Terminated option in the options field it prints.
bool Terminated(const std::string& options) {
  // Base 0 accepts the option field in hex with 0x as well as in decimal.
  return (std::stoi(options, nullptr, 0) & kStreamTerminated) != 0;
}

// When the last client leaves, and when the daemon stops, an E1.31 output ends its stream as
// receivers expect: three packets with the Stream_Terminated option, then silence.
TEST(OutputsOnTheWire, E131EndsItsStreamWithThreeTerminatedPackets) {
  CUdpListener e131;
  CDaemon daemon("[daemon]\nfade = 0.2\n[output e]\ntype = e131\nhost = 127.0.0.1\nport = " +
                 std::to_string(e131.Port()) +
                 "\nleds = 3\n\n[light l]\noutput = e\nleds = 0-2\nhscan = 0 1\nvscan = 0 1\n");
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CTempDir dir;
  // Both endings use the same daemon, so "client" has to come first: after "stop" there is none
  // left to connect to.
  for (const char* ending : {"client", "stop"}) {
    // Held by pointer so that it can be dropped midway; in the "stop" round it stays connected
    // while the daemon ends.
    auto client = std::make_unique<CLineClient>(daemon.Port());
    ASSERT_EQ(client->Ask("hello 1"), "hello tiravaned 1");
    ASSERT_EQ(client->Ask("rgb 1 9 8 7"), "ok");
    std::vector<uint8_t> packet;
    ASSERT_TRUE(e131.Wait(packet)) << daemon.Stderr();
    std::vector<std::vector<uint8_t>> packets{packet};
    if (std::string(ending) == "client")
      client.reset();
    else
      EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
    // A held receiver gets the still picture every second: 1.5 s of quiet means the end.
    for (auto& p : UntilQuiet(e131, 1500)) packets.push_back(std::move(p));
    const std::string pcap = dir.Path() + "/" + ending + ".pcap";
    WritePcap(pcap, packets, e131.Port());
    auto rows = Tshark(pcap, kAcn, {"acn.dmx.options", "acn.dmx.seq_number", "acn.dmx.universe"});
    ASSERT_EQ(rows.size(), packets.size()) << "tshark missing or failing";
    // Three terminated packets and at least one ordinary one before them.
    ASSERT_GE(rows.size(), 4u) << ending;
    int terminated = 0;
    for (size_t i = 0; i < rows.size(); i++) {
      // With 6 rows this is true for 3, 4 and 5, so an option set too early fails as well as one
      // missing at the end.
      const bool last3 = i + 3 >= rows.size();
      EXPECT_EQ(Terminated(rows[i][0]), last3) << ending << " packet " << i << ": " << rows[i][0];
      terminated += Terminated(rows[i][0]);
      EXPECT_EQ(rows[i][2], "1");
      if (i > 0) {
        // The closing packets continue the numbering of the stream; a restart at 0 would fail
        // here.
        EXPECT_EQ(std::stoi(rows[i][1]), (std::stoi(rows[i - 1][1]) + 1) % 256) << ending << i;
      }
    }
    EXPECT_EQ(terminated, 3) << ending;
  }
}

// A few config lines for [output o] and the start of the message expected for them, beginning with
// the line number.
struct SBadKey {
  std::string section;
  std::string error;  // after the file name
};

// Found by GoogleTest when it prints a parameter, so a failure shows the message instead of raw
// bytes.
void PrintTo(const SBadKey& b, std::ostream* out) { *out << b.error; }

class BadKeyTest : public testing::TestWithParam<SBadKey> {};

TEST_P(BadKeyTest, DaemonExitsOneNamingTheLine) {
  CDaemon daemon("[output o]\n" + GetParam().section +
                 "leds = 3\n\n[light l]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n");
  EXPECT_FALSE(daemon.Ok());
  EXPECT_EQ(daemon.Stop(), 1);
  std::string expected =
      "tiravaned: error: " + daemon.Dir() + "/tiravaned.conf:" + GetParam().error;
  EXPECT_NE(daemon.Stderr().find(expected), std::string::npos) << daemon.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Types, BadKeyTest,
    testing::Values(SBadKey{"type = ddp\n", "1: [output o] needs host"},
                    SBadKey{"type = e131\npriority = 201\n",
                            "3: priority must be a whole number 0 to 200"},
                    SBadKey{"type = artnet\nhost = 127.0.0.1\nuniverse = 32767\nper_universe = 1\n",
                            "4: 3 LEDs need universes 32767 to 32769, past 32767"}));

}  // namespace
