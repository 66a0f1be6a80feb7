// Subnets: this machine's IPv4 interfaces with their netmasks.
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/posix/posix_sides.h"

int PosixListLocalSubnets(LocalSubnet* subnets, int capacity) {
  struct ifaddrs* list = NULL;
  if (getifaddrs(&list) != 0) return 0;
  int count = 0;
  for (struct ifaddrs* a = list; a && count < capacity; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_netmask) continue;
    subnets[count].address = ((struct sockaddr_in*)a->ifa_addr)->sin_addr.s_addr;
    subnets[count].netmask = ((struct sockaddr_in*)a->ifa_netmask)->sin_addr.s_addr;
    ++count;
  }
  freeifaddrs(list);
  return count;
}
