// The UDP port of a SocketID, for the monitor's parts.
#pragma once

// The IPX socket number as it goes on the wire: the number's two bytes swapped.
static inline int PortOfSocketId(unsigned socketId) {
  return (int)(((socketId & 0xFF) << 8) | ((socketId >> 8) & 0xFF));
}
