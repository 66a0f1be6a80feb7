// An IPv4 address in network byte order, as the platform's address records carry it.
#pragma once

#include <stdint.h>
#include <string.h>

inline uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t address;
  memcpy(&address, bytes, 4);
  return address;
}
