// The 40-byte Datagram: building the datagrams of one pass, and taking one in.
#pragma once

#include <stdint.h>

#include "host/module.h"

static const int kDatagramSize = 40;

enum DatagramType {
  kDatagramPosition = 10,
  kDatagramShutdown = 11,
  kDatagramSimClock = 12,
  kDatagramSystemClock = 13,
  kDatagramBothClocks = 14,
};

// Byte positions.
static const int kDatagramTypeByte = 0;
static const int kDatagramRecordStart = 2; // 36-byte position record, bytes 2-37
static const int kDatagramSwitchByte = 39;
static const int kDatagramHour = 2;
static const int kDatagramMinute = 3;
static const int kDatagramSecond = 4;
static const int kDatagramDayOfYear = 5; // 16-bit little-endian
static const int kDatagramYear = 7;      // 16-bit little-endian

MODULE_BEGIN

// Step 1 of a pass: type 10, the position record and the switch byte from HostGlobals.
void BuildPositionDatagram(uint8_t* pass, const uint8_t* globals);
// Step 2: type 11; nothing else changes.
void MarkShutdownDatagram(uint8_t* pass);
// Step 3: type 12, 13 or 14 and the clock fields; bytes 9-37 and 39 keep step 1's content.
void BuildClockDatagram(uint8_t* pass, const uint8_t* globals, int type);

// Taking a datagram in: the DatagramType to act on (10..14), or 0 when the datagram is to be
// ignored (not exactly 40 bytes, or byte 0, read as signed, outside 10..14).
int TakeDatagramIn(const uint8_t* buffer, int received);

MODULE_END
