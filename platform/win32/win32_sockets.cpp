// Windows Sockets 1.1 (WSOCK32), called as it is.
#include <winsock.h>

#include "platform/win32/win32_sides.h"

int Win32WsaStartup(uint16_t version) {
  WSADATA data;
  return WSAStartup(version, &data);
}
PlatformSocket Win32Socket(int family, int type, int protocol) {
  return (PlatformSocket)socket(family, type, protocol);
}
int Win32SetSockOpt(PlatformSocket s, int level, int option, const void* value, int length) {
  return setsockopt((SOCKET)s, level, option, (const char*)value, length);
}
int Win32IoctlSocket(PlatformSocket s, uint32_t command, uint32_t* argument) {
  return ioctlsocket((SOCKET)s, (long)command, (u_long*)argument);
}
int Win32Bind(PlatformSocket s, const void* address, int length) {
  return bind((SOCKET)s, (const struct sockaddr*)address, length);
}
int Win32SendTo(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
                int toLength) {
  return sendto((SOCKET)s, (const char*)buffer, length, flags, (const struct sockaddr*)to,
                toLength);
}
int Win32RecvFrom(PlatformSocket s, void* buffer, int length, int flags, void* from,
                  int* fromLength) {
  return recvfrom((SOCKET)s, (char*)buffer, length, flags, (struct sockaddr*)from, fromLength);
}
int Win32Select(PlatformSocket s, uint32_t timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET((SOCKET)s, &readable);
  struct timeval timeout;
  timeout.tv_sec = (long)(timeoutMs / 1000);
  timeout.tv_usec = (long)(timeoutMs % 1000) * 1000;
  return select(0, &readable, NULL, NULL, &timeout); // the first argument is ignored
}
int Win32SelectEither(PlatformSocket first, PlatformSocket second, uint32_t timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET((SOCKET)first, &readable);
  FD_SET((SOCKET)second, &readable);
  struct timeval timeout;
  timeout.tv_sec = (long)(timeoutMs / 1000);
  timeout.tv_usec = (long)(timeoutMs % 1000) * 1000;
  int ready = select(0, &readable, NULL, NULL, &timeout);
  if (ready <= 0) return ready;
  // The set now holds the readable sockets; it is read here rather than with FD_ISSET, whose
  // __WSAFDIsSet would be one more import of WSOCK32.
  int mask = 0;
  for (u_int i = 0; i < readable.fd_count; ++i) {
    if (readable.fd_array[i] == (SOCKET)first) mask |= 1;
    if (readable.fd_array[i] == (SOCKET)second) mask |= 2;
  }
  return mask;
}
int Win32CloseSocket(PlatformSocket s) { return closesocket((SOCKET)s); }
int Win32WsaCleanup(void) { return WSACleanup(); }
int Win32WsaGetLastError(void) { return WSAGetLastError(); }

// Wine's ntdll exports wine_get_version; Windows' does not. Under Wine this is a developer's
// machine, whose own network a test must not reach.
int Win32IsSendOffLoopbackAllowed(void) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return 1;
  char value[4];
  DWORD n = GetEnvironmentVariableA("TANDEMIX_ALLOW_LAN", value, sizeof value);
  // n is the length without the terminator, so only exactly "1" passes: "10" gives 2, and an unset
  // variable 0.
  return n == 1 && value[0] == '1' ? 1 : 0;
}
