// tandemix-monitor: listens on a SocketID over the UDP transport, next to a client on the same
// PC, and prints every Datagram decoded, or a summary line per second, or a link check's
// verdict, or with --clients the roll call of the clients' Reports (over UDP, and over IPX where
// the PC has it). With --probe it sends probes instead, and nothing else.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "link/datagram.h"
#include "link/endpoint.h"
#include "link/report.h"
#include "platform/platform.h"
#include "tools/monitor/console_wait.h"
#include "tools/monitor/link_check.h"
#include "tools/monitor/monitor_ports.h"
#include "tools/monitor/probe.h"
#include "tools/monitor/roll_call.h"

static const int kReceiveTimeoutMs = 200;
static const double kGapMs = 50.0; // a pause between Position datagrams worth reporting
static const double kCheckSeconds = 5.0;
// With several sockets, the wait on the data port is this short, so that no other waits long.
static const uint32_t kSocketSliceMs = 25;
static const int kListenCapacity = 4;

typedef struct MonitorOptions {
  unsigned socketId;
  int port;             // 0: from socketId
  uint32_t bindAddress; // network order
  double seconds;
  long count;
  int summary;
  int check;
  int probe;
  int clients;                  // --clients: the roll call
  const char* broadcastAddress; // --broadcast, for the probe
  int socketIdGiven;
} MonitorOptions;

typedef struct SenderEntry {
  uint32_t address; // network order
  uint16_t port;    // host order
  long datagrams;
} SenderEntry;

typedef struct SecondSummary {
  long byType[5]; // Position .. BothClocks
  long ignored;
  long total;
  double maxGapMs;
  long gaps;
  SenderEntry senders[8];
  int senderCount;
} SecondSummary;

static const char* const kTypeNames[5] = {"Position", "Shutdown", "SimClock", "SystemClock",
                                          "BothClocks"};

// Seconds since the first look, on the system's millisecond count: the unsigned difference
// stays right across the count's wrap after 49.7 days.
static double NowSeconds(void) {
  static uint32_t firstTick;
  static int started;
  uint32_t tick = gPlatform.GetTickCount();
  if (!started) {
    firstTick = tick;
    started = 1;
  }
  return (double)(uint32_t)(tick - firstTick) / 1000.0;
}

static int ParseAddress(const char* text, uint32_t* out) {
  unsigned a, b, c, d;
  char extra;
  if (sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4 || a > 255 || b > 255 || c > 255 ||
      d > 255)
    return 0;
  uint8_t bytes[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
  memcpy(out, bytes, 4);
  return 1;
}

static void FormatSender(const uint8_t* from, char* out, size_t size) {
  snprintf(out, size, "%u.%u.%u.%u:%u", from[4], from[5], from[6], from[7],
           (unsigned)((from[2] << 8) | from[3]));
}

static void PrintDatagram(double t, const uint8_t* d, int length, const char* sender) {
  int type = client_module::TakeDatagramIn(d, length);
  uint32_t number = 0;
  if (IsProbeDatagram(d, length, &number)) {
    printf("%9.3f %s Probe %u (no client acts on it)\n", t, sender, (unsigned)number);
    return;
  }
  if (type == 0) {
    if (length < 0)
      printf("%9.3f %s ignored: longer than the monitor takes\n", t, sender);
    else if (length != kDatagramSize)
      printf("%9.3f %s ignored: %d bytes\n", t, sender, length);
    else
      printf("%9.3f %s ignored: type %d\n", t, sender, (int)(int8_t)d[0]);
    return;
  }
  printf("%9.3f %s %s", t, sender, kTypeNames[type - kDatagramPosition]);
  if (type == kDatagramPosition) {
    printf(" switch=0x%02X record=", d[kDatagramSwitchByte]);
    for (int i = 0; i < 36; ++i)
      printf("%02x", d[kDatagramRecordStart + i]);
  } else if (type != kDatagramShutdown) {
    printf(" %02u:%02u:%02u day=%u year=%u", d[kDatagramHour], d[kDatagramMinute],
           d[kDatagramSecond], (unsigned)(d[kDatagramDayOfYear] | (d[kDatagramDayOfYear + 1] << 8)),
           (unsigned)(d[kDatagramYear] | (d[kDatagramYear + 1] << 8)));
  }
  printf("\n");
}

static void CountSender(SecondSummary* s, const uint8_t* from) {
  uint32_t address;
  memcpy(&address, from + 4, 4);
  uint16_t port = (uint16_t)((from[2] << 8) | from[3]);
  for (int i = 0; i < s->senderCount; ++i)
    if (s->senders[i].address == address && s->senders[i].port == port) {
      s->senders[i].datagrams++;
      return;
    }
  if (s->senderCount < 8) {
    SenderEntry e = {address, port, 1};
    s->senders[s->senderCount++] = e;
  }
}

static void PrintSummary(double t, const SecondSummary* s) {
  printf("%6.0f s  %5ld/s", t, s->total);
  for (int i = 0; i < 5; ++i)
    printf("  %s %ld", kTypeNames[i], s->byType[i]);
  printf("  ignored %ld  senders %d", s->ignored, s->senderCount);
  for (int i = 0; i < s->senderCount; ++i) {
    uint8_t from[8] = {0};
    memcpy(from + 4, &s->senders[i].address, 4);
    from[2] = (uint8_t)(s->senders[i].port >> 8), from[3] = (uint8_t)s->senders[i].port;
    char text[32];
    FormatSender(from, text, sizeof text);
    printf(" %s", text);
  }
  printf("  max gap %.1f ms  gaps>%.0fms %ld", s->maxGapMs, kGapMs, s->gaps);
}

// A socket the monitor listens on: the data port or the report port, over UDP or IPX.
typedef struct ListenSocket {
  PlatformSocket socket;
  int report;    // 1: the report port
  int transport; // RollCallTransport
} ListenSocket;

static void Usage(void) {
  fprintf(stderr,
          "usage: tandemix-monitor [--socket-id N] [--port P] [--bind A.B.C.D] [--seconds N]\n"
          "                        [--count N] [--summary] [--check]\n"
          "       tandemix-monitor --clients [--check] [--socket-id N] [--port P] [--seconds N]\n"
          "       tandemix-monitor --probe [--broadcast A.B.C.D|*] [--socket-id N] [--port P]\n"
          "                        [--seconds N]\n"
          "       tandemix-monitor --version\n"
          "Listens on the UDP port of SocketID N (default 8000: port 16415; the low 16 bits of\n"
          "N, as in tandemix.ini) and prints each Datagram, or with --summary one line per\n"
          "second. Ends after --seconds (default 10) or after --count datagrams. --check listens\n"
          "(default 5 s) and prints a verdict on the link with the lines that explain it: exit\n"
          "status 0 when it is OK, 1 for a problem. --probe, on the master PC, sends one probe a\n"
          "second where the server would send (BroadcastAddress and SocketID of tandemix.ini in\n"
          "the current folder, or --broadcast and --socket-id) until closed or --seconds; a\n"
          "--check on a client PC names each probe it hears. --clients, on the master PC, shows\n"
          "every second the roll call of the clients' Reports (the port one above the data's)\n"
          "until closed or --seconds; with --check it ends with a verdict on them.\n");
}

static int ParseOptions(int argc, char** argv, MonitorOptions* o) {
  o->socketId = 8000;
  o->port = 0;
  o->bindAddress = 0;
  o->seconds = 0; // the default follows the mode
  o->count = 0;
  o->summary = 0;
  o->check = 0;
  o->probe = 0;
  o->clients = 0;
  o->broadcastAddress = NULL;
  o->socketIdGiven = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : NULL;
    char* end = NULL;
    if (!strcmp(a, "--summary")) {
      o->summary = 1;
      continue;
    }
    if (!strcmp(a, "--check")) {
      o->check = 1;
      continue;
    }
    if (!strcmp(a, "--probe")) {
      o->probe = 1;
      continue;
    }
    if (!strcmp(a, "--clients")) {
      o->clients = 1;
      continue;
    }
    if (!v) return 0;
    ++i;
    if (!strcmp(a, "--socket-id")) {
      // As tandemix.ini's SocketID: the low 16 bits of a 32-bit value.
      long long n = strtoll(v, &end, 0);
      if (*end || !*v || n < 0 || n > 0xFFFFFFFFLL) return 0;
      o->socketId = (unsigned)(n & 0xFFFF);
      o->socketIdGiven = 1;
    } else if (!strcmp(a, "--broadcast")) {
      o->broadcastAddress = v;
    } else if (!strcmp(a, "--port")) {
      long n = strtol(v, &end, 0);
      if (*end || n < 1 || n > 65535) return 0;
      o->port = (int)n;
    } else if (!strcmp(a, "--bind")) {
      if (!ParseAddress(v, &o->bindAddress)) return 0;
    } else if (!strcmp(a, "--seconds")) {
      o->seconds = strtod(v, &end);
      if (*end || o->seconds <= 0 || o->seconds > 86400) return 0;
    } else if (!strcmp(a, "--count")) {
      o->count = strtol(v, &end, 0);
      if (*end || o->count < 1) return 0;
    } else {
      return 0;
    }
  }
  // The probe only sends; --broadcast belongs to it alone.
  if (o->probe && (o->check || o->summary || o->count || o->bindAddress)) return 0;
  if (!o->probe && o->broadcastAddress) return 0;
  // The roll call is a view of its own, beside the link check alone.
  if (o->clients && (o->probe || o->summary || o->count || o->bindAddress)) return 0;
  // The roll call runs until closed (Ctrl+C), unless --seconds or --check says otherwise.
  if (o->seconds == 0 && !o->probe && !(o->clients && !o->check))
    o->seconds = o->check ? kCheckSeconds : 10;
  return 1;
}

// The address record of a listening socket: the wire's number, high byte first, where UDP
// keeps its port (bytes 2-3) and IPX its socket (bytes 12-13).
static void FillListenAddress(uint8_t* record, int transport, int wireNumber, uint32_t bind) {
  memset(record, 0, 16);
  if (transport == kRollCallUdp) {
    record[0] = (uint8_t)kAddressFamilyInet;
    record[2] = (uint8_t)(wireNumber >> 8), record[3] = (uint8_t)wireNumber;
    memcpy(record + 4, &bind, 4);
  } else {
    record[0] = (uint8_t)kAddressFamilyIpx;
    record[12] = (uint8_t)(wireNumber >> 8), record[13] = (uint8_t)wireNumber;
  }
}

// A socket bound to the wire's number, or kInvalidSocket (with the error in *error).
static PlatformSocket OpenListenSocket(int transport, int wireNumber, uint32_t bind, int* error) {
  PlatformSocket s = transport == kRollCallUdp
                         ? gPlatform.Socket(kAddressFamilyInet, kSocketTypeDatagram, kProtocolUdp)
                         : gPlatform.Socket(kAddressFamilyIpx, kSocketTypeDatagram, kProtocolIpx);
  if (s == kInvalidSocket) {
    *error = gPlatform.WsaGetLastError();
    return kInvalidSocket;
  }
  int32_t one = 1, timeout = kReceiveTimeoutMs;
  // Reuse lets the monitor share the port with a client on this PC that asked for it too.
  gPlatform.SetSockOpt(s, kSolSocket, kSoReuseAddr, &one, 4);
  gPlatform.SetSockOpt(s, kSolSocket, kSoRcvTimeo, &timeout, 4);
  uint8_t address[16];
  FillListenAddress(address, transport, wireNumber, bind);
  if (gPlatform.Bind(s, address, transport == kRollCallUdp ? 16 : kIpxAddressSize) != 0) {
    *error = gPlatform.WsaGetLastError();
    gPlatform.CloseSocket(s);
    return kInvalidSocket;
  }
  return s;
}

// The next socket with a datagram waiting, or -1 when none came within one wait. With one
// socket the wait is the whole receive time-out; with several each is looked at in turn, and
// the wait is a short one on the data port, so that a datagram there is timed as it arrives
// (a Report, once a second, waits at most that long).
static int WaitOnListens(const ListenSocket* listens, int count, int* turn) {
  if (count == 1) return gPlatform.Select(listens[0].socket, kReceiveTimeoutMs) > 0 ? 0 : -1;
  for (int k = 0; k < count; ++k) {
    int i = (*turn + k) % count;
    if (gPlatform.Select(listens[i].socket, 0) > 0) {
      *turn = i + 1;
      return i;
    }
  }
  return gPlatform.Select(listens[0].socket, kSocketSliceMs) > 0 ? 0 : -1;
}

static void TakeSender(const ListenSocket* l, const uint8_t* from, RollCallSender* sender) {
  memset(sender, 0, sizeof *sender);
  sender->transport = l->transport;
  if (l->transport == kRollCallUdp) {
    memcpy(sender->address, from + 4, 4);
    sender->port = (uint16_t)((from[2] << 8) | from[3]);
  } else {
    sender->network =
        ((uint32_t)from[2] << 24) | ((uint32_t)from[3] << 16) | ((uint32_t)from[4] << 8) | from[5];
    memcpy(sender->address, from + 6, 6);
    sender->port = (uint16_t)((from[12] << 8) | from[13]);
  }
}

static void CloseListens(ListenSocket* listens, int count) {
  for (int i = 0; i < count; ++i)
    gPlatform.CloseSocket(listens[i].socket);
}

// The roll call's sockets beside the data port's: the report port over UDP, and both over IPX
// where the PC has it. Returns 0 when the report port cannot be had and the roll call was asked
// for.
static int OpenRollCallListens(const MonitorOptions* o, int port, ListenSocket* listens, int* count,
                               int* ipx) {
  int reportWire = client_module::ReportWireNumber((uint16_t)port), error = 0;
  PlatformSocket s = OpenListenSocket(kRollCallUdp, reportWire, o->bindAddress, &error);
  if (s == kInvalidSocket) {
    fprintf(stderr, "tandemix-monitor: cannot listen on the report port, UDP %d (error %d)\n",
            reportWire, error);
    if (o->clients) return 0;
  } else {
    ListenSocket l = {s, 1, kRollCallUdp};
    listens[(*count)++] = l;
  }
  *ipx = 0;
  const int wires[2] = {reportWire, port};
  for (int k = 0; k < 2; ++k) {
    s = OpenListenSocket(kRollCallIpx, wires[k], 0, &error);
    if (s == kInvalidSocket) continue; // no IPX here, or its data socket taken
    ListenSocket l = {s, k == 0, kRollCallIpx};
    listens[(*count)++] = l;
    if (k == 0) *ipx = 1;
  }
  return 1;
}

static int RunMonitor(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--version")) {
    printf("tandemix-monitor %s (Tandemix 2004)\n", TANDEMIX_VERSION);
    return 0;
  }
  MonitorOptions o;
  if (!ParseOptions(argc, argv, &o)) {
    Usage();
    return 2;
  }
  if (o.probe) {
    ProbeOptions p = {o.broadcastAddress, o.socketIdGiven ? (long)o.socketId : -1L, o.port,
                      o.seconds};
    return RunProbe(&p);
  }
  int port = o.port ? o.port : PortOfSocketId(o.socketId);
  if (gPlatform.WsaStartup(kWinsockVersion11) != 0) {
    fprintf(stderr, "tandemix-monitor: the socket layer does not start\n");
    return 1;
  }
  int error = 0;
  PlatformSocket s = OpenListenSocket(kRollCallUdp, port, o.bindAddress, &error);
  if (s == kInvalidSocket) {
    fprintf(stderr,
            "tandemix-monitor: cannot listen on UDP port %d (error %d); a program that holds "
            "the port without sharing it keeps it to itself\n",
            port, error);
    gPlatform.WsaCleanup();
    return 1;
  }
  ListenSocket listens[kListenCapacity] = {{s, 0, kRollCallUdp}};
  int listenCount = 1, ipx = 0;
  int rolling = o.clients || o.check;
  if (rolling && !OpenRollCallListens(&o, port, listens, &listenCount, &ipx)) {
    CloseListens(listens, listenCount);
    gPlatform.WsaCleanup();
    return 1;
  }
  if (o.clients && o.seconds > 0)
    printf("listening on UDP port %d (SocketID %u) and for Reports on UDP port %d%s for %g s\n",
           port, o.socketId, client_module::ReportWireNumber((uint16_t)port),
           ipx ? " and on IPX" : "", o.seconds);
  else if (o.clients)
    printf("listening on UDP port %d (SocketID %u) and for Reports on UDP port %d%s until "
           "closed\n",
           port, o.socketId, client_module::ReportWireNumber((uint16_t)port),
           ipx ? " and on IPX" : "");
  else
    printf("listening on UDP port %d (SocketID %u) for %g s\n", port, o.socketId, o.seconds);
  fflush(stdout);

  double begin = NowSeconds(), secondStart = begin, lastPosition = -1, rollShown = begin;
  SecondSummary sum;
  memset(&sum, 0, sizeof sum);
  static LinkCheck link;
  StartLinkCheck(&link, begin);
  static RollCall roll;
  // The SocketID whose data port this is, as the Reports carry it.
  StartRollCall(&roll, begin, client_module::WireNumberOfSocketId((uint16_t)port), ipx);
  long seen = 0;
  int turn = 0;
  uint8_t buffer[2048]; // room for datagrams of a wrong length, to tell their length
  for (;;) {
    double now = NowSeconds();
    if ((o.seconds > 0 && now - begin >= o.seconds) || (o.count && seen >= o.count)) break;
    if (o.summary && now - secondStart >= 1.0) {
      PrintSummary(now - begin, &sum);
      char flags[256];
      FormatLinkSecondFlags(&link, now, flags, sizeof flags);
      printf("  %s\n", flags);
      fflush(stdout);
      memset(&sum, 0, sizeof sum);
      secondStart += 1.0;
      if (now - secondStart >= 1.0) secondStart = now; // a long stall: start afresh
      StartLinkSecond(&link, now);
    }
    if (o.clients && !o.check && now - rollShown >= 1.0) {
      PrintRollCall(stdout, &roll, now, port);
      fflush(stdout);
      rollShown += 1.0;
      if (now - rollShown >= 1.0) rollShown = now;
    }
    uint8_t from[16] = {0};
    int fromLength = 16;
    // The wait, not a receive time-out (which not every Windows has), bounds each look.
    int which = WaitOnListens(listens, listenCount, &turn);
    if (which < 0) continue;
    const ListenSocket* l = &listens[which];
    int n = gPlatform.RecvFrom(l->socket, buffer, sizeof buffer, 0, from, &fromLength);
    if (n < 0 && gPlatform.WsaGetLastError() != kWsaEMsgSize)
      continue; // the timeout, so that the bounds are looked at
    now = NowSeconds();
    RollCallSender sender;
    TakeSender(l, from, &sender);
    if (l->report) {
      LocalTimeRecord at;
      memset(&at, 0, sizeof at);
      gPlatform.GetLocalTime(&at);
      NoteReportDatagram(&roll, now, &at, &sender, buffer, n);
      continue;
    }
    int type = client_module::TakeDatagramIn(buffer, n);
    uint32_t senderAddress;
    memcpy(&senderAddress, from + 4, 4);
    // The master this PC hears is the one a client here would take: over UDP from its subnets.
    if (rolling && type == kDatagramPosition &&
        (l->transport == kRollCallIpx ||
         client_module::IsSenderOnLocalNetwork(senderAddress, link.subnets, link.subnetCount)))
      NotePositionHeard(&roll, now, &sender);
    if (l->transport == kRollCallIpx) continue; // the link check's tallies are those of UDP
    seen++;
    if (NoteLinkDatagram(&link, now, from, buffer, n) && o.check) {
      PrintProbeLine(senderAddress);
      fflush(stdout);
    }
    if (o.summary) {
      sum.total++;
      if (type)
        sum.byType[type - kDatagramPosition]++;
      else
        sum.ignored++;
      CountSender(&sum, from);
      if (type == kDatagramPosition) {
        if (lastPosition >= 0) {
          double gap = (now - lastPosition) * 1000.0;
          if (gap > sum.maxGapMs) sum.maxGapMs = gap;
          if (gap > kGapMs) sum.gaps++;
        }
        lastPosition = now;
      }
    } else if (!o.check && !o.clients) {
      char text[32];
      FormatSender(from, text, sizeof text);
      PrintDatagram(now - begin, buffer, n, text);
      fflush(stdout);
    }
  }
  double end = NowSeconds();
  if (o.summary && sum.total) {
    PrintSummary(end - begin, &sum);
    char flags[256];
    FormatLinkSecondFlags(&link, end, flags, sizeof flags);
    printf("  %s\n", flags);
  }
  int status = 0;
  if (o.check) {
    char names[256];
    JoinRollCallProblems(JudgeRollCall(&roll, end, o.clients), names, sizeof names);
    status = PrintLinkVerdictBeside(&link, end, port, o.socketId, names);
    PrintRollCallVerdict(stdout, &roll, end, port, o.clients);
  } else if (o.clients) {
    PrintRollCall(stdout, &roll, end, port);
  } else {
    printf("%ld datagrams\n", seen);
  }
  CloseListens(listens, listenCount);
  gPlatform.WsaCleanup();
  return status;
}
int main(int argc, char** argv) {
  int status = RunMonitor(argc, argv);
  fflush(stdout);
  WaitForEnterOnOwnConsole(stdin, stdout);
  return status;
}
