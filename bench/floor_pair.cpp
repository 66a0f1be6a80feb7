// tandemix-bench-floor: the limit of the machine. A minimal UDP sender and a receiver blocked in
// recvfrom pass 40-byte datagrams over the same path the engines use (loopback broadcast, or
// a namespace's bridge broadcast); each datagram carries its sequence number and the sender's
// CLOCK_MONOTONIC stamp, so the receiver measures one-way latency on one clock. Nothing of
// Tandemix is in this program: it is plain sockets, the floor the engines are held against.
//
//   --role both|send|recv  both: receiver thread and sender in one process
//   --port N --dest A.B.C.D --count N --pace-us N (pause after each send, like an Interval)
//   --samples-out FILE --label TEXT --idle-ms N (receiver ends this long after the last datagram)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "bench/bench_common.h"

static const int kFloorDatagramSize = 40;
static const size_t kSampleCapacity = 2000000;

typedef struct FloorOptions {
  const char* role;
  int port;
  const char* dest;
  long count;
  long paceUs;
  const char* samplesOut;
  const char* label;
  long idleMs;
  long waitS;  // the receiver gives up this long after its start when nothing came
  long rcvbuf; // 0: the system's default receive buffer
  long sndbuf; // 0: the system's default send buffer
} FloorOptions;

typedef struct ReceiverResult {
  long received, outOfOrder, duplicates, firstSeq, lastSeq;
  uint64_t cpuNs, wallNs;
} ReceiverResult;

static uint32_t gSamples[kSampleCapacity];
static std::atomic<int> gReceiverReady{0};

static void PutWord64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
static uint64_t Word64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

static int OpenReceiver(int port, long rcvbuf) {
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct timeval tv = {0, 100000}; // the engines' receive poll period, so both wake alike
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (rcvbuf > 0) {
    int size = (int)rcvbuf;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    perror("bench-floor: bind");
    exit(1);
  }
  return fd;
}

// The receiver's loop: one recvfrom per datagram, the clock read as soon as it returns.
__attribute__((noinline)) void FloorReceiveLoop(int fd, const FloorOptions* o, ReceiverResult* r) {
  uint8_t buffer[kFloorDatagramSize];
  struct sockaddr_in from;
  uint64_t started = MonotonicNs(), lastArrival = 0, cpu0 = 0, wall0 = 0;
  long lastSeq = -1;
  memset(r, 0, sizeof *r);
  r->firstSeq = -1;
  for (;;) {
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, (struct sockaddr*)&from, &fromLength);
    uint64_t now = MonotonicNs();
    if (n == kFloorDatagramSize) {
      long seq = (long)Word64(buffer);
      uint64_t stamp = Word64(buffer + 8);
      if (r->received == 0) {
        cpu0 = OwnThreadCpuNs();
        wall0 = now;
        r->firstSeq = seq;
      }
      if (seq <= lastSeq) {
        if (seq == lastSeq)
          ++r->duplicates;
        else
          ++r->outOfOrder;
        continue;
      }
      lastSeq = seq;
      if ((size_t)r->received < kSampleCapacity) {
        uint64_t lag = now - stamp;
        gSamples[r->received] = lag > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)lag;
      }
      ++r->received;
      lastArrival = now;
      r->cpuNs = OwnThreadCpuNs() - cpu0;
      r->wallNs = now - wall0;
      if (seq >= o->count - 1) break; // the last one
      continue;
    }
    if (lastArrival && now - lastArrival > (uint64_t)o->idleMs * 1000000ull) break;
    if (!lastArrival && now - started > (uint64_t)o->waitS * 1000000000ull) break;
  }
  r->lastSeq = lastSeq;
}

// The sender's loop: stamp, send, pause, as the server's pass does.
__attribute__((noinline)) long FloorSendLoop(int fd, const struct sockaddr_in* to, long count,
                                             long paceUs) {
  uint8_t buffer[kFloorDatagramSize];
  memset(buffer, 0, sizeof buffer);
  long sent = 0;
  for (long seq = 0; seq < count; ++seq) {
    PutWord64(buffer, (uint64_t)seq);
    PutWord64(buffer + 8, MonotonicNs());
    if (sendto(fd, buffer, sizeof buffer, 0, (const struct sockaddr*)to, sizeof *to) ==
        kFloorDatagramSize)
      ++sent;
    if (paceUs > 0) SleepMicroseconds((uint64_t)paceUs);
  }
  return sent;
}

static void RunSender(const FloorOptions* o, JsonLine* line) {
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (o->sndbuf > 0) {
    int size = (int)o->sndbuf;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)o->port);
  if (inet_pton(AF_INET, o->dest, &to.sin_addr) != 1) {
    fprintf(stderr, "bench-floor: --dest %s is no IPv4 address\n", o->dest);
    exit(2);
  }
  if (!MaySendTo(to.sin_addr.s_addr)) {
    fprintf(stderr, "bench-floor: %s is off loopback, and this is the machine's own network\n",
            o->dest);
    exit(2);
  }
  uint64_t cpu0 = OwnThreadCpuNs(), wall0 = MonotonicNs();
  long sent = FloorSendLoop(fd, &to, o->count, o->paceUs);
  uint64_t cpu = OwnThreadCpuNs() - cpu0, wall = MonotonicNs() - wall0;
  close(fd);
  JsonLineInt(line, "sent", sent);
  JsonLineNumber(line, "send_cpu_ns_per_datagram", sent ? (double)cpu / (double)sent : 0);
  JsonLineNumber(line, "send_cpu_percent", wall ? 100.0 * (double)cpu / (double)wall : 0);
}

static void ReportReceiver(const FloorOptions* o, const ReceiverResult* r, JsonLine* line) {
  size_t stored = (size_t)r->received < kSampleCapacity ? (size_t)r->received : kSampleCapacity;
  WriteSamplesMicroseconds(o->samplesOut, gSamples, stored);
  LagStats stats;
  SummarizeLag(gSamples, stored, &stats);
  JsonLineInt(line, "received", r->received);
  JsonLineInt(line, "first_seq", r->firstSeq);
  JsonLineInt(line, "last_seq", r->lastSeq);
  JsonLineInt(line, "out_of_order", r->outOfOrder);
  JsonLineInt(line, "duplicates", r->duplicates);
  JsonLineLag(line, "lag", &stats);
  double perDatagram = r->received > 1 ? (double)r->cpuNs / (double)(r->received - 1) : 0;
  JsonLineNumber(line, "recv_cpu_ns_per_datagram", perDatagram);
  JsonLineNumber(line, "recv_cpu_percent",
                 r->wallNs ? 100.0 * (double)r->cpuNs / (double)r->wallNs : 0);
}

static void Usage(void) {
  fprintf(stderr, "usage: tandemix-bench-floor --role both|send|recv --port N [--dest ADDR]\n"
                  "       [--count N] [--pace-us N] [--samples-out FILE] [--label TEXT]\n"
                  "       [--idle-ms N] [--wait-s N] [--rcvbuf BYTES]\n"
                  "       [--sndbuf BYTES]\n");
  exit(2);
}

int main(int argc, char** argv) {
  FloorOptions o = {"both", 0, "127.255.255.255", 20000, 0, NULL, "", 1000, 30, 0, 0};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : NULL;
    if (!v) Usage();
    if (!strcmp(a, "--role"))
      o.role = v;
    else if (!strcmp(a, "--port"))
      o.port = atoi(v);
    else if (!strcmp(a, "--dest"))
      o.dest = v;
    else if (!strcmp(a, "--count"))
      o.count = atol(v);
    else if (!strcmp(a, "--pace-us"))
      o.paceUs = atol(v);
    else if (!strcmp(a, "--samples-out"))
      o.samplesOut = v;
    else if (!strcmp(a, "--label"))
      o.label = v;
    else if (!strcmp(a, "--idle-ms"))
      o.idleMs = atol(v);
    else if (!strcmp(a, "--wait-s"))
      o.waitS = atol(v);
    else if (!strcmp(a, "--rcvbuf"))
      o.rcvbuf = atol(v);
    else if (!strcmp(a, "--sndbuf"))
      o.sndbuf = atol(v);
    else
      Usage();
    ++i;
  }
  if (o.port <= 0 || o.count <= 0) Usage();

  JsonLine line;
  JsonLineBegin(&line, "floor", o.label);
  JsonLineText(&line, "role", o.role);
  JsonLineInt(&line, "pace_us", o.paceUs);
  if (!strcmp(o.role, "send")) {
    RunSender(&o, &line);
  } else if (!strcmp(o.role, "recv")) {
    int fd = OpenReceiver(o.port, o.rcvbuf);
    ReceiverResult r;
    FloorReceiveLoop(fd, &o, &r);
    close(fd);
    ReportReceiver(&o, &r, &line);
  } else if (!strcmp(o.role, "both")) {
    int fd = OpenReceiver(o.port, o.rcvbuf);
    ReceiverResult r;
    std::thread receiver([&] { FloorReceiveLoop(fd, &o, &r); });
    SleepMicroseconds(100000); // the receiver is blocked in recvfrom before the first send
    RunSender(&o, &line);
    receiver.join();
    close(fd);
    ReportReceiver(&o, &r, &line);
  } else {
    Usage();
  }
  JsonLineEnd(&line);
  return 0;
}
