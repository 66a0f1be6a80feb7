// A firewall in memory behind the tool's seam, for the unit tests: rules and opened ports as
// records, each call counted, any call made to fail with a chosen error.
#pragma once
#include "tools/firewall/firewall_rules.h"

static const size_t kFakeRulesRoom = 48;
static const size_t kFakePortsRoom = 16;

struct FakeFirewall {
  FirewallRule rules[kFakeRulesRoom];
  size_t ruleCount;
  FirewallPort ports[2][kFakePortsRoom];
  size_t portCount[2];
  // How the firewall takes a name: the first rule of it, or every rule of it.
  bool removeTakesAllOfName;
  // A call's failure: 0 for none.
  FirewallStatus failVisit, failAdd, failRemove, failRename, failDisable, failAddPort;
  int removeCalls;
  // The environment the firewall service expands a rule's %variables% with.
  const char* const* variables; // pairs: name, value; null-terminated
};

// A seam over the fake, in the given form.
FirewallSeam MakeFakeSeam(FakeFirewall* fake, FirewallForm form);

FirewallRule* AddFakeRule(FakeFirewall* fake, const char* name, const char* program,
                          int32_t action);
FirewallPort* AddFakePort(FakeFirewall* fake, PortsProfile profile, const char* name, int32_t port,
                          bool enabled);
