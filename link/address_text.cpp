// Dotted IPv4 text of an address, for whatever shows one to a person: one place, so that every
// line names an address in the same form. A file of its own: the modules never show one.
#include <stdio.h>
#include <string.h>

#include "link/endpoint.h"

MODULE_BEGIN

const char* FormatDottedAddress(uint32_t address, int port, char* out, size_t size) {
  uint8_t b[4];
  memcpy(b, &address, 4); // network byte order: the first part first in memory
  if (port >= 0)
    snprintf(out, size, "%u.%u.%u.%u:%d", b[0], b[1], b[2], b[3], port);
  else
    snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return out;
}

MODULE_END
