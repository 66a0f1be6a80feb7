// What the modules use of the simulator: the import table, the service slots, the global
// data block's offsets, the key events, the two fixed entry points and the main window class.
#pragma once

#include <stdint.h>
#include <string.h>

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __attribute__((stdcall)) // 32-bit arguments on the stack, removed by the callee
#else
#define HOST_CALL
#endif

// ImportTable: two entries of two words; the host fills the second word of each.
typedef struct ImportEntry {
  uint32_t id;
  void* address;
} ImportEntry;
typedef struct ImportTableRecord {
  ImportEntry services; // id 0x0F: HostServices
  ImportEntry globals;  // id 0x02: HostGlobals
} ImportTableRecord;
static const uint32_t kImportIdServices = 0x0F;
static const uint32_t kImportIdGlobals = 0x02;
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ImportTableRecord) == 16, "ImportTable is 16 bytes");
#endif

// HostServices slots.
enum HostServiceSlot {
  kSlotElementService1 = 24, // first element
  kSlotElementSetup = 25,    // first element, resource handle
  kSlotElementService3 = 26, // first element
  kSlotElementService4 = 27, // first element
  kSlotElementService5 = 28, // first element, the host's value
  kSlotElementService6 = 29, // first element
  kSlotElementTeardown = 31, // first element
  kSlotMouseSetup = 32,      // mouse-area list, gauge header, image size pointer
  kSlotMouseAttach = 33,     // mouse-area list, gauge header
  kSlotMouseDetach = 34,     // mouse-area list, gauge header
  kSlotKeyEvent = 36,        // event number, parameter
};

// What slot 25 does besides: the host writes the address of its image record into the
// background element at this byte offset, and the mouse-area setup takes that record's image
// size at this distance from it.
static const uint32_t kBackgroundImageRecordOffset = 60;
static const uint32_t kImageSizeOffset = 4;

typedef void(HOST_CALL* HostService1)(uintptr_t);
typedef void(HOST_CALL* HostService2)(uintptr_t, uintptr_t);
typedef void(HOST_CALL* HostService3)(uintptr_t, uintptr_t, uintptr_t);

// HostGlobals offsets (bytes, little-endian).
static const uint32_t kGlobalsHour = 568;
static const uint32_t kGlobalsMinute = 569;
static const uint32_t kGlobalsSecond = 570;
static const uint32_t kGlobalsDayOfYear = 580; // 16-bit, 1 = 1 January
static const uint32_t kGlobalsYear = 582;      // 16-bit
static const uint32_t kGlobalsPosition = 1376; // 36-byte position record
static const uint32_t kPositionRecordSize = 36;
static const uint32_t kGlobalsAltitude = 1392; // 64-bit inside the record, low word first
static const uint32_t kGlobalsSwitchByte = 3340;
static const uint32_t kHostGlobalsMinimumSize = 4096; // covers every offset above

// Key events raised by the client.
static const uint32_t kEventReceiverStart = 65731;
static const uint32_t kEventToggleBit08 = 66240;
static const uint32_t kEventToggleBit04 = 65751;
static const uint32_t kEventClockHour = 66044;
static const uint32_t kEventClockMinute = 66045;
static const uint32_t kEventClockDayOfYear = 66077;
static const uint32_t kEventClockYear = 66078;
static const uint8_t kSwitchBit08 = 0x08;
static const uint8_t kSwitchBit04 = 0x04;

// Fixed host entry points, called one after the other after each Position record is written.
static const uint32_t kHostEntryFetch = 0x20E77F00;  // no arguments, 32-bit result
static const uint32_t kHostEntryUpdate = 0x20E37070; // that result, 0x20CE3560, 0x20CE3578, 0, 1
static const uint32_t kHostEntryArgument2 = 0x20CE3560; // 0x20CE3000 + 1376
static const uint32_t kHostEntryArgument3 = 0x20CE3578; // 0x20CE3000 + 1400
static const uint32_t kHostGlobalsAddress = 0x20CE3000;
typedef uint32_t(HOST_CALL* HostEntryFetch)(void);
typedef void(HOST_CALL* HostEntryUpdate)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

static const char kHostMainWindowClass[] = "FS98MAIN";

// The host's tables, as the import table hands them over.
inline void** HostServicesOf(const ImportTableRecord* table) {
  return (void**)table->services.address;
}
inline uint8_t* HostGlobalsOf(const ImportTableRecord* table) {
  return (uint8_t*)table->globals.address;
}

// Little-endian field access from a block's base; no alignment assumed.
inline uint8_t ReadGlobal8(const uint8_t* base, uint32_t offset) { return base[offset]; }
inline uint16_t ReadGlobal16(const uint8_t* base, uint32_t offset) {
  return (uint16_t)(base[offset] | (base[offset + 1] << 8));
}
inline uint32_t ReadGlobal32(const uint8_t* base, uint32_t offset) {
  return (uint32_t)base[offset] | ((uint32_t)base[offset + 1] << 8) |
         ((uint32_t)base[offset + 2] << 16) | ((uint32_t)base[offset + 3] << 24);
}
inline void WriteGlobal8(uint8_t* base, uint32_t offset, uint8_t value) { base[offset] = value; }
inline void WriteGlobal16(uint8_t* base, uint32_t offset, uint16_t value) {
  base[offset] = (uint8_t)value;
  base[offset + 1] = (uint8_t)(value >> 8);
}
inline void WriteGlobal32(uint8_t* base, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) base[offset + i] = (uint8_t)(value >> (8 * i));
}
inline void ReadPositionRecord(const uint8_t* base, uint8_t* record) {
  memcpy(record, base + kGlobalsPosition, kPositionRecordSize);
}
inline void WritePositionRecord(uint8_t* base, const uint8_t* record) {
  memcpy(base + kGlobalsPosition, record, kPositionRecordSize);
}
