// The monitor's probe: one 40-byte datagram a second from the master PC, of a type no client
// acts on, to the destinations the server would send to. A --check on a client PC that sees
// it knows the LAN and the client PC's firewall let the port through, before any simulator runs.
#pragma once

#include <stdint.h>

// Byte 0 of a probe: outside 10..14, so a client drops it as it drops every unknown type.
static const int kProbeType = 0x70;
// Bytes 1-14 carry this mark (no NUL), bytes 15-18 the probe's number (little-endian, from 1);
// the rest is zero. A datagram of type 0x70 without the mark is no probe.
static const char kProbeMark[] = "Tandemix probe";
static const int kProbeMarkStart = 1;
static const int kProbeMarkSize = sizeof kProbeMark - 1;
static const int kProbeNumberStart = kProbeMarkStart + kProbeMarkSize;
// Every card's broadcast of a "*" and the 32 addresses a list may name.
static const int kProbeTargetCapacity = 64 + 32;

void BuildProbeDatagram(uint8_t* datagram, uint32_t number);
// 1 when the receive (exactly 40 bytes) is a probe; its number into *number when asked for.
int IsProbeDatagram(const uint8_t* datagram, int received, uint32_t* number);

// The destinations of a BroadcastAddress text (network byte order) as the server sends to
// them: one for a dotted address (255.255.255.255 included); for "*" (and "clients", whose
// once-a-second broadcast it is) the directed broadcast of each card of the platform's
// interface list that is up, can broadcast and is no loopback; a list's entries in the server's
// order, the cards first. Returns how many were stored; 0 for a text the server refuses as
// well, or "*" without a card.
int ChooseProbeTargets(const char* broadcastAddress, uint32_t* targets, int capacity);

// The probe's send guard: a loopback destination always, any other only where the platform
// lets a send leave loopback (not on a developer's machine outside a test's own network).
int IsProbeTargetAllowed(uint32_t target);

typedef struct ProbeOptions {
  const char* broadcastAddress; // NULL: BroadcastAddress of tandemix.ini, as the server reads it
  long socketId;                // -1: SocketID of tandemix.ini
  int port;                     // 0: from the SocketID
  double seconds;               // 0: until the window closes (Ctrl+C)
} ProbeOptions;

// Sends the probes; prints each; returns the exit status (0 every probe left, 1 otherwise).
int RunProbe(const ProbeOptions* options);

// The server's own reading of tandemix.ini in the current directory (the simulator's folder):
// BroadcastAddress as the server keeps it and SocketID with its low 16 bits.
void ReadServerProbeSettings(char* broadcastAddress, int size, unsigned* socketId);
