// tandemix-tap-opener: what ns-3's TapBridge runs to get a TAP device in UseLocal mode. It
// opens the existing TAP named by -d (inside the network namespace named by -N, when given)
// and hands its descriptor back to the bridge over the Unix datagram socket whose address -p
// carries, as ns-3's own creator does: one message whose four data bytes are the number 95549
// and whose SCM_RIGHTS control part is the descriptor.
//
//   tandemix-tap-opener -d<tap> -g<gateway> -i<ip> -m<mac> -n<mask> -o<mode> -p<:hex:bytes>
//                       [-v] [-N<namespace file>]
//
// Only mode 2 (UseLocal) is served: the TAP is the test's, made and addressed before the bed
// starts, so nothing here changes it. Exits 0 once the descriptor is sent, else 1 with a line
// on standard error naming what failed.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <linux/if.h>
#include <linux/if_tun.h>

static const uint32_t kTapMagic = 95549;

static int Fail(const char* what) {
  fprintf(stderr, "tandemix-tap-opener: %s: %s\n", what, errno ? strerror(errno) : "bad argument");
  return 1;
}

// The bridge's socket address, written as ":xx" for each of its bytes.
static int DecodeAddress(const char* text, struct sockaddr_un* address, socklen_t* length) {
  uint8_t* out = (uint8_t*)address;
  size_t n = 0, size = strlen(text);
  if (size == 0 || size % 3 != 0 || size / 3 > sizeof *address) return 0;
  for (size_t at = 0; at < size; at += 3) {
    char digits[3] = {text[at + 1], text[at + 2], 0};
    char* end = NULL;
    if (text[at] != ':') return 0;
    unsigned long value = strtoul(digits, &end, 16);
    if (end != digits + 2) return 0;
    out[n++] = (uint8_t)value;
  }
  *length = (socklen_t)n;
  return 1;
}

static int SendDescriptor(int socketFd, const struct sockaddr_un* to, socklen_t toLength,
                          int descriptor) {
  uint32_t magic = kTapMagic;
  struct iovec data = {&magic, sizeof magic};
  char control[CMSG_SPACE(sizeof(int))];
  memset(control, 0, sizeof control);
  struct msghdr message;
  memset(&message, 0, sizeof message);
  message.msg_name = (void*)to;
  message.msg_namelen = toLength;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr* part = CMSG_FIRSTHDR(&message);
  part->cmsg_level = SOL_SOCKET;
  part->cmsg_type = SCM_RIGHTS;
  part->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(part), &descriptor, sizeof descriptor);
  return sendmsg(socketFd, &message, 0) == (ssize_t)sizeof magic;
}

int main(int argc, char** argv) {
  const char *tap = NULL, *path = NULL, *mode = NULL, *netns = NULL;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-' || !a[1]) continue;
    if (a[1] == 'd') tap = a + 2;
    if (a[1] == 'p') path = a + 2;
    if (a[1] == 'o') mode = a + 2;
    if (a[1] == 'N') netns = a + 2;
  }
  errno = 0;
  if (!mode || strcmp(mode, "2")) return Fail("only UseLocal mode (-o2) is served");
  if (!tap || !tap[0] || strlen(tap) >= IFNAMSIZ) return Fail("no TAP name (-d)");
  struct sockaddr_un bridge;
  socklen_t bridgeLength = 0;
  memset(&bridge, 0, sizeof bridge);
  if (!path || !DecodeAddress(path, &bridge, &bridgeLength))
    return Fail("the bridge's socket address (-p)");
  // The socket is made before the namespace changes: an abstract Unix address is looked up in
  // the namespace of the socket that sends, which must be the bridge's.
  int socketFd = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (socketFd < 0) return Fail("socket");
  if (netns && netns[0]) {
    int nsFd = open(netns, O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) return Fail(netns);
    if (setns(nsFd, CLONE_NEWNET) != 0) return Fail("setns");
    close(nsFd);
  }
  // The TAP is found in the namespace current when /dev/net/tun is opened.
  int tapFd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tapFd < 0) return Fail("/dev/net/tun");
  struct ifreq request;
  memset(&request, 0, sizeof request);
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  snprintf(request.ifr_name, sizeof request.ifr_name, "%s", tap);
  if (ioctl(tapFd, TUNSETIFF, &request) != 0) return Fail(tap);
  if (!SendDescriptor(socketFd, &bridge, bridgeLength, tapFd)) return Fail("sendmsg");
  return 0;
}
