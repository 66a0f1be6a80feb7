// The one place the fault tests reach the operating system directly: a UDP port held by
// "another program", so that a real bind fails.
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/faults/fault_support.h"

namespace fault_test {

int HoldUdpPortExclusively(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void ReleaseUdpPort(int holder) {
  if (holder >= 0) close(holder);
}

} // namespace fault_test
