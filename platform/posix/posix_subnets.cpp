// Subnets: this machine's IPv4 interfaces with their netmasks and flags.
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/posix_sides.h"

static const int kListedInterfaceCapacity = 128;

// The kernel's table is read into fixed buffers: there is no room to make.
int PosixPrepareLocalSubnets(void) { return 1; }

// From the kernel's interface table through ioctl with fixed buffers: the list is taken again
// inside the engines' loops, which must not use the heap (getifaddrs does).
int PosixListLocalSubnets(LocalSubnet* subnets, int capacity) {
  static thread_local struct ifreq requests[kListedInterfaceCapacity];
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  struct ifconf conf;
  conf.ifc_len = (int)sizeof requests;
  conf.ifc_req = requests;
  if (ioctl(fd, SIOCGIFCONF, &conf) != 0) {
    close(fd);
    return -1;
  }
  int count = 0;
  {
    int listed = conf.ifc_len / (int)sizeof(struct ifreq);
    for (int i = 0; i < listed && count < capacity; ++i) {
      if (requests[i].ifr_addr.sa_family != AF_INET) continue;
      struct ifreq ask = requests[i]; // the name and the address: the mask of that address
      uint32_t address = ((struct sockaddr_in*)&requests[i].ifr_addr)->sin_addr.s_addr;
      if (ioctl(fd, SIOCGIFNETMASK, &ask) != 0) continue;
      uint32_t netmask = ((struct sockaddr_in*)&ask.ifr_netmask)->sin_addr.s_addr;
      ask = requests[i];
      if (ioctl(fd, SIOCGIFFLAGS, &ask) != 0) continue;
      subnets[count].address = address;
      subnets[count].netmask = netmask;
      subnets[count].flags = ((ask.ifr_flags & IFF_UP) ? kInterfaceUp : 0) |
                             ((ask.ifr_flags & IFF_BROADCAST) ? kInterfaceBroadcast : 0) |
                             ((ask.ifr_flags & IFF_LOOPBACK) ? kInterfaceLoopback : 0);
      ++count;
    }
  }
  close(fd);
  return count;
}
