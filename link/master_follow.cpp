// Over UDP a running client follows one master: the address it took its last datagram from.
// Another address is taken only once the master has been silent for kMasterSilenceMs. With both
// transports open the same rule holds across them: the master is one sender on one transport.
//
// Only a datagram the client acts on (40 bytes, a type 10..14) is asked about: a probe of the
// monitor, or anything else no client takes, neither picks a master nor keeps one.
//
// The common case, a datagram of the master, reads no clock: it only notes that the master was
// heard. The clock is read where something else happens anyway: a datagram of another address,
// or a receive (or a client's wait for one) that came back empty. The first such
// reading after the master was heard stands for its last datagram; being no earlier than that
// datagram, it never lets a switch come early, and it is late by at most the gap until that
// receive (a blocking client's wait gives up every 100 ms, a non-blocking one's after
// Interval, and a second master sends many times a second).
//
// The same master on the other transport. A server with both transports sends every Datagram
// on each, from the same buffer, one right after the other; nothing in a Datagram names its
// sender, and what the client learns of a sender differs by transport: an IPv4 address over
// UDP, the network number and node (the card's MAC address) over IPX. The IPv4 address of an
// IPX node is known to no WinSock 1.1 call, and the master's ARP entry is not there to look up
// either (a client only ever hears the master's broadcasts), so the client goes by content: a
// datagram of the other transport whose 40 bytes equal one of the master's latest is the
// master's own. Its sender is then the master's twin, known by address from then on. The limit:
// a second server on the other transport whose first datagram equalled one of the master's
// (two simulators standing still, bit for bit the same) would pass for the twin and be neither
// taken nor counted as another master until the master falls silent.
#include <string.h>

#include "link/datagram.h"
#include "link/endpoint.h"

MODULE_BEGIN

// A sender on a transport: the address bytes beyond the family, zero-padded.
static const int kSenderKeySize = 10;
typedef struct SenderKey {
  int transport;
  uint8_t bytes[kSenderKeySize];
} SenderKey;

static SenderKey gMaster;
static bool gHasMaster;         // false until the first datagram after the opening
static bool gMasterHeard;       // a datagram of the master came since the last clock reading
static uint32_t gMasterHeardAt; // that reading: no earlier than the master's latest datagram

// Both transports: the twin, the master's latest datagrams, and the other transport's latest
// datagrams of senders not (yet) known, each ring filled in turn.
static SenderKey gTwin;
static bool gHasTwin;
static uint8_t gMasterLatest[kTwinWindow][kDatagramSize];
static int gMasterLatestCount, gMasterLatestNext;
static SenderKey gOtherSenders[kTwinWindow];
static uint8_t gOtherLatest[kTwinWindow][kDatagramSize];
static int gOtherLatestCount, gOtherLatestNext;

static uint32_t NowMilliseconds(void) { return gPlatform.GetTickCount(); }

static void NoteMasterHeard(uint32_t nowMs) {
  if (!gMasterHeard) return;
  gMasterHeard = false;
  gMasterHeardAt = nowMs;
}

static SenderKey KeyOf(int transport, const uint8_t* sender, int senderLength) {
  SenderKey key;
  memset(&key, 0, sizeof key);
  key.transport = transport;
  if (senderLength > kSenderKeySize) senderLength = kSenderKeySize;
  if (senderLength > 0) memcpy(key.bytes, sender, (size_t)senderLength);
  return key;
}

static bool SameSender(const SenderKey* a, const SenderKey* b) {
  return a->transport == b->transport && memcmp(a->bytes, b->bytes, kSenderKeySize) == 0;
}

static void ForgetTwin(void) {
  gHasTwin = false;
  gMasterLatestCount = gMasterLatestNext = 0;
  gOtherLatestCount = gOtherLatestNext = 0;
}

void ForgetMaster(void) {
  gHasMaster = false;
  gMasterHeard = false;
  ForgetTwin();
}

// Whether `sender` is taken by the one-master rule on a single transport: the master, or any
// sender after the master's silence, which makes it the master.
static bool FollowSender(const SenderKey* sender) {
  if (gHasMaster && SameSender(sender, &gMaster)) {
    gMasterHeard = true;
    return true;
  }
  uint32_t now = NowMilliseconds();
  NoteMasterHeard(now);
  // Unsigned difference: right across the wrap of the millisecond count.
  if (gHasMaster && (uint32_t)(now - gMasterHeardAt) < kMasterSilenceMs) return false;
  gMaster = *sender;
  gHasMaster = true;
  gMasterHeard = true;
  return true;
}

int FollowMaster(uint32_t sender) {
  // The common case, a datagram of the master, without a key made: a UDP sender's key is its
  // four address bytes and zeros, so the address alone tells it.
  if (gHasMaster && gMaster.transport == kTransportUdp &&
      memcmp(gMaster.bytes, &sender, sizeof sender) == 0) {
    gMasterHeard = true;
    return 1;
  }
  SenderKey key = KeyOf(kTransportUdp, (const uint8_t*)&sender, 4);
  return FollowSender(&key) ? 1 : 0;
}

void NoteQuietReceive(void) {
  if (gMasterHeard) NoteMasterHeard(NowMilliseconds());
}

int FollowedTransport(void) { return gHasMaster ? gMaster.transport : -1; }

// ---- Both transports ----

static void KeepMasterDatagram(const uint8_t* datagram) {
  memcpy(gMasterLatest[gMasterLatestNext], datagram, kDatagramSize);
  gMasterLatestNext = (gMasterLatestNext + 1) % kTwinWindow;
  if (gMasterLatestCount < kTwinWindow) ++gMasterLatestCount;
}

static bool IsAmongMasterLatest(const uint8_t* datagram) {
  for (int i = 0; i < gMasterLatestCount; ++i)
    if (memcmp(gMasterLatest[i], datagram, kDatagramSize) == 0) return true;
  return false;
}

static void KeepOtherDatagram(const SenderKey* sender, const uint8_t* datagram) {
  gOtherSenders[gOtherLatestNext] = *sender;
  memcpy(gOtherLatest[gOtherLatestNext], datagram, kDatagramSize);
  gOtherLatestNext = (gOtherLatestNext + 1) % kTwinWindow;
  if (gOtherLatestCount < kTwinWindow) ++gOtherLatestCount;
}

// A datagram of the master that one of the other transport's came before: its sender is the
// twin.
static void LearnTwinFromEarlierCopies(const uint8_t* datagram) {
  for (int i = 0; i < gOtherLatestCount; ++i) {
    if (gOtherSenders[i].transport == gMaster.transport) continue;
    if (memcmp(gOtherLatest[i], datagram, kDatagramSize) != 0) continue;
    gTwin = gOtherSenders[i];
    gHasTwin = true;
    gOtherLatestCount = gOtherLatestNext = 0;
    return;
  }
}

static MasterVerdict TakeFromMaster(const uint8_t* datagram) {
  KeepMasterDatagram(datagram);
  if (!gHasTwin && gOtherLatestCount > 0) LearnTwinFromEarlierCopies(datagram);
  return kMasterTaken;
}

MasterVerdict FollowMasterAcross(int transport, const uint8_t* sender, int senderLength,
                                 const uint8_t* datagram) {
  SenderKey key = KeyOf(transport, sender, senderLength);
  if (gHasMaster && SameSender(&key, &gMaster)) {
    gMasterHeard = true;
    return TakeFromMaster(datagram);
  }
  if (gHasMaster && transport != gMaster.transport) {
    if (!gHasTwin && IsAmongMasterLatest(datagram)) {
      gTwin = key;
      gHasTwin = true;
      gOtherLatestCount = gOtherLatestNext = 0;
    }
    if (gHasTwin && SameSender(&key, &gTwin)) {
      uint32_t now = NowMilliseconds();
      NoteMasterHeard(now);
      if ((uint32_t)(now - gMasterHeardAt) < kMasterSilenceMs) return kMasterCopy;
      // The master's transport fell silent, its other one goes on: follow that one.
      gTwin = gMaster;
      gMaster = key;
      gMasterHeard = true;
      gMasterLatestCount = gMasterLatestNext = 0;
      return TakeFromMaster(datagram);
    }
  }
  if (!FollowSender(&key)) {
    if (transport != gMaster.transport && !gHasTwin) KeepOtherDatagram(&key, datagram);
    return kMasterRefused;
  }
  // A new master (the first, or another after the master's silence): its twin is yet unknown.
  ForgetTwin();
  return TakeFromMaster(datagram);
}

MODULE_END
