// The Receiver's look at whether another datagram waits, and the other ways to ask the same
// of a socket, on a loopback UDP socket of this machine: with one datagram waiting, and with
// none. Each is one system call; the figures say which costs least.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A bound receiver and, for the waiting case, one 40-byte datagram queued on it.
struct LookSocket {
  int fd = -1;
  LookSocket(bool waiting) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (struct sockaddr*)&a, sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, (struct sockaddr*)&a, &size);
    if (waiting) {
      int out = socket(AF_INET, SOCK_DGRAM, 0);
      char datagram[40] = {10};
      sendto(out, datagram, sizeof datagram, 0, (struct sockaddr*)&a, sizeof a);
      close(out);
      struct pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, 1000); // the datagram is in the queue before the loop begins
    }
  }
  ~LookSocket() { close(fd); }
};

void BM_LookFionread(benchmark::State& state) {
  LookSocket s(state.range(0) != 0);
  state.SetLabel(state.range(0) ? "one datagram waiting" : "none waiting");
  for (auto _ : state) {
    int waiting = 0;
    ioctl(s.fd, FIONREAD, &waiting);
    benchmark::DoNotOptimize(waiting);
  }
}
BENCHMARK(BM_LookFionread)->Arg(0)->Arg(1);

void BM_LookPeek(benchmark::State& state) {
  LookSocket s(state.range(0) != 0);
  state.SetLabel(state.range(0) ? "one datagram waiting" : "none waiting");
  char byte;
  for (auto _ : state)
    benchmark::DoNotOptimize(recv(s.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT));
}
BENCHMARK(BM_LookPeek)->Arg(0)->Arg(1);

void BM_LookPoll(benchmark::State& state) {
  LookSocket s(state.range(0) != 0);
  state.SetLabel(state.range(0) ? "one datagram waiting" : "none waiting");
  for (auto _ : state) {
    struct pollfd p = {s.fd, POLLIN, 0};
    benchmark::DoNotOptimize(poll(&p, 1, 0));
  }
}
BENCHMARK(BM_LookPoll)->Arg(0)->Arg(1);

void BM_LookSelect(benchmark::State& state) {
  LookSocket s(state.range(0) != 0);
  state.SetLabel(state.range(0) ? "one datagram waiting" : "none waiting");
  for (auto _ : state) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s.fd, &readable);
    struct timeval none = {0, 0};
    benchmark::DoNotOptimize(select(s.fd + 1, &readable, NULL, NULL, &none));
  }
}
BENCHMARK(BM_LookSelect)->Arg(0)->Arg(1);

} // namespace
