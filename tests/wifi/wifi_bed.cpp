// tandemix-wifi-bed: an 802.11g radio channel of ns-3 between the PCs of a test. Each PC is a
// network namespace whose one interface is a TAP device; ns-3's TapBridge (UseLocal mode) joins
// each TAP to a Wi-Fi station of an ad hoc network, under the real-time simulator, so what the
// PC sends goes over the simulated air and what its station hears comes out of its TAP.
//
//   tandemix-wifi-bed --station NAME,NETNS,TAP,X [--station ...] [--port P] [--seed N] [--run N]
//                     [--exponent E] [--fading rayleigh|none] [--seconds N]
//
// The first station is the sender whose datagrams to UDP port P are counted. Before the
// simulation runs the bed prints "station NAME mac MAC" for each station and "ready", and waits
// for "go" on standard input: each TAP must carry its station's MAC address, because UseLocal
// mode rewrites no ARP payload (and changing a Wi-Fi device's address after its start leaves its
// acknowledgements addressed to the old one). It runs until standard input closes, "stop" comes,
// SIGTERM or SIGINT arrives, or N seconds pass, then prints one line "figures {...}" (JSON):
// frames, bytes and airtime per station and kind, the sender's datagrams to P by destination,
// those delivered to each station (and of both, the unicast copies that repeat the broadcast
// just before them), the real-time simulator's lag and the CPU it used.
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ns3/core-module.h"
#include "ns3/mobility-module.h"
#include "ns3/network-module.h"
#include "ns3/propagation-module.h"
#include "ns3/tap-bridge-module.h"
#include "ns3/wifi-module.h"

using namespace ns3;

static const int kMostStations = 8;
static const int kMostArguments = 32;

// What is counted of each station's transmissions: by kind of frame.
enum FrameKind { kKindGroupData, kKindUnicastData, kKindRetry, kKindAck, kKindOther, kKinds };
static const char* const kKindNames[kKinds] = {"group_data", "unicast_data", "retries", "acks",
                                               "other"};

static const uint32_t kPayloadRoom = 64; // a datagram of this system is 40 bytes

struct Station {
  char name[32];
  char netns[128];
  char tap[16];
  double x;
  Ptr<WifiNetDevice> device;
  uint64_t frames[kKinds];
  uint64_t bytes[kKinds];
  uint64_t airtimeNs[kKinds];
  uint64_t sentToPort;      // the first station's datagrams to the port with this destination
  uint64_t deliveredToPort; // datagrams to the port this station's MAC passed up
  // A master that sends a datagram both as a broadcast and as a unicast copy (its "clients"
  // destination does so about once a second) puts one Position on the air twice: the copies
  // whose payload repeats the broadcast just before them, sent and passed up, so that a loss is
  // counted per Position and not per frame.
  uint64_t sentRepeats;
  uint64_t deliveredRepeats;
  uint8_t lastDelivered[2][kPayloadRoom]; // [group or unicast] the last payload passed up
  uint32_t lastDeliveredSize[2];
};

static Station gStations[kMostStations];
static int gStationCount;
static uint16_t gPort = 16415;
static uint64_t gSentGroup;  // the first station's datagrams to the port to a group address
static uint64_t gSentOther;  // ... to a unicast address of no station of the bed
static char gTapOpener[512]; // the program that hands TapBridge an open TAP
static std::atomic<int> gStopAsked{0};

// ---- TapBridge's one exec, redirected ----
// The library runs its TAP creator by a path of the machine it was built on, with execlp. The
// bed defines execlp (exported, so the library's call binds to it), so the call, made in the
// child it forks, comes here: the creator's path is swapped for our opener, which is given the
// namespace of the named TAP too. Defined here rather than put in by LD_PRELOAD: the bed needs
// no library of its own and no environment that its children would inherit, and the one call
// it changes is in its own source. Every other execlp goes on as the C library's would.
static const char* NamespaceOfTap(const char* deviceArgument) {
  for (int i = 0; i < gStationCount; ++i)
    if (!strcmp(deviceArgument + 2, gStations[i].tap)) return gStations[i].netns;
  return NULL;
}

extern "C" int execlp(const char* file, const char* arg, ...) __THROW {
  const char* argv[kMostArguments + 2];
  char netnsArgument[160] = "";
  int n = 0;
  va_list list;
  va_start(list, arg);
  for (const char* a = arg; a && n < kMostArguments; a = va_arg(list, const char*))
    argv[n++] = a;
  va_end(list);
  argv[n] = NULL;
  if (!strstr(file, "tap-creator")) return execvp(file, (char* const*)argv);
  argv[0] = gTapOpener;
  for (int i = 1; i < n; ++i) {
    if (strncmp(argv[i], "-d", 2)) continue;
    const char* netns = NamespaceOfTap(argv[i]);
    if (netns) snprintf(netnsArgument, sizeof netnsArgument, "-N%s", netns);
  }
  if (netnsArgument[0]) argv[n++] = netnsArgument;
  argv[n] = NULL;
  return execv(gTapOpener, (char* const*)argv);
}

// ---- Counting what goes over the air ----
static int StationOfAddress(Mac48Address address) {
  for (int i = 0; i < gStationCount; ++i)
    if (gStations[i].device->GetAddress() == address) return i;
  return -1;
}

// The UDP destination port and IPv4 addresses of an MSDU (LLC/SNAP, then IPv4), or 0; with
// `payload`, also the UDP payload's first kPayloadRoom bytes and their count.
static uint16_t ReadUdpPort(Ptr<const Packet> msdu, uint32_t* source, uint32_t* destination,
                            uint8_t* payload = NULL, uint32_t* payloadSize = NULL) {
  uint8_t b[128];
  uint32_t size = msdu->CopyData(b, sizeof b);
  uint32_t at = 0;
  if (size >= 8 && b[0] == 0xAA && b[1] == 0xAA && b[2] == 0x03) {
    if (b[6] != 0x08 || b[7] != 0x00) return 0; // not IPv4
    at = 8;
  }
  if (size < at + 28 || (b[at] >> 4) != 4 || b[at + 9] != 17) return 0;
  uint32_t headerLength = (b[at] & 0x0F) * 4u;
  if (size < at + headerLength + 8) return 0;
  *source = (uint32_t)b[at + 12] << 24 | b[at + 13] << 16 | b[at + 14] << 8 | b[at + 15];
  *destination = (uint32_t)b[at + 16] << 24 | b[at + 17] << 16 | b[at + 18] << 8 | b[at + 19];
  const uint8_t* udp = b + at + headerLength;
  if (payload) {
    uint32_t from = at + headerLength + 8;
    *payloadSize = std::min(size - from, kPayloadRoom);
    memcpy(payload, b + from, *payloadSize);
  }
  return (uint16_t)(udp[2] << 8 | udp[3]);
}

static uint8_t gLastGroupSent[kPayloadRoom];
static uint32_t gLastGroupSentSize;
// The Positions the sender put on the air at all, each once however many copies it sent: a
// client that got none of some (left out of the sender's copies) lost those too.
static uint64_t gSentPositions;
static uint8_t gLastSent[kPayloadRoom];
static uint32_t gLastSentSize;

static bool IsSamePayload(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize) {
  return aSize && aSize == bSize && !memcmp(a, b, aSize);
}

static void CountTransmission(int index, WifiConstPsduMap psdus, WifiTxVector txVector, double) {
  Station& s = gStations[index];
  for (auto& entry : psdus) {
    Ptr<const WifiPsdu> psdu = entry.second;
    const WifiMacHeader& header = psdu->GetHeader(0);
    int kind = kKindOther;
    if (header.IsAck())
      kind = kKindAck;
    else if (header.IsData() && header.IsRetry())
      kind = kKindRetry;
    else if (header.IsData())
      kind = header.GetAddr1().IsGroup() ? kKindGroupData : kKindUnicastData;
    Time airtime = WifiPhy::CalculateTxDuration(psdu, txVector, s.device->GetPhy()->GetPhyBand());
    s.frames[kind]++;
    s.bytes[kind] += psdu->GetSize();
    s.airtimeNs[kind] += (uint64_t)airtime.GetNanoSeconds();
    if (!header.IsData()) continue;
    uint32_t source = 0, destination = 0, size = 0;
    uint8_t payload[kPayloadRoom];
    uint16_t port = ReadUdpPort(psdu->GetPayload(0), &source, &destination, payload, &size);
    if (index != 0 || port != gPort || kind == kKindRetry) continue;
    // A first transmission of the sender's datagram: one sent. Its copies follow each other in
    // the sender's queue.
    if (!IsSamePayload(payload, size, gLastSent, gLastSentSize)) gSentPositions++;
    memcpy(gLastSent, payload, size);
    gLastSentSize = size;
    if (header.GetAddr1().IsGroup()) {
      gSentGroup++;
      memcpy(gLastGroupSent, payload, size);
      gLastGroupSentSize = size;
      continue;
    }
    int to = StationOfAddress(header.GetAddr1());
    if (to < 0) {
      gSentOther++;
      continue;
    }
    gStations[to].sentToPort++;
    if (IsSamePayload(payload, size, gLastGroupSent, gLastGroupSentSize))
      gStations[to].sentRepeats++;
  }
}

static void CountDelivery(int index, Ptr<const Packet> packet) {
  Station& s = gStations[index];
  uint32_t source = 0, destination = 0, size = 0;
  uint8_t payload[kPayloadRoom];
  if (ReadUdpPort(packet, &source, &destination, payload, &size) != gPort) return;
  s.deliveredToPort++;
  // The broadcast and its unicast copy follow each other in the sender's queue: a payload that
  // repeats the last one of the other kind is the same datagram again.
  int group = destination == 0xFFFFFFFFu || (destination & 0xFFu) == 0xFFu;
  if (IsSamePayload(payload, size, s.lastDelivered[!group], s.lastDeliveredSize[!group]))
    s.deliveredRepeats++;
  memcpy(s.lastDelivered[group], payload, size);
  s.lastDeliveredSize[group] = size;
}

// ---- The real-time simulator's lag ----
// A probe every millisecond of simulated time notes how late it runs against the wall clock.
static const int64_t kProbeNs = 1000000;
static std::chrono::steady_clock::time_point gWallStart;
static int64_t gOffsetNs = -1;
static std::vector<uint32_t> gLagUs;       // one per probe
static std::vector<uint32_t> gSecondMaxUs; // the largest of each simulated second
static int64_t gLagMaxNs;

static void ProbeLag(void) {
  int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - gWallStart)
                     .count();
  int64_t behind = wall - Simulator::Now().GetNanoSeconds();
  if (gOffsetNs < 0) gOffsetNs = behind;
  int64_t lag = std::max<int64_t>(0, behind - gOffsetNs);
  gLagMaxNs = std::max(gLagMaxNs, lag);
  uint32_t lagUs = (uint32_t)std::min<int64_t>(lag / 1000, UINT32_MAX);
  gLagUs.push_back(lagUs);
  size_t second = (size_t)(Simulator::Now().GetNanoSeconds() / 1000000000);
  if (gSecondMaxUs.size() <= second) gSecondMaxUs.resize(second + 1, 0);
  gSecondMaxUs[second] = std::max(gSecondMaxUs[second], lagUs);
  if (gStopAsked.load()) {
    Simulator::Stop();
    return;
  }
  Simulator::Schedule(NanoSeconds(kProbeNs), &ProbeLag);
}

static void AskStop(int) { gStopAsked = 1; }

static void ReadStopLines(void) {
  char line[64];
  while (fgets(line, sizeof line, stdin))
    if (!strncmp(line, "stop", 4)) break;
  gStopAsked = 1;
}

// ---- The figures ----
static void FormatMac(const Station& s, char* text, size_t size) {
  std::ostringstream out;
  out << Mac48Address::ConvertFrom(s.device->GetAddress());
  snprintf(text, size, "%s", out.str().c_str());
}

static double PerMilleMs(std::vector<uint32_t>& values, int perMille) {
  if (values.empty()) return 0.0;
  size_t at = (values.size() - 1) * (size_t)perMille / 1000;
  std::nth_element(values.begin(), values.begin() + (long)at, values.end());
  return values[at] / 1000.0;
}

static void PrintFigures(double wallSeconds, double cpuSeconds) {
  printf("figures {\"seconds\":%.3f,\"cpu_seconds\":%.3f,\"sent_group\":%llu,"
         "\"sent_other\":%llu,\"sent_positions\":%llu,",
         wallSeconds, cpuSeconds, (unsigned long long)gSentGroup, (unsigned long long)gSentOther,
         (unsigned long long)gSentPositions);
  double mean = 0.0;
  for (uint32_t v : gLagUs)
    mean += v;
  mean = gLagUs.empty() ? 0.0 : mean / (double)gLagUs.size() / 1000.0;
  double p99 = PerMilleMs(gLagUs, 990), p999 = PerMilleMs(gLagUs, 999);
  size_t over10 =
      (size_t)std::count_if(gLagUs.begin(), gLagUs.end(), [](uint32_t v) { return v > 10000; });
  printf("\"realtime_lag_ms\":{\"probes\":%zu,\"mean\":%.3f,\"p99\":%.3f,\"p99_9\":%.3f,"
         "\"max\":%.3f,\"over_10ms\":%zu,\"max_by_second\":[",
         gLagUs.size(), mean, p99, p999, gLagMaxNs / 1e6, over10);
  for (size_t i = 0; i < gSecondMaxUs.size(); ++i)
    printf("%s%.3f", i ? "," : "", gSecondMaxUs[i] / 1000.0);
  printf("]},");
  printf("\"stations\":[");
  for (int i = 0; i < gStationCount; ++i) {
    Station& s = gStations[i];
    char mac[32];
    FormatMac(s, mac, sizeof mac);
    printf("%s{\"name\":\"%s\",\"mac\":\"%s\",\"x\":%.1f,\"sent_to_port\":%llu,"
           "\"delivered_to_port\":%llu,\"sent_repeats\":%llu,\"delivered_repeats\":%llu",
           i ? "," : "", s.name, mac, s.x, (unsigned long long)s.sentToPort,
           (unsigned long long)s.deliveredToPort, (unsigned long long)s.sentRepeats,
           (unsigned long long)s.deliveredRepeats);
    for (int k = 0; k < kKinds; ++k)
      printf(",\"%s\":{\"frames\":%llu,\"bytes\":%llu,\"airtime_us\":%.1f}", kKindNames[k],
             (unsigned long long)s.frames[k], (unsigned long long)s.bytes[k],
             s.airtimeNs[k] / 1000.0);
    printf("}");
  }
  printf("]}\n");
  fflush(stdout);
}

// ---- Setting up ----
static int ParseStation(const char* text) {
  if (gStationCount >= kMostStations) return 0;
  Station& s = gStations[gStationCount];
  char copy[320];
  snprintf(copy, sizeof copy, "%s", text);
  char* fields[4];
  int n = 0;
  for (char* p = strtok(copy, ","); p && n < 4; p = strtok(NULL, ","))
    fields[n++] = p;
  if (n != 4 || strlen(fields[2]) >= sizeof s.tap) return 0;
  snprintf(s.name, sizeof s.name, "%s", fields[0]);
  snprintf(s.netns, sizeof s.netns, "%s", fields[1]);
  snprintf(s.tap, sizeof s.tap, "%s", fields[2]);
  char* end = NULL;
  s.x = strtod(fields[3], &end);
  if (end == fields[3] || *end) return 0;
  gStationCount++;
  return 1;
}

static void Usage(void) {
  fprintf(stderr,
          "usage: tandemix-wifi-bed --station NAME,NETNS,TAP,X [--station ...] [--port P]\n"
          "       [--seed N] [--run N] [--exponent E] [--fading rayleigh|none] [--seconds N]\n"
          "       [--tap-opener PATH]\n");
}

static void FindTapOpener(const char* given) {
  if (given) {
    snprintf(gTapOpener, sizeof gTapOpener, "%s", given);
    return;
  }
  char self[400] = {0};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) self[n] = 0;
  char* slash = strrchr(self, '/');
  if (slash) *slash = 0;
  snprintf(gTapOpener, sizeof gTapOpener, "%s/tandemix-tap-opener", self);
}

int main(int argc, char** argv) {
  uint32_t seed = 1, run = 1;
  double exponent = 3.0, seconds = 3600.0;
  const char* fading = "rayleigh";
  const char* opener = NULL;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : NULL;
    int ok = next != NULL;
    if (ok && !strcmp(a, "--station"))
      ok = ParseStation(next);
    else if (ok && !strcmp(a, "--port"))
      gPort = (uint16_t)atoi(next);
    else if (ok && !strcmp(a, "--seed"))
      seed = (uint32_t)atoi(next);
    else if (ok && !strcmp(a, "--run"))
      run = (uint32_t)atoi(next);
    else if (ok && !strcmp(a, "--exponent"))
      exponent = atof(next);
    else if (ok && !strcmp(a, "--fading"))
      fading = next;
    else if (ok && !strcmp(a, "--seconds"))
      seconds = atof(next);
    else if (ok && !strcmp(a, "--tap-opener"))
      opener = next;
    else
      ok = 0;
    if (!ok) {
      Usage();
      return 2;
    }
    ++i;
  }
  if (gStationCount < 2 || seed == 0 || run == 0 || exponent <= 0.0 ||
      (strcmp(fading, "rayleigh") && strcmp(fading, "none"))) {
    Usage();
    return 2;
  }
  FindTapOpener(opener);
  if (access(gTapOpener, X_OK) != 0) {
    fprintf(stderr, "tandemix-wifi-bed: the TAP opener %s is missing\n", gTapOpener);
    return 1;
  }

  GlobalValue::Bind("SimulatorImplementationType", StringValue("ns3::RealtimeSimulatorImpl"));
  GlobalValue::Bind("ChecksumEnabled", BooleanValue(true));
  RngSeedManager::SetSeed(seed);
  RngSeedManager::SetRun(run);

  NodeContainer nodes;
  nodes.Create(gStationCount);

  YansWifiChannelHelper channel;
  channel.SetPropagationDelay("ns3::ConstantSpeedPropagationDelayModel");
  channel.AddPropagationLoss("ns3::LogDistancePropagationLossModel", "Exponent",
                             DoubleValue(exponent));
  if (!strcmp(fading, "rayleigh"))
    // Nakagami-m with m = 1 at every distance is Rayleigh fading: a fresh fade for each frame.
    channel.AddPropagationLoss("ns3::NakagamiPropagationLossModel", "m0", DoubleValue(1.0), "m1",
                               DoubleValue(1.0), "m2", DoubleValue(1.0));
  YansWifiPhyHelper phy;
  phy.SetChannel(channel.Create());

  WifiHelper wifi;
  wifi.SetStandard(WIFI_STANDARD_80211g);
  wifi.SetRemoteStationManager(
      "ns3::ConstantRateWifiManager", "DataMode", StringValue("ErpOfdmRate6Mbps"), "ControlMode",
      StringValue("ErpOfdmRate6Mbps"), "NonUnicastMode", StringValue("ErpOfdmRate6Mbps"));
  WifiMacHelper mac;
  mac.SetType("ns3::AdhocWifiMac");
  NetDeviceContainer devices = wifi.Install(phy, mac, nodes);
  // The same seed repeats the same losses; --run varies them.
  wifi.AssignStreams(devices, 1);

  MobilityHelper mobility;
  Ptr<ListPositionAllocator> positions = CreateObject<ListPositionAllocator>();
  for (int i = 0; i < gStationCount; ++i)
    positions->Add(Vector(gStations[i].x, 0.0, 0.0));
  mobility.SetPositionAllocator(positions);
  mobility.SetMobilityModel("ns3::ConstantPositionMobilityModel");
  mobility.Install(nodes);

  TapBridgeHelper bridge;
  bridge.SetAttribute("Mode", StringValue("UseLocal"));
  for (int i = 0; i < gStationCount; ++i) {
    Station& s = gStations[i];
    s.device = DynamicCast<WifiNetDevice>(devices.Get(i));
    bridge.SetAttribute("DeviceName", StringValue(s.tap));
    bridge.Install(nodes.Get(i), devices.Get(i));
    s.device->GetPhy()->TraceConnectWithoutContext("PhyTxPsduBegin",
                                                   MakeBoundCallback(&CountTransmission, i));
    s.device->GetMac()->TraceConnectWithoutContext("MacRx", MakeBoundCallback(&CountDelivery, i));
    char mac[32];
    FormatMac(s, mac, sizeof mac);
    printf("station %s mac %s\n", s.name, mac);
  }
  printf("ready\n");
  fflush(stdout);
  char line[64];
  if (!fgets(line, sizeof line, stdin) || strncmp(line, "go", 2)) return 1;

  signal(SIGTERM, AskStop);
  signal(SIGINT, AskStop);
  std::thread(ReadStopLines).detach();
  gWallStart = std::chrono::steady_clock::now();
  Simulator::Schedule(NanoSeconds(kProbeNs), &ProbeLag);
  Simulator::Stop(Seconds(seconds));
  gLagUs.reserve((size_t)std::min(seconds, 7200.0) * 1000);
  Simulator::Run();
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - gWallStart).count();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
  PrintFigures(wall, cpu);
  Simulator::Destroy();
  return 0;
}
