// tandemix-monitor: listens on a SocketID over the UDP transport, next to a client on the same
// PC, and prints every Datagram decoded, or a summary line per second, or a link check's
// verdict, or with --clients the roll call of the clients' Reports (over UDP, and over IPX where
// the PC has it). With --probe it sends probes instead, and nothing else.
//
// Each way of running is a view: what it does with each datagram, each second and at the end.
// The run itself only listens and hands on.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "link/datagram.h"
#include "link/endpoint.h"
#include "link/report.h"
#include "platform/platform.h"
#include "tools/monitor/console_wait.h"
#include "tools/monitor/link_check.h"
#include "tools/monitor/listen_sockets.h"
#include "tools/monitor/monitor_settings.h"
#include "tools/monitor/probe.h"
#include "tools/monitor/receive_buffer.h"
#include "tools/monitor/roll_call.h"

static const double kCheckSeconds = 5.0;
static const double kPlainSeconds = 10.0;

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
  const char* settingsFile;     // --settings
  int socketIdGiven;
} MonitorOptions;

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

static void PrintDatagram(double t, const uint8_t* d, int length, const char* sender) {
  int type = client_module::TakeDatagramIn(d, length);
  uint32_t number = 0;
  if (IsProbeDatagram(d, length, &number)) {
    printf("%9.3f %s Probe %u (no client acts on it)\n", t, sender, (unsigned)number);
    return;
  }
  if (type == 0) {
    char text[32];
    if (length != kDatagramSize)
      printf("%9.3f %s ignored: %s\n", t, sender, FormatReceivedLength(length, text, sizeof text));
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

static void Usage(void) {
  fprintf(stderr,
          "usage: tandemix-monitor [--socket-id N] [--port P] [--bind A.B.C.D] [--seconds N]\n"
          "                        [--count N] [--summary] [--check] [--settings FILE]\n"
          "       tandemix-monitor --clients [--check] [--socket-id N] [--port P] [--seconds N]\n"
          "       tandemix-monitor --probe [--broadcast A.B.C.D|*] [--socket-id N] [--port P]\n"
          "                        [--seconds N]\n"
          "       tandemix-monitor --version\n"
          "Listens on the UDP port of SocketID N (default: this PC's tandemix.ini, else 8000:\n"
          "port 16415; the low 16 bits of N) and prints each Datagram, or with --summary one\n"
          "line per second. Ends after --seconds (default 10) or after --count datagrams.\n"
          "--check listens (default 5 s) and prints a verdict on this PC's link with the lines\n"
          "that explain it: exit status 0 when it is OK, 1 for a problem; the other PCs'\n"
          "Reports follow as information. --probe, on the master PC, sends one probe a second\n"
          "where the server would send (BroadcastAddress and SocketID of tandemix.ini in the\n"
          "current folder, or --broadcast and --socket-id) until closed or --seconds; a\n"
          "--check on a client PC names each probe it hears. --clients, on the master PC, shows\n"
          "every second the roll call of the clients' Reports (the port one above the data's)\n"
          "until closed or --seconds; with --check it ends with a verdict on the cockpit.\n"
          "--settings names this PC's tandemix.ini (default: the setup's record in the current\n"
          "folder, then tandemix.ini in the current folder, then at the drive's root).\n");
}

// The options without a value.
static int TakeFlag(const char* a, MonitorOptions* o) {
  static const struct {
    const char* name;
    size_t offset;
  } kFlags[] = {{"--summary", offsetof(MonitorOptions, summary)},
                {"--check", offsetof(MonitorOptions, check)},
                {"--probe", offsetof(MonitorOptions, probe)},
                {"--clients", offsetof(MonitorOptions, clients)}};
  for (const auto& f : kFlags)
    if (!strcmp(a, f.name)) {
      *(int*)((char*)o + f.offset) = 1;
      return 1;
    }
  return 0;
}

// An option with its value; 0 for an unknown option or a value out of its range.
static int TakeValue(const char* a, const char* v, MonitorOptions* o) {
  char* end = NULL;
  if (!strcmp(a, "--socket-id")) {
    // As tandemix.ini's SocketID: the low 16 bits of a 32-bit value.
    long long n = strtoll(v, &end, 0);
    if (*end || !*v || n < 0 || n > 0xFFFFFFFFLL) return 0;
    o->socketId = (unsigned)(n & 0xFFFF);
    o->socketIdGiven = 1;
  } else if (!strcmp(a, "--broadcast")) {
    o->broadcastAddress = v;
  } else if (!strcmp(a, "--settings")) {
    o->settingsFile = v;
  } else if (!strcmp(a, "--port")) {
    long n = strtol(v, &end, 0);
    if (*end || n < 1 || n > 65535) return 0;
    o->port = (int)n;
  } else if (!strcmp(a, "--bind")) {
    return client_module::ParseDottedAddress(v, &o->bindAddress);
  } else if (!strcmp(a, "--seconds")) {
    o->seconds = strtod(v, &end);
    if (*end || o->seconds <= 0 || o->seconds > 86400) return 0;
  } else if (!strcmp(a, "--count")) {
    o->count = strtol(v, &end, 0);
    if (*end || o->count < 1) return 0;
  } else {
    return 0;
  }
  return 1;
}

static int ParseOptions(int argc, char** argv, MonitorOptions* o) {
  memset(o, 0, sizeof *o);
  o->socketId = 8000;
  for (int i = 1; i < argc; ++i) {
    if (TakeFlag(argv[i], o)) continue;
    if (i + 1 >= argc || !TakeValue(argv[i], argv[i + 1], o)) return 0;
    ++i;
  }
  // The probe only sends, and reads the server's file itself; --broadcast belongs to it alone.
  if (o->probe && (o->check || o->summary || o->count || o->bindAddress || o->settingsFile))
    return 0;
  if (!o->probe && o->broadcastAddress) return 0;
  // The roll call is a view of its own, beside the link check alone.
  if (o->clients && (o->probe || o->summary || o->count || o->bindAddress)) return 0;
  // The roll call runs until closed (Ctrl+C), unless --seconds or --check says otherwise.
  if (o->seconds == 0 && !o->probe && !(o->clients && !o->check))
    o->seconds = o->check ? kCheckSeconds : kPlainSeconds;
  return 1;
}

// ---- The views ----

typedef struct MonitorRun {
  const MonitorOptions* options;
  int port;
  unsigned socketId;
  double begin;
  long seen; // datagrams on the data port over UDP
  LinkCheck* link;
  RollCall* roll;
} MonitorRun;

typedef struct MonitorView {
  int reports;       // listens for Reports as well
  int reportsNeeded; // and stops when the report port cannot be had
  // A datagram on the data port over UDP, after the link check took it in.
  void (*datagram)(MonitorRun* run, double now, const uint8_t* from, const uint8_t* bytes,
                   int received, int firstProbe);
  void (*second)(MonitorRun* run, double now);
  int (*end)(MonitorRun* run, double now); // the exit status
} MonitorView;

static void PrintEachDatagram(MonitorRun* run, double now, const uint8_t* from,
                              const uint8_t* bytes, int received, int) {
  uint16_t port;
  uint32_t address = TakeInetAddress(from, &port);
  char text[32];
  PrintDatagram(now - run->begin, bytes, received,
                client_module::FormatDottedAddress(address, port, text, sizeof text));
}

static void NameFirstProbe(MonitorRun*, double, const uint8_t* from, const uint8_t*, int,
                           int firstProbe) {
  if (firstProbe) PrintProbeLine(TakeInetAddress(from, NULL));
}

static void PrintSummarySecond(MonitorRun* run, double now) {
  PrintLinkSecondSummary(run->link, now, now - run->begin);
  StartLinkSecond(run->link, now);
}

static void PrintSummaryTail(MonitorRun* run, double now) {
  if (run->link->secondTotal) PrintLinkSecondSummary(run->link, now, now - run->begin);
}

static void CheckSecond(MonitorRun* run, double now) {
  if (run->options->summary) PrintSummarySecond(run, now);
}

static int EndWithCount(MonitorRun* run, double now) {
  if (run->options->summary) PrintSummaryTail(run, now);
  printf("%ld datagrams\n", run->seen);
  return 0;
}

// This PC's link: the verdict judges it alone; the other PCs' Reports follow as information.
static int EndWithLinkVerdict(MonitorRun* run, double now) {
  if (run->options->summary) PrintSummaryTail(run, now);
  int status = PrintLinkVerdict(run->link, now, run->port, run->socketId);
  PrintRollCallVerdict(stdout, run->roll, now, run->port, 0);
  return status;
}

// The cockpit: this PC's link and every client's Report.
static int EndWithCockpitVerdict(MonitorRun* run, double now) {
  char names[256];
  JoinRollCallProblems(JudgeRollCall(run->roll, now, 1), names, sizeof names);
  int status = PrintLinkVerdictBeside(run->link, now, run->port, run->socketId, names);
  PrintRollCallVerdict(stdout, run->roll, now, run->port, 1);
  return status;
}

static void PrintRollCallSecond(MonitorRun* run, double now) {
  PrintRollCall(stdout, run->roll, now, run->port);
}

static int EndWithRollCall(MonitorRun* run, double now) {
  PrintRollCall(stdout, run->roll, now, run->port);
  return 0;
}

static const MonitorView kPrintView = {0, 0, PrintEachDatagram, NULL, EndWithCount};
static const MonitorView kSummaryView = {0, 0, NULL, PrintSummarySecond, EndWithCount};
static const MonitorView kCheckView = {1, 0, NameFirstProbe, CheckSecond, EndWithLinkVerdict};
static const MonitorView kClientsView = {1, 1, NULL, PrintRollCallSecond, EndWithRollCall};
static const MonitorView kCockpitView = {1, 1, NULL, NULL, EndWithCockpitVerdict};

static const MonitorView* ChooseView(const MonitorOptions* o) {
  if (o->clients) return o->check ? &kCockpitView : &kClientsView;
  if (o->check) return &kCheckView;
  return o->summary ? &kSummaryView : &kPrintView;
}

// ---- The run: listen, hand each datagram and each second to the view ----

static void PrintListening(const MonitorRun* run, const ListenSet* set, const MonitorView* view) {
  const MonitorOptions* o = run->options;
  if (view == &kClientsView || view == &kCockpitView) {
    char length[32] = "until closed";
    if (o->seconds > 0) snprintf(length, sizeof length, "for %g s", o->seconds);
    printf("listening on UDP port %d (SocketID %u) and for Reports on UDP port %d%s %s\n",
           run->port, run->socketId, client_module::ReportWireNumber((uint16_t)run->port),
           set->ipx ? " and on IPX" : "", length);
  } else {
    printf("listening on UDP port %d (SocketID %u) for %g s\n", run->port, run->socketId,
           o->seconds);
  }
}

// One datagram from socket `l`: a Report to the roll call, a Position to the master this PC
// hears, each on the data port over UDP to the link check and the view.
static void TakeDatagram(MonitorRun* run, const MonitorView* view, const ListenSocket* l,
                         double now, const uint8_t* from, const uint8_t* bytes, int received) {
  RollCallSender sender;
  TakeSender(l->transport, from, &sender);
  if (l->report) {
    LocalTimeRecord at;
    memset(&at, 0, sizeof at);
    gPlatform.GetLocalTime(&at);
    NoteReportDatagram(run->roll, now, &at, &sender, bytes, received);
    return;
  }
  uint32_t address = TakeInetAddress(from, NULL);
  // The master this PC hears is the one a client here would take: over UDP from its subnets.
  if (view->reports && client_module::TakeDatagramIn(bytes, received) == kDatagramPosition &&
      (l->transport == kRollCallIpx ||
       client_module::IsSenderOnLocalNetwork(address, run->link->subnets, run->link->subnetCount)))
    NotePositionHeard(run->roll, now, &sender);
  if (l->transport == kRollCallIpx) return; // the link check's tallies are those of UDP
  run->seen++;
  int firstProbe = NoteLinkDatagram(run->link, now, from, bytes, received);
  if (view->datagram) view->datagram(run, now, from, bytes, received, firstProbe);
}

static int ListenAndShow(MonitorRun* run, const MonitorView* view, ListenSet* set) {
  const MonitorOptions* o = run->options;
  double next = run->begin + 1.0;
  uint8_t buffer[kMonitorReceiveSize];
  for (;;) {
    double now = NowSeconds();
    if ((o->seconds > 0 && now - run->begin >= o->seconds) || (o->count && run->seen >= o->count))
      break;
    if (now >= next) {
      if (view->second) view->second(run, now);
      fflush(stdout);
      next += 1.0;
      if (now >= next) next = now + 1.0; // a long stall: start afresh
    }
    // The wait, not a receive time-out (which not every Windows has), bounds each look.
    int which = WaitOnListenSet(set);
    if (which < 0) continue;
    const ListenSocket* l = &set->sockets[which];
    uint8_t from[16] = {0};
    int fromLength = 16;
    int n = gPlatform.RecvFrom(l->socket, buffer, sizeof buffer, 0, from, &fromLength);
    if (n < 0 && gPlatform.WsaGetLastError() != kWsaEMsgSize)
      continue; // the time-out, so that the bounds are looked at
    TakeDatagram(run, view, l, NowSeconds(), from, buffer, n);
    fflush(stdout);
  }
  return view->end(run, NowSeconds());
}

static int RunProbeView(const MonitorOptions* o) {
  ProbeOptions p = {o->broadcastAddress, o->socketIdGiven ? (long)o->socketId : -1L, o->port,
                    o->seconds};
  return RunProbe(&p);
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
  if (o.probe) return RunProbeView(&o);
  MonitorSettings settings;
  FindMonitorSettings(o.settingsFile, &settings);
  static LinkCheck link;
  static RollCall roll;
  MonitorRun run;
  memset(&run, 0, sizeof run);
  run.options = &o;
  run.socketId = o.socketIdGiven ? o.socketId : settings.socketId;
  run.port = o.port ? o.port : client_module::WireNumberOfSocketId((uint16_t)run.socketId);
  run.link = &link;
  run.roll = &roll;
  const MonitorView* view = ChooseView(&o);
  if (gPlatform.WsaStartup(kWinsockVersion11) != 0) {
    fprintf(stderr, "tandemix-monitor: the socket layer does not start\n");
    return 1;
  }
  static ListenSet set;
  if (!OpenListenSet(&set, run.port, o.bindAddress, view->reports, view->reportsNeeded)) {
    gPlatform.WsaCleanup();
    return 1;
  }
  PrintListening(&run, &set, view);
  PrintMonitorSettings(&settings, o.socketIdGiven);
  fflush(stdout);
  run.begin = NowSeconds();
  StartLinkCheck(&link, run.begin);
  // The SocketID whose data port this is, as the Reports carry it.
  uint16_t reportedSocketId = client_module::WireNumberOfSocketId((uint16_t)run.port);
  StartRollCall(&roll, run.begin, reportedSocketId, set.ipx);
  NoteOwnAddresses(&roll, link.subnets, link.subnetCount);
  int status = ListenAndShow(&run, view, &set);
  CloseListenSet(&set);
  gPlatform.WsaCleanup();
  return status;
}

int main(int argc, char** argv) {
  int status = RunMonitor(argc, argv);
  fflush(stdout);
  WaitForEnterOnOwnConsole(stdin, stdout);
  return status;
}
