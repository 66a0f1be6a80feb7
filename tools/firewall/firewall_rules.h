// What tandemix-firewall decides (which rules to add, which to delete), over a small seam that
// lists and changes the firewall's rules: the Windows Firewall COM interfaces on Windows, a fake
// in the unit tests. Texts are UTF-8 on this side of the seam.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The two forms of the Windows Firewall: rules (Vista and later, INetFwPolicy2) and the opened
// ports of XP SP2 and Server 2003 SP1 / XP x64 (INetFwMgr), which know no program and no Block.
enum FirewallForm { kFirewallNoForm, kFirewallRulesForm, kFirewallPortsForm };

// The exit codes of the tool.
enum FirewallOutcome {
  kFirewallDone = 0,
  kFirewallNothingToDo = 1,
  kFirewallWrongArguments = 2,
  kFirewallFailed = 3,
  kFirewallUnavailable = 4
};

// Profile bits of a rule, as INetFwPolicy2 numbers them.
static const int32_t kProfileDomain = 0x1;
static const int32_t kProfilePrivate = 0x2;
static const int32_t kProfilePublic = 0x4;
static const int32_t kProfileAll = 0x7FFFFFFF; // every profile, those to come too

static const int32_t kProtocolUdpNumber = 17;
static const int32_t kProtocolAnyNumber = 256; // a rule for every protocol

enum FirewallDirection { kDirectionIn = 1, kDirectionOut = 2 };
enum FirewallAction { kActionBlock = 0, kActionAllow = 1 };

static const size_t kRuleNameRoom = 512;
static const size_t kRuleProgramRoom = 1024;
static const size_t kRulePortsRoom = 256;

// One rule of the rules form. A field the firewall could not tell is empty, or its value
// that matches nothing (direction 0).
struct FirewallRule {
  char name[kRuleNameRoom];
  char program[kRuleProgramRoom];
  char localPorts[kRulePortsRoom];
  char remoteAddresses[kRulePortsRoom];
  char description[kRuleNameRoom];
  int32_t direction;
  int32_t action;
  int32_t protocol;
  int32_t profiles;
  bool enabled;
};

// One opened port of the ports form, in one of its two profiles.
enum PortsProfile { kPortsDomain = 0, kPortsStandard = 1 };
struct FirewallPort {
  char name[kRuleNameRoom];
  int32_t port;
  int32_t protocol;
  bool enabled;
  bool localSubnet;
};

// A seam call's result: 0 or the system's error code (an HRESULT on Windows).
typedef uint32_t FirewallStatus;
static const FirewallStatus kFirewallOk = 0;

// A rule during a visit: the seam's own handle, valid until the visit returns.
struct FirewallRuleRef;

// Returns false to end the visit.
typedef bool (*FirewallRuleVisit)(void* visitContext, const FirewallRule* rule,
                                  FirewallRuleRef* ref);
typedef bool (*FirewallPortVisit)(void* visitContext, const FirewallPort* port);

// Expands one environment variable (its name without the percent signs) as the firewall
// service would; false when it is not set.
typedef bool (*FirewallExpand)(const char* variable, char* value, size_t room);

struct FirewallSeam {
  void* context;
  FirewallForm form;
  FirewallExpand expand; // may be null: a rule's %variable% then matches only itself
  // The rules form.
  FirewallStatus (*visitRules)(void* context, FirewallRuleVisit visit, void* visitContext);
  FirewallStatus (*addRule)(void* context, const FirewallRule* rule);
  // Removes a rule of this name: which one, or whether all of them, the firewall decides; the
  // logic calls it only for a name that no rule it must keep carries.
  FirewallStatus (*removeRuleNamed)(void* context, const char* name);
  FirewallStatus (*renameRule)(void* context, FirewallRuleRef* ref, const char* name);
  FirewallStatus (*disableRule)(void* context, FirewallRuleRef* ref);
  // The ports form.
  FirewallStatus (*visitPorts)(void* context, PortsProfile profile, FirewallPortVisit visit,
                               void* visitContext);
  // Adds the port; an opened port of the same number and protocol is replaced.
  FirewallStatus (*addPort)(void* context, PortsProfile profile, const FirewallPort* port);
  FirewallStatus (*removePort)(void* context, PortsProfile profile, int32_t port, int32_t protocol);
};

// The lines the tool prints, one call a line (without its line end).
typedef void (*FirewallPrint)(void* printContext, const char* line);

// The form a Windows version has: NT 6 and later rules; NT 5.1 (XP) and 5.2 (Server 2003,
// XP x64) opened ports, when their service pack brought the interface (the seam's creation
// tells); the 95 family, NT 4 and 2000 none.
FirewallForm ChooseFirewallForm(uint32_t platformId, uint32_t major, uint32_t minor);

// The commands. Each prints its lines and returns the exit code.
FirewallOutcome AllowProgram(FirewallSeam* seam, const char* name, const char* program,
                             const char* udpPorts, FirewallPrint print, void* printContext);
FirewallOutcome UnblockProgram(FirewallSeam* seam, const char* program, FirewallPrint print,
                               void* printContext);
FirewallOutcome RemoveProgram(FirewallSeam* seam, const char* name, const char* program,
                              FirewallPrint print, void* printContext);

// The command line's shape (argv[0] the program): kFirewallDone when well formed, else
// kFirewallWrongArguments with the usage and the reason printed. Nothing is asked of a firewall.
FirewallOutcome CheckFirewallCommand(int argc, const char* const* argv, FirewallPrint print,
                                     void* printContext);
// What opening the firewall's interface of form gave (created: the creation's status):
// kFirewallDone when it can be used, else the outcome and its line.
FirewallOutcome JudgeFirewallOpening(FirewallForm form, FirewallStatus created, char* line,
                                     size_t room);
// Runs a well-formed command line against the seam.
FirewallOutcome RunFirewallCommand(FirewallSeam* seam, int argc, const char* const* argv,
                                   FirewallPrint print, void* printContext);

// A seam's error in words: "error 0x80070005: access denied, run as an administrator".
void DescribeFirewallStatus(FirewallStatus status, char* text, size_t room);

// Program paths as the firewall compares them: without surrounding quotes, "/" read as "\",
// environment variables expanded by expand (may be null), letters without case.
bool IsSameProgram(const char* a, const char* b, FirewallExpand expand);
// Rule names without case: the firewall finds a rule by its name without case.
bool IsSameRuleName(const char* a, const char* b);

// "16415" or "16415,16416": each port 1..65535, no repeats; normalised into ports (the form the
// firewall keeps), and each number into numbers (up to room). False when malformed.
bool ReadUdpPorts(const char* text, char* ports, size_t portsRoom, int32_t* numbers,
                  size_t numbersRoom, size_t* count);
