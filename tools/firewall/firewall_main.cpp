// tandemix-firewall: the setup program's tool for the Windows Firewall, so that the setup never
// reads netsh's localised listing nor deletes a rule by a name another rule may share.
//
//   tandemix-firewall allow NAME PROGRAM UDP_PORTS
//       Adds an inbound Allow rule NAME for PROGRAM and the UDP ports (UDP_PORTS: 16415 or
//       16415,16416), for the domain, private and public profiles, from the local subnet only.
//       A rule of NAME that is ours (inbound, Allow, UDP, for PROGRAM) is replaced; a rule of
//       NAME that is not ours is left alone. Windows XP SP2 and Server 2003 SP1 / XP x64
//       (whose firewall opens ports, not a program's ports): opens each UDP port under NAME,
//       local subnet, in the domain and the standard profile.
//   tandemix-firewall unblock PROGRAM
//       Deletes the inbound Block rules whose program is PROGRAM (paths compared without case
//       and quotes), never an Allow rule; one line per rule removed (a rule that shares its
//       name with another rule is disabled instead, and the line says so). XP's firewall has
//       no Block rules: nothing to do.
//   tandemix-firewall remove NAME PROGRAM
//       Deletes our Allow rules of NAME for PROGRAM (the uninstall); on XP, the ports opened
//       under NAME.
//
// Output: plain English lines for the setup's log, one per rule added, removed or left, and on
// failure one line that says why.
// Exit code: 0 done, 1 nothing to do, 2 wrong arguments, 3 failed (a line says why),
//            4 this Windows has no firewall that the tool can set (the line says so).
