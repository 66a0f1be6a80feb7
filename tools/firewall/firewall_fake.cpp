// The unit tests' firewall: it keeps what it is given and takes a name as Windows does, by
// the first rule of it or (chosen) every rule of it, names compared without case.
#include "tools/firewall/firewall_fake.h"

#include <stdio.h>
#include <string.h>

// Stands in for the Windows Firewall by working on the arrays of a FakeFirewall. MakeFakeSeam
// fills a seam with the static functions here and passes the fake as their context, so what a test
// puts into the fake is what the code under test lists, changes and removes. AddFakeRule and
// AddFakePort write to the same arrays directly, past the fail settings that the seam's calls look
// at first. A rule's handle is its index in the array, which a removal of an earlier rule shifts.
struct FirewallRuleRef {
  size_t index;
};

static FirewallStatus VisitFakeRules(void* context, FirewallRuleVisit visit, void* visitContext) {
  FakeFirewall* fake = (FakeFirewall*)context;
  if (fake->failVisit) return fake->failVisit;
  for (size_t i = 0; i < fake->ruleCount; i++) {
    FirewallRuleRef ref = {i};
    // The visitor reads a copy, so a rename or disabling through ref during the visit changes the
    // kept rule but not the record in the visitor's hands.
    FirewallRule copy = fake->rules[i];
    if (!visit(visitContext, &copy, &ref)) break;
  }
  return kFirewallOk;
}

static FirewallStatus AddFakeRuleCall(void* context, const FirewallRule* rule) {
  FakeFirewall* fake = (FakeFirewall*)context;
  if (fake->failAdd) return fake->failAdd;
  // A full array answers with the system's out-of-memory code, which DescribeFirewallStatus can
  // put into words.
  if (fake->ruleCount == kFakeRulesRoom) return 0x8007000E;
  fake->rules[fake->ruleCount++] = *rule;
  return kFirewallOk;
}

static FirewallStatus RemoveFakeRuleNamed(void* context, const char* name) {
  FakeFirewall* fake = (FakeFirewall*)context;
  // Counted before failRemove is looked at, so a refused removal counts as well; RemoveFakePort
  // adds to the same counter.
  fake->removeCalls++;
  if (fake->failRemove) return fake->failRemove;
  for (size_t i = 0; i < fake->ruleCount;) {
    if (!IsSameRuleName(fake->rules[i].name, name)) {
      i++;
      continue;
    }
    // The later rules close the gap, so i stays where it is and the next pass looks at the rule
    // that moved in. With removeTakesAllOfName and the names A, a, B, slot 0 is emptied twice and
    // B is left at index 0.
    memmove(&fake->rules[i], &fake->rules[i + 1],
            (fake->ruleCount - i - 1) * sizeof fake->rules[0]);
    fake->ruleCount--;
    if (!fake->removeTakesAllOfName) break;
  }
  // A name that no rule carries is a success too, unlike a missing port in RemoveFakePort.
  return kFirewallOk;
}

static FirewallStatus RenameFakeRule(void* context, FirewallRuleRef* ref, const char* name) {
  FakeFirewall* fake = (FakeFirewall*)context;
  if (fake->failRename) return fake->failRename;
  snprintf(fake->rules[ref->index].name, kRuleNameRoom, "%s", name);
  return kFirewallOk;
}

static FirewallStatus DisableFakeRule(void* context, FirewallRuleRef* ref) {
  FakeFirewall* fake = (FakeFirewall*)context;
  if (fake->failDisable) return fake->failDisable;
  fake->rules[ref->index].enabled = false;
  return kFirewallOk;
}

static FirewallStatus VisitFakePorts(void* context, PortsProfile profile, FirewallPortVisit visit,
                                     void* visitContext) {
  FakeFirewall* fake = (FakeFirewall*)context;
  if (fake->failVisit) return fake->failVisit;
  for (size_t i = 0; i < fake->portCount[profile]; i++)
    if (!visit(visitContext, &fake->ports[profile][i])) break;
  return kFirewallOk;
}

static FirewallStatus RemoveFakePort(void* context, PortsProfile profile, int32_t port,
                                     int32_t protocol) {
  FakeFirewall* fake = (FakeFirewall*)context;
  fake->removeCalls++;
  if (fake->failRemove) return fake->failRemove;
  FirewallPort* ports = fake->ports[profile];
  for (size_t i = 0; i < fake->portCount[profile]; i++)
    if (ports[i].port == port && ports[i].protocol == protocol) {
      memmove(&ports[i], &ports[i + 1], (fake->portCount[profile] - i - 1) * sizeof ports[0]);
      fake->portCount[profile]--;
      return kFirewallOk;
    }
  return 0x80070002; // as Windows: not found
}

static FirewallStatus AddFakePortCall(void* context, PortsProfile profile,
                                      const FirewallPort* port) {
  FakeFirewall* fake = (FakeFirewall*)context;
  if (fake->failAddPort) return fake->failAddPort;
  FirewallPort* ports = fake->ports[profile];
  for (size_t i = 0; i < fake->portCount[profile]; i++)
    if (ports[i].port == port->port && ports[i].protocol == port->protocol) {
      // The whole entry is overwritten in its place, name and enabled included. This comes before
      // the room check, so a full profile still takes a replacement.
      ports[i] = *port;
      return kFirewallOk;
    }
  if (fake->portCount[profile] == kFakePortsRoom) return 0x8007000E;
  ports[fake->portCount[profile]++] = *port;
  return kFirewallOk;
}

static FakeFirewall* gExpandingFake; // the expand callback has no context of its own

static bool ExpandFakeVariable(const char* variable, char* value, size_t room) {
  const char* const* pairs = gExpandingFake ? gExpandingFake->variables : NULL;
  // Steps over name and value together, so the closing null must stand where a name would.
  for (size_t i = 0; pairs && pairs[i]; i += 2)
    if (IsSameRuleName(pairs[i], variable)) {
      snprintf(value, room, "%s", pairs[i + 1]);
      return true;
    }
  return false;
}

FirewallSeam MakeFakeSeam(FakeFirewall* fake, FirewallForm form) {
  // The latest call wins: with two seams in use, both expand with the variables of the fake passed
  // last.
  gExpandingFake = fake;
  FirewallSeam seam;
  memset(&seam, 0, sizeof seam);
  seam.context = fake;
  seam.form = form;
  seam.expand = ExpandFakeVariable;
  seam.visitRules = VisitFakeRules;
  seam.addRule = AddFakeRuleCall;
  seam.removeRuleNamed = RemoveFakeRuleNamed;
  seam.renameRule = RenameFakeRule;
  seam.disableRule = DisableFakeRule;
  seam.visitPorts = VisitFakePorts;
  seam.addPort = AddFakePortCall;
  seam.removePort = RemoveFakePort;
  return seam;
}

FirewallRule* AddFakeRule(FakeFirewall* fake, const char* name, const char* program,
                          int32_t action) {
  // The caller gets the kept record itself and can change further fields in place, such as the
  // direction; ports, addresses and description start empty.
  FirewallRule* rule = &fake->rules[fake->ruleCount++];
  memset(rule, 0, sizeof *rule);
  snprintf(rule->name, sizeof rule->name, "%s", name);
  snprintf(rule->program, sizeof rule->program, "%s", program);
  rule->direction = kDirectionIn;
  rule->action = action;
  rule->protocol = kProtocolUdpNumber;
  rule->profiles = kProfileAll;
  rule->enabled = true;
  return rule;
}

FirewallPort* AddFakePort(FakeFirewall* fake, PortsProfile profile, const char* name, int32_t port,
                          bool enabled) {
  FirewallPort* entry = &fake->ports[profile][fake->portCount[profile]++];
  memset(entry, 0, sizeof *entry);
  snprintf(entry->name, sizeof entry->name, "%s", name);
  entry->port = port;
  entry->protocol = kProtocolUdpNumber;
  entry->enabled = enabled;
  entry->localSubnet = true;
  return entry;
}
