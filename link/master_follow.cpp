// Over UDP a running client follows one master: the address it took its last datagram from.
// Another address is taken only once the master has been silent for kMasterSilenceMs.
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
#include "link/endpoint.h"

MODULE_BEGIN

static uint32_t gMaster;        // network byte order
static bool gHasMaster;         // false until the first datagram after the opening
static bool gMasterHeard;       // a datagram of the master came since the last clock reading
static uint32_t gMasterHeardAt; // that reading: no earlier than the master's latest datagram

static uint32_t NowMilliseconds(void) { return gPlatform.GetTickCount(); }

static void NoteMasterHeard(uint32_t nowMs) {
  if (!gMasterHeard) return;
  gMasterHeard = false;
  gMasterHeardAt = nowMs;
}

void ForgetMaster(void) {
  gHasMaster = false;
  gMasterHeard = false;
}

int FollowMaster(uint32_t sender) {
  if (gHasMaster && sender == gMaster) {
    gMasterHeard = true;
    return 1;
  }
  uint32_t now = NowMilliseconds();
  NoteMasterHeard(now);
  // Unsigned difference: right across the wrap of the millisecond count.
  if (gHasMaster && (uint32_t)(now - gMasterHeardAt) < kMasterSilenceMs) return 0;
  gMaster = sender;
  gHasMaster = true;
  gMasterHeard = true;
  return 1;
}

void NoteQuietReceive(void) {
  if (gMasterHeard) NoteMasterHeard(NowMilliseconds());
}

MODULE_END
