// The fake's simulated socket stack: sockets that are small numbers, sends that report the
// whole length, and a receive queue the test fills, for the socket entries of the seam when
// FakeSimulateSockets is on; otherwise each entry forwards to this build's side.
#include <string.h>

#include <gtest/gtest.h>

#include "platform/fake/fake_record.h"

namespace {

std::atomic<int> gSimulateSockets{0};
std::atomic<uint32_t> gPlatformId{kPlatformWin32Nt};
std::atomic<int> gUseCount{0};
std::atomic<uintptr_t> gNextSocket{100}; // kFirstSimulatedSocket
// The simulated sockets' receive queue: runs of one datagram repeated, each copy with its own
// sequence number when the run asks for one.
const int kQueueRunCapacity = 16;
struct QueuedRun {
  uint8_t bytes[64];
  int length;
  long remaining;
  int sequenceOffset; // -1: the copies are the same
  uint32_t nextSequence;
  uint32_t senders[2]; // IPv4, network order: the copies come from each in turn
  long taken;          // copies taken so far
  int family;          // 0: any socket takes it; kAddressFamilyIpx: only an IPX socket, and
                       // kAddressFamilyInet only a UDP one (a PC that listens on both)
  uint8_t node[6];     // an IPX run's sender node
};
// The family of each simulated socket, by its handle's place from the first one.
const uintptr_t kFirstSimulatedSocket = 100;
const int kSimulatedSocketRoom = 256;
std::atomic<int> gSocketFamilies[kSimulatedSocketRoom];
int FamilyOf(PlatformSocket s) {
  uintptr_t at = s - kFirstSimulatedSocket;
  return at < (uintptr_t)kSimulatedSocketRoom ? gSocketFamilies[at].load() : 0;
}
bool RunFits(const QueuedRun& run, int family) {
  return run.family == 0 || family == 0 || run.family == family;
}
FakeLock gQueueLock;
QueuedRun gQueue[kQueueRunCapacity];
int gQueueRuns = 0;
// A quiet line: no server sends. The simulated select waits its whole time-out, and a
// simulated receive of an empty queue blocks as a real one does: until a datagram is queued,
// or, where the receive time-out was accepted, for that long (WSAETIMEDOUT).
std::atomic<int> gQuietLine{0};
std::atomic<int> gRefusedOption{0};
std::atomic<uint32_t> gReceiveTimeoutMs{0};
const uint32_t kQuietReceiveLimitMs = 10000; // a receive that would block for good gives up

// The datagrams still waiting for a socket of `family` (0: any socket).
long QueuedCount(int family = 0) {
  FakeHold hold(gQueueLock);
  long n = 0;
  for (int i = 0; i < gQueueRuns; ++i)
    if (RunFits(gQueue[i], family)) n += gQueue[i].remaining;
  return n;
}

// The first queued datagram a socket of `family` takes into `buffer`; false when there is none.
// The sender of a run for any socket is this PC: 127.0.0.1 in a 16-byte record, an IPX address
// of network 0 in 14; an IPX run's copies come from its node.
bool TakeQueued(int family, void* buffer, int length, void* from, int* fromLength, int* result) {
  FakeHold hold(gQueueLock);
  int at = 0;
  while (at < gQueueRuns && !RunFits(gQueue[at], family))
    ++at;
  if (at == gQueueRuns) return false;
  QueuedRun& run = gQueue[at];
  if (run.family == kAddressFamilyIpx && from && fromLength && *fromLength >= 14) {
    memset(from, 0, 14);
    *(uint8_t*)from = (uint8_t)kAddressFamilyIpx;
    memcpy((uint8_t*)from + 6, run.node, 6);
    *fromLength = 14;
  } else if (from && fromLength && *fromLength >= 16) {
    uint8_t sender[16] = {(uint8_t)kAddressFamilyInet, 0, 0x1F, 0x40}; // port 8000
    memcpy(sender + 4, &run.senders[run.taken % 2], 4);
    memcpy(from, sender, 16);
    *fromLength = 16;
  } else if (from && fromLength && *fromLength >= 14) {
    memset(from, 0, 14);
    *(uint8_t*)from = (uint8_t)kAddressFamilyIpx;
    *fromLength = 14;
  }
  ++run.taken;
  uint8_t bytes[64];
  memcpy(bytes, run.bytes, sizeof bytes);
  if (run.sequenceOffset >= 0) {
    memcpy(bytes + run.sequenceOffset, &run.nextSequence, 4);
    ++run.nextSequence;
  }
  int n = run.length < length ? run.length : length;
  memcpy(buffer, bytes, (size_t)n);
  if (run.length > length) {
    SetFakeError(kWsaEMsgSize);
    *result = kSocketError;
  } else {
    *result = run.length;
  }
  if (--run.remaining == 0) {
    memmove(&gQueue[at], &gQueue[at + 1], sizeof gQueue[0] * (size_t)(gQueueRuns - 1 - at));
    --gQueueRuns;
  }
  return true;
}

} // namespace

int FakeWsaStartup(uint16_t version) {
  NO_TEXTS;
  FAKE_PROLOGUE(WsaStartup, A(version));
  if (fail_) return (int)scripted_;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.WsaStartup(version);
  if (r == 0) gUseCount.fetch_add(1);
  FinishFakeCall(record_, r);
  return r;
}
PlatformSocket FakeSocket(int family, int type, int protocol) {
  NO_TEXTS;
  FAKE_PROLOGUE(Socket, A(family), A(type), A(protocol));
  if (fail_) return (PlatformSocket)scripted_;
  ForwardLastError();
  PlatformSocket r = gSimulateSockets ? gNextSocket.fetch_add(1)
                                      : kPlatformDefaultCalls.Socket(family, type, protocol);
  uintptr_t at = r - kFirstSimulatedSocket;
  if (gSimulateSockets && at < (uintptr_t)kSimulatedSocketRoom) gSocketFamilies[at] = family;
  FinishFakeCall(record_, (intptr_t)r);
  return r;
}
int FakeSetSockOpt(PlatformSocket s, int level, int option, const void* value, int length) {
  NO_TEXTS;
  int32_t v = 0;
  if (value && length >= 4) memcpy(&v, value, 4);
  FAKE_PROLOGUE(SetSockOpt, A(s), A(level), A(option), A(v), A(length));
  if (fail_) return (int)scripted_;
  if (gRefusedOption.load() != 0 && option == gRefusedOption.load()) {
    SetFakeError(kWsaENoProtoOpt); // as the Windows 95 family answers SO_RCVTIMEO
    FinishFakeCall(record_, kSocketError);
    return kSocketError;
  }
  ForwardLastError();
  if (gSimulateSockets && option == kSoRcvTimeo) gReceiveTimeoutMs = (uint32_t)v;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.SetSockOpt(s, level, option, value, length);
  FinishFakeCall(record_, r);
  return r;
}
int FakeIoctlSocket(PlatformSocket s, uint32_t command, uint32_t* argument) {
  NO_TEXTS;
  FAKE_PROLOGUE(IoctlSocket, A(s), A(command), A(argument ? *argument : 0));
  if (fail_) return (int)scripted_;
  ForwardLastError();
  int r;
  if (gSimulateSockets && command == kFionread) {
    FakeHold hold(gQueueLock);
    int at = 0;
    while (at < gQueueRuns && !RunFits(gQueue[at], FamilyOf(s)))
      ++at;
    *argument = at < gQueueRuns ? (uint32_t)gQueue[at].length : 0;
    r = 0;
  } else {
    r = gSimulateSockets ? 0 : kPlatformDefaultCalls.IoctlSocket(s, command, argument);
  }
  FinishFakeCall(record_, r);
  return r;
}
int FakeBind(PlatformSocket s, const void* address, int length) {
  NO_TEXTS;
  // args: socket, length, then the first 14 bytes of the address packed into three words
  intptr_t packed[3] = {0, 0, 0};
  if (address) memcpy(packed, address, length < (int)sizeof packed ? length : sizeof packed);
  FAKE_PROLOGUE(Bind, A(s), A(length), packed[0], packed[1], packed[2]);
  if (fail_) return (int)scripted_;
  ForwardLastError();
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.Bind(s, address, length);
  FinishFakeCall(record_, r);
  return r;
}
int FakeSendTo(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
               int toLength) {
  NO_TEXTS;
  intptr_t packed[2] = {0, 0};
  if (to) memcpy(packed, to, toLength < (int)sizeof packed ? toLength : sizeof packed);
  FAKE_PROLOGUE(SendTo, A(s), A(length), A(flags), A(toLength), packed[0], packed[1]);
  (void)buffer;
  if (fail_) return (int)scripted_;
  ForwardLastError();
  int r = gSimulateSockets ? length
                           : kPlatformDefaultCalls.SendTo(s, buffer, length, flags, to, toLength);
  FinishFakeCall(record_, r);
  return r;
}
int FakeRecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                 int* fromLength) {
  NO_TEXTS;
  FAKE_PROLOGUE(RecvFrom, A(s), A(length), A(flags), A(fromLength ? *fromLength : -1));
  if (fail_) return (int)scripted_;
  ForwardLastError();
  int r;
  int family = FamilyOf(s);
  if (gSimulateSockets && TakeQueued(family, buffer, length, from, fromLength, &r)) {
    // a queued datagram, cut to the buffer as WinSock would report it
  } else if (gSimulateSockets && gQuietLine.load()) {
    uint32_t limit = gReceiveTimeoutMs.load() ? gReceiveTimeoutMs.load() : kQuietReceiveLimitMs;
    for (uint32_t waited = 0; waited < limit && QueuedCount(family) == 0; ++waited)
      kPlatformDefaultCalls.Sleep(1);
    if (!TakeQueued(family, buffer, length, from, fromLength, &r)) {
      SetFakeError(kWsaETimedOut);
      r = kSocketError;
    }
  } else if (gSimulateSockets) {
    kPlatformDefaultCalls.Sleep(1); // an empty queue; keep a polling worker from spinning
    SetFakeError(kWsaEWouldBlock);
    r = kSocketError;
  } else {
    r = kPlatformDefaultCalls.RecvFrom(s, buffer, length, flags, from, fromLength);
  }
  FinishFakeCall(record_, r);
  return r;
}
// Simulated: readable at once with a datagram queued. Without one, on a quiet line it waits
// out its time-out; otherwise it reports the socket readable after 1 ms, so that the receive
// that follows finds the empty queue as before.
int FakeSelect(PlatformSocket s, uint32_t timeoutMs) {
  NO_TEXTS;
  FAKE_PROLOGUE(Select, A(s), A(timeoutMs));
  if (fail_) return (int)scripted_;
  ForwardLastError();
  int r;
  if (!gSimulateSockets) {
    r = kPlatformDefaultCalls.Select(s, timeoutMs);
  } else if (gQuietLine.load()) {
    uint32_t waited = 0;
    while (waited < timeoutMs && QueuedCount(FamilyOf(s)) == 0) {
      kPlatformDefaultCalls.Sleep(1);
      ++waited;
    }
    r = QueuedCount(FamilyOf(s)) > 0 ? 1 : 0;
  } else {
    if (QueuedCount(FamilyOf(s)) == 0) kPlatformDefaultCalls.Sleep(1);
    r = 1;
  }
  FinishFakeCall(record_, r);
  return r;
}
// Simulated as Select is, for two sockets: each bit set whose socket has a datagram of its
// family queued; without any, on a quiet line the whole time-out, otherwise both after 1 ms.
int FakeSelectEither(PlatformSocket first, PlatformSocket second, uint32_t timeoutMs) {
  NO_TEXTS;
  FAKE_PROLOGUE(SelectEither, A(first), A(second), A(timeoutMs));
  if (fail_) return (int)scripted_;
  ForwardLastError();
  int r;
  if (!gSimulateSockets) {
    r = kPlatformDefaultCalls.SelectEither(first, second, timeoutMs);
  } else {
    auto readyMask = [&]() {
      return (QueuedCount(FamilyOf(first)) > 0 ? 1 : 0) |
             (QueuedCount(FamilyOf(second)) > 0 ? 2 : 0);
    };
    uint32_t waited = 0;
    while (gQuietLine.load() && waited < timeoutMs && readyMask() == 0) {
      kPlatformDefaultCalls.Sleep(1);
      ++waited;
    }
    r = readyMask();
    if (r == 0 && !gQuietLine.load()) {
      kPlatformDefaultCalls.Sleep(1);
      r = 3;
    }
  }
  FinishFakeCall(record_, r);
  return r;
}
int FakeCloseSocket(PlatformSocket s) {
  NO_TEXTS;
  FAKE_PROLOGUE(CloseSocket, A(s));
  if (fail_) return (int)scripted_;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.CloseSocket(s);
  FinishFakeCall(record_, r);
  return r;
}
int FakeWsaCleanup(void) {
  NO_TEXTS;
  FAKE_PROLOGUE(WsaCleanup);
  if (fail_) return (int)scripted_;
  int r = gSimulateSockets ? 0 : kPlatformDefaultCalls.WsaCleanup();
  if (gUseCount.load() > 0) gUseCount.fetch_sub(1);
  FinishFakeCall(record_, r);
  return r;
}
void ResetFakeSockets(void) {
  {
    FakeHold hold(gQueueLock);
    gQueueRuns = 0;
  }
  for (std::atomic<int>& family : gSocketFamilies)
    family = 0;
  gQuietLine = 0;
  gRefusedOption = 0;
  gReceiveTimeoutMs = 0;
  gSimulateSockets = 0;
  gPlatformId = kPlatformWin32Nt;
  gUseCount = 0;
}
bool IsSimulatingSockets(void) { return gSimulateSockets.load() != 0; }
uint32_t SimulatedPlatformId(void) { return gPlatformId.load(); }

void FakeSimulateSockets(int on) { gSimulateSockets = on; }
void FakeQueueDatagrams(const uint8_t* bytes, int length, long count, int sequenceOffset,
                        uint32_t firstSequence) {
  static const uint8_t kLoopback[4] = {127, 0, 0, 1};
  uint32_t sender;
  memcpy(&sender, kLoopback, 4);
  FakeQueueDatagramsFromTwo(sender, sender, bytes, length, count, sequenceOffset, firstSequence);
}
// One run, made whole under the lock so that a worker never sees it half filled.
static void QueueRun(int family, const uint8_t* node, uint32_t first, uint32_t second,
                     const uint8_t* bytes, int length, long count, int sequenceOffset,
                     uint32_t firstSequence) {
  if (count <= 0 || length < 0 || length > 64) {
    ADD_FAILURE() << "the fake queues 1 or more datagrams of 0 to 64 bytes, not " << count << " of "
                  << length;
    return;
  }
  {
    FakeHold hold(gQueueLock);
    if (gQueueRuns < kQueueRunCapacity) {
      QueuedRun& run = gQueue[gQueueRuns++];
      memset(&run, 0, sizeof run);
      memcpy(run.bytes, bytes, (size_t)length);
      run.length = length;
      run.remaining = count;
      run.sequenceOffset =
          sequenceOffset >= 0 && sequenceOffset + 4 <= length ? sequenceOffset : -1;
      run.nextSequence = firstSequence;
      run.senders[0] = first;
      run.senders[1] = second;
      run.family = family;
      if (node) memcpy(run.node, node, 6);
      return;
    }
  }
  // As with a full script: dropping the datagrams would let the test pass without them.
  ADD_FAILURE() << "the fake's receive queue is full (" << kQueueRunCapacity << " runs waiting)";
}
void FakeQueueDatagramsFromTwo(uint32_t first, uint32_t second, const uint8_t* bytes, int length,
                               long count, int sequenceOffset, uint32_t firstSequence) {
  QueueRun(0, NULL, first, second, bytes, length, count, sequenceOffset, firstSequence);
}
void FakeQueueDatagramsOn(int family, const uint8_t* sender, const uint8_t* bytes, int length,
                          long count, int sequenceOffset, uint32_t firstSequence) {
  uint32_t ipv4 = 0;
  if (family == kAddressFamilyInet) memcpy(&ipv4, sender, 4);
  QueueRun(family, family == kAddressFamilyIpx ? sender : NULL, ipv4, ipv4, bytes, length, count,
           sequenceOffset, firstSequence);
}
long FakeQueuedDatagrams(void) { return QueuedCount(); }
void FakeSimulateQuietLine(int on) { gQuietLine = on; }
void FakeRefuseSocketOption(int option) { gRefusedOption = option; }
void FakeSetPlatformId(uint32_t platformId) { gPlatformId = platformId; }
int FakeSocketLayerUseCount(void) { return gUseCount.load(); }
