// The tool's commands over the firewall seam. A rule is only ever deleted by an identity that
// cannot match a rule to keep: the firewall deletes by name (which of several same-named rules
// it takes, or whether all, it does not promise), so a name is deleted only while every rule
// carrying it is one to delete; a rule to delete that shares its name with one to keep is
// first renamed (through the rule itself) to a name no other rule carries. Names compare
// without case, as the firewall finds them, so a near-same name counts as shared.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "tools/firewall/firewall_rules.h"

// Checks and carries out the commands allow, unblock and remove, reaching the firewall through the
// FirewallSeam's function pointers. RunFirewallCommand validates the arguments, then calls the
// command's function, which branches on seam->form. On the rules form, RemoveChosenRules collects
// matching rules by name and deletes them, and allow then adds a new rule; on the ports form,
// entries are read, opened or closed in each of two profiles. Visitors get their state through a
// context pointer and return false to stop. Large working structs are static, so two commands must
// not run at once.
static void PrintLine(FirewallPrint print, void* printContext, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A line longer than the buffer is cut, not overrun. The buffer is sized in program lengths
// because most lines carry a name and a program path, and some an error text as well.
static void PrintLine(FirewallPrint print, void* printContext, const char* format, ...) {
  char line[3 * kRuleProgramRoom];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  print(printContext, line);
}

// ---- the rules form --------------------------------------------------------------------------

// Which rules a removal takes: ours of a name (allow, remove) or every Block of a program.
struct RuleChoice {
  const char* name; // null: any name
  // Compared through IsSameProgram, which is also given expand, the seam's function for resolving
  // an environment variable in a path.
  const char* program;
  int32_t action;
  // True for the setup's own rules, which are UDP; false for unblock, where a Block rule for any
  // protocol is to go.
  bool udpOnly;
  FirewallExpand expand;
};

// The rules the setup adds and the remove command takes: inbound UDP Allow rules of the name
// and the program.
static RuleChoice ChooseOurRules(const FirewallSeam* seam, const char* name, const char* program) {
  RuleChoice ours = {name, program, kActionAllow, true, seam->expand};
  return ours;
}

// The one test of whether a rule may be deleted, used again when renaming and when reporting
// strangers so that they all agree. For example, an inbound TCP Allow rule with our name and
// program fails the UDP check and is kept. Ports, addresses, profiles and the enabled state are
// not compared, so an earlier rule of ours with other ports is still found.
static bool IsChosenRule(const RuleChoice* choice, const FirewallRule* rule) {
  if (rule->direction != kDirectionIn || rule->action != choice->action) return false;
  if (choice->udpOnly && rule->protocol != kProtocolUdpNumber) return false;
  if (choice->name && !IsSameRuleName(rule->name, choice->name)) return false;
  return IsSameProgram(rule->program, choice->program, choice->expand);
}

// The number of distinct names handled in one pass of RemoveChosenRules; further names set
// overflow and wait for the next pass.
static const size_t kNamesRoom = 32;

// The distinct names of the chosen rules, how many chosen rules carry each, how many rules in
// all; and the program of the first, for the log.
struct ChosenNames {
  const RuleChoice* choice;
  char names[kNamesRoom][kRuleNameRoom];
  char programs[kNamesRoom][kRuleProgramRoom];
  // chosen[i] can at most equal carrying[i], as both count rules of names[i]. Equality means no
  // rule to keep has that name, and only then may it be deleted by name directly.
  size_t chosen[kNamesRoom];
  size_t carrying[kNamesRoom];
  size_t count;
  bool overflow;
};

// The first visit: groups the chosen rules by name. The name and program are copied because the
// rule struct is reused for the next rule.
static bool CollectChosen(void* context, const FirewallRule* rule, FirewallRuleRef*) {
  ChosenNames* names = (ChosenNames*)context;
  if (!IsChosenRule(names->choice, rule)) return true;
  for (size_t i = 0; i < names->count; i++)
    if (IsSameRuleName(names->names[i], rule->name)) {
      names->chosen[i]++;
      return true;
    }
  // With 32 names stored, a rule with a 33rd is left for a later pass, while further rules of the
  // stored names are still counted above.
  if (names->count == kNamesRoom) {
    names->overflow = true;
    return true;
  }
  snprintf(names->names[names->count], kRuleNameRoom, "%s", rule->name);
  snprintf(names->programs[names->count], kRuleProgramRoom, "%s", rule->program);
  names->chosen[names->count] = 1;
  names->carrying[names->count] = 0;
  names->count++;
  return true;
}

// The second visit: counts every rule with a collected name, chosen or not. It cannot be merged
// with the first, because a rule to keep may be listed before the chosen rule that shares its name
// and would then go uncounted.
static bool CountCarrying(void* context, const FirewallRule* rule, FirewallRuleRef*) {
  ChosenNames* names = (ChosenNames*)context;
  for (size_t i = 0; i < names->count; i++)
    if (IsSameRuleName(names->names[i], rule->name)) names->carrying[i]++;
  return true;
}

struct NameCount {
  const char* name;
  size_t count;
};

static bool CountNamed(void* context, const FirewallRule* rule, FirewallRuleRef*) {
  NameCount* count = (NameCount*)context;
  if (IsSameRuleName(rule->name, count->name)) count->count++;
  return true;
}

// Counts all rules of the name, whatever their direction, action or program, since a deletion by
// name could hit any of them.
static FirewallStatus CountRulesNamed(FirewallSeam* seam, const char* name, size_t* count) {
  NameCount counting = {name, 0};
  FirewallStatus status = seam->visitRules(seam->context, CountNamed, &counting);
  *count = counting.count;
  return status;
}

// The chosen rules of one shared name, renamed one by one to a name of their own; a rule the
// firewall will not rename is disabled instead.
struct Renaming {
  FirewallSeam* seam;
  const RuleChoice* choice;
  const char* name;
  char newNames[8][kRuleNameRoom];
  // Also the index of the next free slot in newNames.
  size_t renamed;
  size_t disabled;
  // The status of the last rule that could be neither renamed nor disabled; kept here because the
  // visitor itself can only say go on or stop.
  FirewallStatus failure;
};

// Renames inside the visit because ref, which points at this very rule, is valid only during the
// call. A renamed rule no longer matches the shared name, so it would not be taken a second time
// if the enumeration met it again.
static bool RenameChosen(void* context, const FirewallRule* rule, FirewallRuleRef* ref) {
  Renaming* renaming = (Renaming*)context;
  if (!IsChosenRule(renaming->choice, rule) || !IsSameRuleName(rule->name, renaming->name))
    return true;
  // All eight slots are used: stops the visit, and RemoveSharedName asks for another pass.
  if (renaming->renamed == sizeof renaming->newNames / sizeof renaming->newNames[0]) return false;
  char* newName = renaming->newNames[renaming->renamed];
  // The number keeps the temporary names apart: the third rule called Link becomes "Link (being
  // deleted by the Tandemix 2004 setup, 3)". The old name is limited to 400 bytes to leave space
  // for that ending.
  snprintf(newName, kRuleNameRoom, "%.400s (being deleted by the Tandemix 2004 setup, %u)",
           rule->name, (unsigned)renaming->renamed + 1);
  FirewallStatus status = renaming->seam->renameRule(renaming->seam->context, ref, newName);
  if (status == kFirewallOk) {
    renaming->renamed++;
    return true;
  }
  // The failed rename did not advance renamed, so the next rule reuses the same slot and number.
  // Disabling goes through ref as well and so cannot touch the rule that shares the name.
  status = renaming->seam->disableRule(renaming->seam->context, ref);
  if (status == kFirewallOk)
    renaming->disabled++;
  else
    renaming->failure = status;
  return true;
}

// Gives the one rule named from its name back.
struct NameRestore {
  FirewallSeam* seam;
  const char* from;
  const char* to;
  // Stays false when no rule with the name is found, so a visit that ends without error is not
  // mistaken for a restored name.
  bool done;
};

// Stops after the first rule with that name, whether or not the rename worked.
static bool RestoreNamed(void* context, const FirewallRule* rule, FirewallRuleRef* ref) {
  NameRestore* restore = (NameRestore*)context;
  if (!IsSameRuleName(rule->name, restore->from)) return true;
  restore->done =
      restore->seam->renameRule(restore->seam->context, ref, restore->to) == kFirewallOk;
  return false;
}

static bool RestoreRuleName(FirewallSeam* seam, const char* from, const char* to) {
  NameRestore restore = {seam, from, to, false};
  return seam->visitRules(seam->context, RestoreNamed, &restore) == kFirewallOk && restore.done;
}

// Deletes the rules of a name while every rule of that name is one to delete: once for each,
// counting again after each call (the firewall may take one or all of the name).
static FirewallStatus RemoveWholeName(FirewallSeam* seam, const char* name, size_t expected,
                                      size_t* removed) {
  // With expected 3 and a firewall that deletes one rule a call, left goes 3, 2, 1, 0 in three
  // rounds. If it deletes all three at once, the first count is 0, *removed becomes 3 and the loop
  // ends without asking for a name that is gone.
  size_t left = expected;
  *removed = 0;
  for (size_t round = 0; round < expected && left > 0; round++) {
    FirewallStatus status = seam->removeRuleNamed(seam->context, name);
    if (status != kFirewallOk) return status;
    size_t now = 0;
    status = CountRulesNamed(seam, name, &now);
    if (status != kFirewallOk) return status;
    // Also guards the subtraction below: the counts are unsigned, so a count above left, as when a
    // rule of that name appears meanwhile, would wrap around.
    if (now >= left) return 0x80004005; // the firewall said yes and kept the rule
    *removed += left - now;
    left = now;
  }
  return kFirewallOk;
}

// The wording for each result, so that allow, unblock and remove can share the removal code. The
// strings are used as printf formats and must take exactly the arguments noted, in that order.
struct RemovalLines {
  const char* removed; // printf form: name, program
  const char* disabled;
  const char* failed; // name, program, error
};

// Deletes the chosen rules of a name that a rule to keep carries too: each renamed to a name
// of its own, then deleted by it. *done counts the rules deleted or disabled; a rule renamed
// and not deleted is reported and marks *failed. Returns the renaming's failure.
static FirewallStatus RemoveSharedName(FirewallSeam* seam, const RuleChoice* choice,
                                       const RemovalLines* lines, const char* name,
                                       const char* program, FirewallPrint print, void* printContext,
                                       size_t* done, bool* more, bool* failed) {
  static Renaming renaming;
  char error[256];
  // The struct is static, so the counts, names and failure of an earlier call have to be cleared.
  memset(&renaming, 0, sizeof renaming);
  renaming.seam = seam;
  renaming.choice = choice;
  renaming.name = name;
  FirewallStatus status = seam->visitRules(seam->context, RenameChosen, &renaming);
  if (status == kFirewallOk) status = renaming.failure;
  // A full array may mean that rules are left over. With ten chosen rules, eight are handled now
  // and two in the next pass; with exactly eight, the next pass finds none and ends.
  if (renaming.renamed == sizeof renaming.newNames / sizeof renaming.newNames[0]) *more = true;
  for (size_t k = 0; k < renaming.disabled; k++)
    PrintLine(print, printContext, lines->disabled, name, program);
  *done += renaming.disabled;
  // Runs even if the visit failed, because rules renamed before the failure would otherwise keep
  // their temporary names.
  for (size_t k = 0; k < renaming.renamed; k++) {
    size_t carrying = 0;
    FirewallStatus step = CountRulesNamed(seam, renaming.newNames[k], &carrying);
    // The new name must belong to exactly one rule before anything is deleted by it. An earlier
    // run may have left a rule with the same temporary name, and deleting by it could then take
    // the wrong one.
    if (step == kFirewallOk && carrying != 1) step = 0x800700B7;
    size_t one = 0;
    // With expected 1 this makes a single delete call and confirms by a fresh count that the rule
    // is gone.
    if (step == kFirewallOk) step = RemoveWholeName(seam, renaming.newNames[k], 1, &one);
    *done += one;
    if (step == kFirewallOk) {
      PrintLine(print, printContext, lines->removed, name, program);
      continue;
    }
    // Not deleted: it gets its name back, so that the firewall is as it was; the line names it
    // as the firewall shows it now.
    bool restored = RestoreRuleName(seam, renaming.newNames[k], name);
    DescribeFirewallStatus(step, error, sizeof error);
    PrintLine(print, printContext, lines->failed, restored ? name : renaming.newNames[k], program,
              error);
    *failed = true;
  }
  return status;
}

// Deletes the chosen rules; one line for each rule deleted or disabled. *acted counts them.
static FirewallOutcome RemoveChosenRules(FirewallSeam* seam, const RuleChoice* choice,
                                         const RemovalLines* lines, FirewallPrint print,
                                         void* printContext, size_t* acted) {
  // Works in passes of up to 32 names. A pass first takes a snapshot with two visits and then
  // deletes from the copied names, so the collection is not changed while that list is being
  // built. Finding nothing is not an error: the outcome is kFirewallDone with *acted 0, and the
  // callers decide what that means.
  static ChosenNames names;
  char error[256];
  *acted = 0;
  bool failed = false;
  // With 40 distinct names, the first pass takes 32 and sets overflow, and the second takes the
  // other 8. The limit of eight passes ends the loop even if rules keep matching, as disabled ones
  // still do.
  for (int pass = 0; pass < 8; pass++) {
    bool more = false;
    memset(&names, 0, sizeof names);
    names.choice = choice;
    FirewallStatus status = seam->visitRules(seam->context, CollectChosen, &names);
    if (status == kFirewallOk) status = seam->visitRules(seam->context, CountCarrying, &names);
    if (status != kFirewallOk) {
      DescribeFirewallStatus(status, error, sizeof error);
      PrintLine(print, printContext, "Firewall: could not read the firewall's rules (%s)", error);
      return kFirewallFailed;
    }
    for (size_t i = 0; i < names.count; i++) {
      const char* name = names.names[i];
      const char* program = names.programs[i];
      size_t done = 0;
      // If two chosen rules are called Link and no other rule is, both counts are 2 and the name
      // can be deleted outright. If a third Link rule is to be kept, carrying is 3, chosen is 2,
      // and the chosen ones are renamed first.
      if (names.carrying[i] == names.chosen[i]) {
        status = RemoveWholeName(seam, name, names.chosen[i], &done);
        // done is filled in even when the removal fails partway, so rules already deleted still
        // get their lines before the failure is reported.
        for (size_t k = 0; k < done; k++)
          PrintLine(print, printContext, lines->removed, name, program);
      } else {
        status = RemoveSharedName(seam, choice, lines, name, program, print, printContext, &done,
                                  &more, &failed);
      }
      *acted += done;
      // One name's failure does not stop the others in this pass; it rules out a further pass and
      // makes the outcome kFirewallFailed.
      if (status != kFirewallOk) {
        DescribeFirewallStatus(status, error, sizeof error);
        PrintLine(print, printContext, lines->failed, name, program, error);
        failed = true;
      }
    }
    // Goes round again only if something was left over and nothing failed.
    if (!(names.overflow || more) || failed) break;
  }
  return failed ? kFirewallFailed : kFirewallDone;
}

static const char* DescribeAction(int32_t action) {
  return action == kActionBlock ? "Block" : action == kActionAllow ? "Allow" : "unknown action";
}

// The rules of a name that are not ours: kept, and the log says so.
struct Strangers {
  const RuleChoice* ours;
  FirewallPrint print;
  void* printContext;
};

// Needs a choice with a name, since it is passed straight to the comparison; the choice that
// unblock uses, with a null name, would not do here.
static bool NoteStranger(void* context, const FirewallRule* rule, FirewallRuleRef*) {
  Strangers* strangers = (Strangers*)context;
  if (!IsSameRuleName(rule->name, strangers->ours->name) || IsChosenRule(strangers->ours, rule))
    return true;
  PrintLine(strangers->print, strangers->printContext,
            "Firewall: the rule \"%s\" (%s, %s, program %s) is not one the setup added: left as "
            "it is",
            rule->name, rule->direction == kDirectionIn ? "inbound" : "outbound",
            DescribeAction(rule->action), rule->program[0] ? rule->program : "any");
  return true;
}

// Removes the earlier rules first, so that running the setup again does not pile up duplicates and
// a changed port list replaces the old one. If that removal fails, no new rule is added.
static FirewallOutcome AllowByRule(FirewallSeam* seam, const char* name, const char* program,
                                   const char* ports, FirewallPrint print, void* printContext) {
  RuleChoice ours = ChooseOurRules(seam, name, program);
  RemovalLines lines = {"Firewall: replaced the earlier rule \"%s\" for %s",
                        "Firewall: disabled the earlier rule \"%s\" for %s (it shares its name "
                        "with a rule that is not ours)",
                        "Firewall: the earlier rule \"%s\" for %s could not be replaced (%s)"};
  size_t replaced = 0;
  if (RemoveChosenRules(seam, &ours, &lines, print, printContext, &replaced) != kFirewallDone)
    return kFirewallFailed;
  Strangers strangers = {&ours, print, printContext};
  // Runs after the removal, so the rules reported are those that will stand beside the new one.
  FirewallStatus status = seam->visitRules(seam->context, NoteStranger, &strangers);
  static FirewallRule rule;
  // The static struct may still hold the values of an earlier call.
  memset(&rule, 0, sizeof rule);
  snprintf(rule.name, sizeof rule.name, "%s", name);
  snprintf(rule.program, sizeof rule.program, "%s", program);
  snprintf(rule.localPorts, sizeof rule.localPorts, "%s", ports);
  // LocalSubnet is a keyword the firewall itself understands, so the rule follows the machine to
  // another network without being changed.
  snprintf(rule.remoteAddresses, sizeof rule.remoteAddresses, "LocalSubnet");
  snprintf(rule.description, sizeof rule.description,
           "Added by the Tandemix 2004 setup: the link's datagrams from this subnet");
  rule.direction = kDirectionIn;
  rule.action = kActionAllow;
  rule.protocol = kProtocolUdpNumber;
  rule.profiles = kProfileAll;
  rule.enabled = true;
  // An error from the strangers visit skips the adding and is reported by the same line.
  if (status == kFirewallOk) status = seam->addRule(seam->context, &rule);
  if (status != kFirewallOk) {
    char error[256];
    DescribeFirewallStatus(status, error, sizeof error);
    PrintLine(print, printContext, "Firewall: the rule \"%s\" could not be added (%s)", name,
              error);
    return kFirewallFailed;
  }
  PrintLine(print, printContext,
            "Firewall: added the rule \"%s\": %s may receive UDP %s from the local subnet, in "
            "every profile (domain, private, public)",
            name, program, ports);
  return kFirewallDone;
}

// ---- the ports form --------------------------------------------------------------------------

static const PortsProfile kBothProfiles[] = {kPortsDomain, kPortsStandard};
// Indexed by PortsProfile, so the order must match the enum's values: domain, then standard.
static const char* const kProfileNames[] = {"domain profile", "standard profile"};

static const size_t kPortsRoom = 64;
struct PortList {
  FirewallPort ports[kPortsRoom];
  size_t count;
};

// Leaves out other protocols, because the later code compares port numbers alone: an entry for TCP
// 16415 must not pass for UDP 16415.
static bool CollectUdpPort(void* context, const FirewallPort* port) {
  PortList* list = (PortList*)context;
  if (port->protocol == kProtocolUdpNumber && list->count < kPortsRoom)
    list->ports[list->count++] = *port;
  return true;
}

// Empties the list first, since the callers use one static list for both profiles. On failure it
// has already printed the reason, so the callers just return.
static bool ReadOpenPorts(FirewallSeam* seam, PortsProfile profile, PortList* list,
                          FirewallPrint print, void* printContext) {
  list->count = 0;
  FirewallStatus status = seam->visitPorts(seam->context, profile, CollectUdpPort, list);
  if (status == kFirewallOk) return true;
  char error[256];
  DescribeFirewallStatus(status, error, sizeof error);
  PrintLine(print, printContext, "Firewall: could not read the opened ports of the %s (%s)",
            kProfileNames[profile], error);
  return false;
}

// Handles every port in both profiles and goes on after a port that fails, so one failure does not
// keep the others closed; the outcome still reports it. The program is not a parameter, because an
// opened port is not tied to one.
static FirewallOutcome AllowByPorts(FirewallSeam* seam, const char* name, const int32_t* numbers,
                                    size_t count, FirewallPrint print, void* printContext) {
  static PortList list;
  bool failed = false;
  for (PortsProfile profile : kBothProfiles) {
    if (!ReadOpenPorts(seam, profile, &list, print, printContext)) return kFirewallFailed;
    for (size_t i = 0; i < count; i++) {
      const FirewallPort* existing = NULL;
      for (size_t k = 0; k < list.count; k++)
        if (list.ports[k].port == numbers[i]) existing = &list.ports[k];
      // An entry under another name belongs to someone else and is not overwritten. One under our
      // own name falls through and is added again, which sets it to enabled and local subnet.
      if (existing && !IsSameRuleName(existing->name, name)) {
        // An enabled entry of another name already lets the datagrams in, so it counts as success.
        // A disabled one means the port stays closed, so the command fails and tells the user what
        // to tick.
        if (existing->enabled) {
          PrintLine(print, printContext,
                    "Firewall: UDP %d is already open as \"%s\" (%s): left as it is",
                    (int)numbers[i], existing->name, kProfileNames[profile]);
        } else {
          PrintLine(print, printContext,
                    "Firewall: UDP %d stays closed by the disabled entry \"%s\" (%s): tick it "
                    "in Windows Firewall's Exceptions",
                    (int)numbers[i], existing->name, kProfileNames[profile]);
          failed = true;
        }
        continue;
      }
      FirewallPort port;
      memset(&port, 0, sizeof port);
      snprintf(port.name, sizeof port.name, "%s", name);
      port.port = numbers[i];
      port.protocol = kProtocolUdpNumber;
      port.enabled = true;
      port.localSubnet = true;
      FirewallStatus status = seam->addPort(seam->context, profile, &port);
      if (status != kFirewallOk) {
        char error[256];
        DescribeFirewallStatus(status, error, sizeof error);
        PrintLine(print, printContext, "Firewall: UDP %d could not be opened (%s) (%s)",
                  (int)numbers[i], kProfileNames[profile], error);
        failed = true;
        continue;
      }
      PrintLine(print, printContext, "Firewall: opened UDP %d to the local subnet as \"%s\" (%s)",
                (int)numbers[i], name, kProfileNames[profile]);
    }
  }
  return failed ? kFirewallFailed : kFirewallDone;
}

// Closes the UDP entries that carry the name, whatever their port numbers, so ports opened by an
// earlier setup with another list are found too. It works from the copied list, so entries are not
// removed from the collection while it is being enumerated.
static FirewallOutcome RemoveByPorts(FirewallSeam* seam, const char* name, FirewallPrint print,
                                     void* printContext) {
  static PortList list;
  size_t closed = 0;
  bool failed = false;
  for (PortsProfile profile : kBothProfiles) {
    if (!ReadOpenPorts(seam, profile, &list, print, printContext)) return kFirewallFailed;
    for (size_t k = 0; k < list.count; k++) {
      if (!IsSameRuleName(list.ports[k].name, name)) continue;
      // Removal goes by port and protocol, both known from the entry just read; the name has
      // served to select it.
      FirewallStatus status =
          seam->removePort(seam->context, profile, list.ports[k].port, kProtocolUdpNumber);
      if (status != kFirewallOk) {
        char error[256];
        DescribeFirewallStatus(status, error, sizeof error);
        PrintLine(print, printContext, "Firewall: UDP %d (\"%s\", %s) could not be closed (%s)",
                  (int)list.ports[k].port, name, kProfileNames[profile], error);
        failed = true;
        continue;
      }
      closed++;
      PrintLine(print, printContext, "Firewall: closed UDP %d, opened as \"%s\" (%s)",
                (int)list.ports[k].port, name, kProfileNames[profile]);
    }
  }
  // A failure outweighs ports that were closed: one closed and one refused gives kFirewallFailed,
  // with a line for each.
  if (failed) return kFirewallFailed;
  if (closed == 0) {
    PrintLine(print, printContext, "Firewall: no port opened as \"%s\": nothing to close", name);
    return kFirewallNothingToDo;
  }
  return kFirewallDone;
}

// ---- the commands ----------------------------------------------------------------------------

FirewallOutcome AllowProgram(FirewallSeam* seam, const char* name, const char* program,
                             const char* udpPorts, FirewallPrint print, void* printContext) {
  // The port list is read before the firewall is touched, so a bad list changes nothing. The rules
  // form uses the text in ports, the ports form the parsed numbers.
  char ports[kRulePortsRoom];
  int32_t numbers[32];
  size_t count = 0;
  if (!ReadUdpPorts(udpPorts, ports, sizeof ports, numbers, 32, &count)) {
    PrintLine(print, printContext,
              "Firewall: \"%s\" is no list of UDP ports (like 16415 or 16415,16416)", udpPorts);
    return kFirewallWrongArguments;
  }
  // The ports form ignores the program: it opens the ports for whatever listens on them.
  if (seam->form == kFirewallPortsForm)
    return AllowByPorts(seam, name, numbers, count, print, printContext);
  return AllowByRule(seam, name, program, ports, print, printContext);
}

FirewallOutcome UnblockProgram(FirewallSeam* seam, const char* program, FirewallPrint print,
                               void* printContext) {
  if (seam->form == kFirewallPortsForm) {
    PrintLine(print, printContext,
              "Firewall: this Windows's firewall (XP, Server 2003) has no Block rules: nothing "
              "to delete for %s",
              program);
    return kFirewallNothingToDo;
  }
  // The null name and udpOnly false take in every inbound Block rule for the program, whoever made
  // it. They matter because in Windows Firewall a Block rule normally wins over an Allow rule for
  // the same traffic, so the Allow rule alone would not help.
  RuleChoice blocks = {NULL, program, kActionBlock, false, seam->expand};
  RemovalLines lines = {"Firewall: deleted the Block rule \"%s\" for %s",
                        "Firewall: disabled the Block rule \"%s\" for %s (the firewall would "
                        "not let it be deleted alone)",
                        "Firewall: the Block rule \"%s\" for %s could not be deleted (%s): "
                        "delete it in wf.msc"};
  size_t acted = 0;
  FirewallOutcome outcome = RemoveChosenRules(seam, &blocks, &lines, print, printContext, &acted);
  if (outcome != kFirewallDone) return outcome;
  // acted also counts rules that could only be disabled, since those no longer block.
  if (acted == 0) {
    PrintLine(print, printContext, "Firewall: no inbound Block rule for %s", program);
    return kFirewallNothingToDo;
  }
  return kFirewallDone;
}

FirewallOutcome RemoveProgram(FirewallSeam* seam, const char* name, const char* program,
                              FirewallPrint print, void* printContext) {
  // On the ports form the program is not used: entries are recognised by their name alone.
  if (seam->form == kFirewallPortsForm) return RemoveByPorts(seam, name, print, printContext);
  // The same choice that allow makes, so remove takes exactly the rules that allow would have
  // replaced.
  RuleChoice ours = ChooseOurRules(seam, name, program);
  RemovalLines lines = {"Firewall: deleted the rule \"%s\" for %s",
                        "Firewall: disabled the rule \"%s\" for %s (it shares its name with a "
                        "rule that is not ours)",
                        "Firewall: the rule \"%s\" for %s could not be deleted (%s)"};
  size_t acted = 0;
  FirewallOutcome outcome = RemoveChosenRules(seam, &ours, &lines, print, printContext, &acted);
  if (outcome != kFirewallDone) return outcome;
  if (acted == 0) {
    PrintLine(print, printContext, "Firewall: no rule \"%s\" of ours for %s: nothing to delete",
              name, program);
    return kFirewallNothingToDo;
  }
  return kFirewallDone;
}

static const char kUsage[] = "usage: tandemix-firewall allow NAME PROGRAM UDP_PORTS | unblock "
                             "PROGRAM | remove NAME PROGRAM";

// Looks at the arguments alone and needs no open firewall. The first problem found is the one
// reported, as every later check is skipped once why is set.
FirewallOutcome CheckFirewallCommand(int argc, const char* const* argv, FirewallPrint print,
                                     void* printContext) {
  const char* verb = argc > 1 ? argv[1] : "";
  // The expected argc, with the tool's own name included: allow NAME PROGRAM UDP_PORTS makes 5.
  // Zero marks an unknown command.
  int wanted = strcmp(verb, "allow") == 0     ? 5
               : strcmp(verb, "unblock") == 0 ? 3
               : strcmp(verb, "remove") == 0  ? 4
                                              : 0;
  const char* why = NULL;
  if (wanted == 0)
    why = "the command is allow, unblock or remove";
  else if (argc != wanted)
    why = "the command has too few or too many arguments";
  for (int i = 2; !why && i < argc; i++)
    if (argv[i][0] == 0) why = "an argument is empty";
  // Reaching this with why still null means argc equals wanted, so argv[4] exists. The limits are
  // the same as in AllowProgram, so a list accepted here is accepted there too.
  if (!why && wanted == 5) {
    char ports[kRulePortsRoom];
    int32_t numbers[32];
    size_t count = 0;
    if (!ReadUdpPorts(argv[4], ports, sizeof ports, numbers, 32, &count))
      why = "UDP_PORTS is one port or several, comma-separated (16415 or 16415,16416)";
  }
  // Does not apply to unblock, which has no NAME. The 64 bytes held back are more than the 46 that
  // the ending added by RenameChosen takes.
  if (!why && wanted != 3 && strlen(argv[2]) >= kRuleNameRoom - 64) why = "NAME is too long";
  // PROGRAM is the second argument for unblock and the third for the others.
  if (!why && strlen(argv[wanted == 3 ? 2 : 3]) >= kRuleProgramRoom / 2)
    why = "PROGRAM is too long";
  if (!why) return kFirewallDone;
  PrintLine(print, printContext, "%s", kUsage);
  PrintLine(print, printContext, "Firewall: wrong arguments: %s", why);
  return kFirewallWrongArguments;
}

// The check must come first: it proves that the argv entries used below exist and that the command
// is one of three, which is why whatever is neither allow nor unblock can be taken as remove.
FirewallOutcome RunFirewallCommand(FirewallSeam* seam, int argc, const char* const* argv,
                                   FirewallPrint print, void* printContext) {
  FirewallOutcome shape = CheckFirewallCommand(argc, argv, print, printContext);
  if (shape != kFirewallDone) return shape;
  if (strcmp(argv[1], "allow") == 0)
    return AllowProgram(seam, argv[2], argv[3], argv[4], print, printContext);
  if (strcmp(argv[1], "unblock") == 0) return UnblockProgram(seam, argv[2], print, printContext);
  return RemoveProgram(seam, argv[2], argv[3], print, printContext);
}

// XP is 5.1 and Server 2003 is 5.2, so both get the ports form; Windows 2000 is 5.0 and gets none;
// Vista is 6.0, and it and everything later get the rules form. Service packs are not looked at
// here: a missing one shows when the interface cannot be created.
FirewallForm ChooseFirewallForm(uint32_t platformId, uint32_t major, uint32_t minor) {
  static const uint32_t kNt = 2;
  if (platformId != kNt) return kFirewallNoForm;
  if (major >= 6) return kFirewallRulesForm;
  if (major == 5 && minor >= 1) return kFirewallPortsForm;
  return kFirewallNoForm;
}

// Turns the result of the opening into an outcome. line is written for every outcome except
// kFirewallDone, when it is left untouched.
FirewallOutcome JudgeFirewallOpening(FirewallForm form, FirewallStatus created, char* line,
                                     size_t room) {
  static const FirewallStatus kClassNotRegistered = 0x80040154;
  // Tested before created, because with no form nothing was tried and created still says success.
  if (form == kFirewallNoForm) {
    snprintf(line, room,
             "Firewall: this Windows has no firewall that the tool can set (Windows Firewall "
             "came with XP Service Pack 2, Server 2003 Service Pack 1 and Vista): nothing set");
    return kFirewallUnavailable;
  }
  if (created == kFirewallOk) return kFirewallDone;
  // On XP and Server 2003 an unregistered class means that the service pack with the firewall is
  // missing, so the outcome is unavailable. On the rules form the same status falls through to a
  // failure, since Vista and later come with that interface.
  if (form == kFirewallPortsForm && created == kClassNotRegistered) {
    snprintf(line, room,
             "Firewall: this Windows has no firewall that the tool can set (XP before Service "
             "Pack 2, Server 2003 before Service Pack 1): nothing set");
    return kFirewallUnavailable;
  }
  char error[256];
  DescribeFirewallStatus(created, error, sizeof error);
  snprintf(line, room, "Firewall: could not open Windows Firewall's %s interface (%s)",
           form == kFirewallRulesForm ? "rules" : "opened ports", error);
  return kFirewallFailed;
}
