// The network error message as a user reads it, written out here on its own so that the tests
// do not take it from the code they test: the failed call, then the advice for the step and
// the transport.
#pragma once

#include <stdio.h>
#include <string.h>

#include <string>

// The advice lines of the network error message, written out once more on their own so that
// the tests do not take them from the code they test.
static const char kExpectedAdvice[] = // a step of the IPX socket
    "Tandemix has not been started. This error is usually returned when the IPX protocol is not "
    "installed as required. Please open Windows Control Panel, then Network and click ADD to "
    "insert Microsoft IPX/SPX Compatible Protocol. Please also cross check that IPX is currently "
    "bound to the network card used by Tandemix.";
static const char kExpectedOtherAdvice[] = // the socket layer, the platform test, a UDP step
    "Tandemix has not been started. Windows refused this step of opening the network link: "
    "start it again, and if the message comes back, restart the PC and check that its network "
    "card works.";

// A client's UDP port held by another program.
inline std::string ExpectedPortTakenAdvice(unsigned port, unsigned socketId) {
  return "Tandemix has not been started. UDP port " + std::to_string(port) + " (SocketID " +
         std::to_string(socketId) +
         ") is taken on this PC: by another copy of the module (a second simulator or host that "
         "runs it) or by another program. Close that program, or set another SocketID in "
         "tandemix.ini on every PC of the cockpit.";
}
// UdpTransport=0 on a PC that has no IPX.
inline std::string ExpectedNoIpxAdvice(const std::string& path) {
  return "Tandemix has not been started. This PC has no IPX protocol, and the line "
         "UdpTransport=0 in " +
         path +
         " asks for IPX alone. Remove that line (Tandemix then takes UDP where there is no IPX), "
         "or set UdpTransport=1 in tandemix.ini on every PC of the cockpit.";
}
// A BroadcastAddress of one entry that is neither "*", "clients" nor a dotted address.
inline std::string ExpectedBadBroadcastAdvice(const std::string& value, const std::string& path) {
  return "Tandemix has not been started. The line BroadcastAddress=" + value + " in " + path +
         " is neither * (every network card that is up), clients (each client PC that reports) "
         "nor an address of the form A.B.C.D (such as 192.168.0.255). Correct that line, or "
         "remove it for *.";
}
// A list with such an entry: the entry in quotes, or "(empty)" for an empty one.
inline std::string ExpectedBadEntryAdvice(const std::string& quoted, const std::string& path) {
  return "Tandemix has not been started. The entry " + quoted +
         " of the line BroadcastAddress in " + path +
         " is neither * (every network card that is up), clients (each client PC that reports) "
         "nor an address of the form A.B.C.D (such as 192.168.0.255). Correct that entry (a "
         "comma between entries, no spaces), or remove the line for *.";
}
// A list of more entries than a server sends to.
inline std::string ExpectedTooManyDestinationsAdvice(int entries, const std::string& path) {
  return "Tandemix has not been started. The line BroadcastAddress in " + path + " lists " +
         std::to_string(entries) +
         " destinations, more than the 32 a server sends to. List fewer, or use clients (each "
         "client PC that reports) or * (every network card that is up).";
}

// The advice the step tables expect with the default SocketID 8000 (UDP port 16415): the IPX
// advice for a step of an IPX socket alone, the port's for a UDP client's bind.
inline std::string ExpectedStepAdvice(const char* step, bool ipx) {
  bool beforeTheSocket = strcmp(step, "SocketVersion") == 0 || strcmp(step, "CheckPlatform") == 0;
  if (ipx && !beforeTheSocket) return kExpectedAdvice;
  if (!ipx && strcmp(step, "BindSocket") == 0) return ExpectedPortTakenAdvice(16415, 8000);
  return kExpectedOtherAdvice;
}

inline std::string ExpectedNetworkError(const char* step, const char* function, int number,
                                        const std::string& advice) {
  char first[200];
  snprintf(first, sizeof first, "Network error %d on %s() in routine %s().", number, function,
           step);
  return std::string(first) + "\n" + advice;
}
