// The firewall tool's decisions against a firewall in memory: which rules each command adds,
// deletes and keeps, in both firewall forms, with the firewall's failures, and its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/firewall/firewall_fake.h"

namespace {

// The fs9.exe path in its plain form. The cases spell the same file in other ways and expect those
// to count as this program, so a change here must be carried into the spelled-out copies in the
// tables.
const char kFs9[] = "C:\\Program Files\\Microsoft Games\\Flight Simulator 9\\fs9.exe";
const char kMonitor[] = "C:\\Program Files\\Tandemix 2004\\tandemix-monitor.exe";
const char kOurName[] = "Tandemix 2004 (simulator)";
// Names and values in turn, ended by NULL. With them "%ProgramFiles%\\Microsoft Games" expands to
// "C:\\Program Files\\Microsoft Games", while a name not listed here, such as NoSuchRoot, stays
// unknown, and some cases count on that.
const char* const kVariables[] = {"ProgramFiles", "C:\\Program Files", "SystemDrive", "C:", NULL};

// One run of the tool: the firewall it works on and the lines it printed. The two are kept
// together so that a single reset clears both.
struct Trial {
  FakeFirewall fake;
  std::vector<std::string> lines;
  std::string Text() const {
    std::string all;
    for (const std::string& line : lines)
      all += line + "\n";
    return all;
  }
};

// The context must be the address of a Trial's lines, as Command passes it. Each line is copied
// into a string, so the tool's own buffer need not outlive the call.
void Collect(void* context, const char* line) {
  ((std::vector<std::string>*)context)->push_back(line);
}

// Runs the tool as its command line would. The arguments are taken by value because the program
// name is put in front of them, and the case tables they come from must stay unchanged:
// {"unblock", kFs9} arrives as three arguments. Failures must be set on run->fake before this
// call.
FirewallOutcome Command(Trial* run, FirewallForm form, std::vector<const char*> args) {
  run->fake.variables = kVariables;
  FirewallSeam seam = MakeFakeSeam(&run->fake, form);
  args.insert(args.begin(), "tandemix-firewall");
  return RunFirewallCommand(&seam, (int)args.size(), args.data(), Collect, &run->lines);
}

// "name/Allow" or "name/Block" for each rule left, in order.
std::string Rules(const FakeFirewall& fake) {
  // Order is part of the result, so a rule that was deleted and added again shows up at another
  // place. Only a disabled rule gets "/off", which makes a plain "/Block" also mean that the rule
  // is still in force.
  std::string all;
  for (size_t i = 0; i < fake.ruleCount; i++)
    all += std::string(all.empty() ? "" : " | ") + fake.rules[i].name +
           (fake.rules[i].action == kActionBlock ? "/Block" : "/Allow") +
           (fake.rules[i].enabled ? "" : "/off");
  return all;
}

// The defaults describe an inbound UDP rule, so a case names a direction or protocol only where it
// differs. Protocol 6 in the tables is TCP.
void Seed(FakeFirewall* fake, const char* name, const char* program, int32_t action,
          int32_t direction = kDirectionIn, int32_t protocol = kProtocolUdpNumber) {
  FirewallRule* rule = AddFakeRule(fake, name, program, action);
  rule->direction = direction;
  rule->protocol = protocol;
}

// Lets a case without rules fill its seed field, since StartTrial calls the seed without testing
// it for null.
void SeedNothing(FakeFirewall*) {}

// A fresh trial for each case; static, since a firewall in memory is too big for the stack.
Trial& StartTrial(void (*seed)(FakeFirewall*) = SeedNothing, bool takesAllOfName = false) {
  // There is one Trial for all tests, so a reference from an earlier call sees the new contents.
  // The reset has to come before the seed, or rules, failure settings and lines of the last case
  // would leak into this one.
  static Trial run;
  run = Trial();
  seed(&run.fake);
  // Chooses what deleting by name does when several rules share it: true takes all of them, false
  // the first one.
  run.fake.removeTakesAllOfName = takesAllOfName;
  return run;
}

// A rule that "remove" recognises as its own: our name, the program, inbound, UDP and Allow.
void SeedOurs(FakeFirewall* fake) { Seed(fake, kOurName, kFs9, kActionAllow); }

::testing::AssertionResult Printed(const Trial& run, const char* words) {
  // Looks through all lines joined together, so a case gives only the telling words and not the
  // whole line. On failure the full output goes into the message.
  if (run.Text().find(words) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no line says \"" << words << "\" in:\n" << run.Text();
}

// Gives each case its own name in the test list in place of a number. Names within a table must be
// unique and made of letters, digits and underscores, or gtest rejects them.
template <class Case> std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---- unblock ---------------------------------------------------------------------------------

struct UnblockCase {
  const char* name;
  void (*seed)(FakeFirewall*);
  // Which of the firewall's calls answer "access denied" in this case.
  bool refuseRename, refuseDisable, refuseRemove;
  const char* left; // the rules that must remain, whichever way the firewall takes a name
  FirewallOutcome outcome;
  // Counts the lines reporting a deletion, not the rules gone: a Block rule that was merely
  // disabled adds nothing.
  size_t deletedLines;
};

// Deleting goes by name alone, so a Block rule that shares its name with an Allow rule is the hard
// case. The rows follow the steps for it: give the Block rule another name and delete that,
// disable it if renaming is refused, and put the old name back if deleting is refused.
const UnblockCase kUnblockCases[] = {
    {"localised_name_found_by_action_not_text",
     [](FakeFirewall* f) {
       // Neither name holds a word to search for, and the second rule covers any protocol. Action,
       // direction and program alone must pick both.
       Seed(f, "Microsoft Flight Simulator\xC2\xAE 9 \xE2\x80\x93 blockiert", kFs9, kActionBlock);
       Seed(f, "\xD0\x91\xD0\xBB\xD0\xBE\xD0\xBA fs9", kFs9, kActionBlock, kDirectionIn,
            kProtocolAnyNumber);
     },
     false, false, false, "", kFirewallDone, 2},
    {"allow_rule_of_the_same_name_survives",
     [](FakeFirewall* f) {
       // The Block rule stands between two Allow rules of its name. Deleting "fs9.exe" directly
       // would take the first Allow rule, or all three, depending on the firewall.
       Seed(f, "fs9.exe", kFs9, kActionAllow);
       Seed(f, "fs9.exe", kFs9, kActionBlock);
       Seed(f, "fs9.exe", kFs9, kActionAllow, kDirectionIn, 6);
     },
     false, false, false, "fs9.exe/Allow | fs9.exe/Allow", kFirewallDone, 1},
    {"name_shared_without_case_counts_as_shared",
     [](FakeFirewall* f) {
       // The names differ in case only. Taking them for two names would lead to a plain delete by
       // name, which could hit the Allow rule.
       Seed(f, "FS9.EXE", kFs9, kActionAllow);
       Seed(f, "fs9.exe", kFs9, kActionBlock);
     },
     false, false, false, "FS9.EXE/Allow", kFirewallDone, 1},
    {"block_rules_alone_of_a_name_go_by_name",
     [](FakeFirewall* f) {
       // No Allow rule shares this name, so nothing is lost by deleting it directly. Two deleted
       // lines are expected even when the first deletion takes both rules at once.
       Seed(f, "Flight Simulator", kFs9, kActionBlock, kDirectionIn, 6);
       Seed(f, "Flight Simulator", kFs9, kActionBlock);
       Seed(f, "other", "C:\\Games\\other.exe", kActionAllow);
     },
     false, false, false, "other/Allow", kFirewallDone, 2},
    {"paths_compare_without_case_quotes_slashes_variables",
     [](FakeFirewall* f) {
       Seed(f, "upper", "C:\\PROGRAM FILES\\MICROSOFT GAMES\\FLIGHT SIMULATOR 9\\FS9.EXE",
            kActionBlock);
       Seed(f, "quoted", "\"C:\\Program Files\\Microsoft Games\\Flight Simulator 9\\fs9.exe\"",
            kActionBlock);
       Seed(f, "slashes", "C:/Program Files/Microsoft Games/Flight Simulator 9/fs9.exe",
            kActionBlock);
       // Equal to the program only after %ProgramFiles% is expanded from kVariables.
       Seed(f, "variable", "%ProgramFiles%\\Microsoft Games\\Flight Simulator 9\\fs9.exe",
            kActionBlock);
     },
     false, false, false, "", kFirewallDone, 4},
    {"other_programs_outbound_and_unknown_variables_kept",
     [](FakeFirewall* f) {
       // Four near misses: the same file name in another folder, the outbound direction, an empty
       // program, which means every program, and a variable that cannot be expanded. All stay, and
       // the outcome is "nothing to do", not a failure.
       Seed(f, "other game", "C:\\Games\\fs9.exe", kActionBlock);
       Seed(f, "outbound", kFs9, kActionBlock, kDirectionOut);
       Seed(f, "all programs", "", kActionBlock);
       Seed(f, "unknown", "%NoSuchRoot%\\Microsoft Games\\Flight Simulator 9\\fs9.exe",
            kActionBlock);
     },
     false, false, false, "other game/Block | outbound/Block | all programs/Block | unknown/Block",
     kFirewallNothingToDo, 0},
    {"rename_refused_disables_the_block_keeps_the_allow",
     [](FakeFirewall* f) {
       // Without a rename the Block rule cannot be deleted apart from the Allow rule. Disabling it
       // ends the blocking as well, so the outcome is still done, with no deleted line.
       Seed(f, "fs9.exe", kFs9, kActionAllow);
       Seed(f, "fs9.exe", kFs9, kActionBlock);
     },
     true, false, false, "fs9.exe/Allow | fs9.exe/Block/off", kFirewallDone, 0},
    {"rename_and_disable_refused_fails_and_keeps_the_allow",
     [](FakeFirewall* f) {
       // With both ways closed the tool must report failure and not fall back on deleting the
       // shared name, which would cost the user the Allow rule.
       Seed(f, "fs9.exe", kFs9, kActionAllow);
       Seed(f, "fs9.exe", kFs9, kActionBlock);
     },
     true, true, false, "fs9.exe/Allow | fs9.exe/Block", kFirewallFailed, 0},
    {"renamed_and_not_deleted_gets_its_name_back",
     [](FakeFirewall* f) {
       // The rename succeeds and the delete does not. The user must find the rule under its old
       // name and not under a passing one.
       Seed(f, "fs9.exe", kFs9, kActionAllow);
       Seed(f, "fs9.exe", kFs9, kActionBlock);
     },
     false, false, true, "fs9.exe/Allow | fs9.exe/Block", kFirewallFailed, 0},
    {"not_deleted_by_its_own_name", [](FakeFirewall* f) { Seed(f, "fs9", kFs9, kActionBlock); },
     false, false, true, "fs9/Block", kFirewallFailed, 0},
};

class Unblock : public ::testing::TestWithParam<UnblockCase> {};

TEST_P(Unblock, DeletesBlockRulesOfTheProgramOnly) {
  // Every case runs against both ways of taking a name and must end the same, because the tool
  // cannot rely on either.
  for (bool takesAll : {false, true}) {
    SCOPED_TRACE(takesAll ? "the firewall takes every rule of a name" : "it takes the first");
    Trial& run = StartTrial(GetParam().seed, takesAll);
    // A status other than zero makes the fake refuse that call. This one is printed as "access
    // denied", which the failed cases look for below.
    if (GetParam().refuseRename) run.fake.failRename = 0x80070005;
    if (GetParam().refuseDisable) run.fake.failDisable = 0x80070005;
    if (GetParam().refuseRemove) run.fake.failRemove = 0x80070005;
    EXPECT_EQ(GetParam().outcome, Command(&run, kFirewallRulesForm, {"unblock", kFs9}));
    EXPECT_EQ(GetParam().left, Rules(run.fake));
    size_t deleted = 0;
    // A position of 0 means the line begins with these words, so a line that mentions a deletion
    // further on is not counted.
    for (const std::string& line : run.lines)
      if (line.find("Firewall: deleted the Block rule \"") == 0) deleted++;
    EXPECT_EQ(GetParam().deletedLines, deleted) << run.Text();
    if (GetParam().outcome == kFirewallNothingToDo) {
      EXPECT_TRUE(Printed(run, "no inbound Block rule for"));
    }
    if (GetParam().outcome == kFirewallFailed) {
      EXPECT_TRUE(Printed(run, "access denied"));
    }
    // The case where disabling stands in for deleting; the user must be told that the rule is
    // still in the list.
    if (GetParam().refuseRename && !GetParam().refuseDisable) {
      EXPECT_TRUE(Printed(run, "disabled the Block rule"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, Unblock, ::testing::ValuesIn(kUnblockCases), NameOf<UnblockCase>);

// ---- allow and remove ------------------------------------------------------------------------

TEST(Allow, AddsOneInboundUdpRuleForEveryProfileFromTheSubnet) {
  Trial& run = StartTrial();
  EXPECT_EQ(kFirewallDone,
            Command(&run, kFirewallRulesForm, {"allow", kOurName, kMonitor, "16415,16416"}));
  // An assertion that stops the test, since rules[0] is read next.
  ASSERT_EQ(1u, run.fake.ruleCount);
  const FirewallRule& rule = run.fake.rules[0];
  EXPECT_STREQ(kOurName, rule.name);
  EXPECT_STREQ(kMonitor, rule.program);
  EXPECT_STREQ("16415,16416", rule.localPorts);
  EXPECT_STREQ("LocalSubnet", rule.remoteAddresses);
  EXPECT_EQ(kDirectionIn, rule.direction);
  EXPECT_EQ(kActionAllow, rule.action);
  EXPECT_EQ(kProtocolUdpNumber, rule.protocol);
  // Each profile bit is tested by itself, so a rule missing just one fails with that profile
  // named, and a value with further bits set passes too.
  for (int32_t profile : {kProfileDomain, kProfilePrivate, kProfilePublic})
    EXPECT_EQ(profile, rule.profiles & profile) << "profile " << profile;
  EXPECT_TRUE(rule.enabled);
  ASSERT_EQ(1u, run.lines.size());
  EXPECT_NE(std::string::npos, run.lines[0].find("may receive UDP 16415,16416")) << run.Text();
}

struct RuleCase {
  const char* name;
  void (*seed)(FakeFirewall*);
  // The arguments without the program name, which Command puts in front.
  std::vector<const char*> args;
  const char* left;
  FirewallOutcome outcome;
  const char* line; // a line that must be printed
};

const RuleCase kRuleCases[] = {
    {"allow_replaces_our_earlier_rule",
     [](FakeFirewall* f) {
       // The earlier rule lacks the domain profile. It must be replaced, not joined by a second
       // rule, so one rule of the name is left.
       FirewallRule* old = AddFakeRule(f, kOurName, kFs9, kActionAllow);
       old->profiles = kProfilePrivate | kProfilePublic;
     },
     {"allow", kOurName, kFs9, "16415"},
     "Tandemix 2004 (simulator)/Allow",
     kFirewallDone,
     "replaced the earlier rule"},
    {"allow_keeps_a_stranger_of_the_name",
     [](FakeFirewall* f) { Seed(f, kOurName, "C:\\Games\\other.exe", kActionBlock); },
     {"allow", kOurName, kFs9, "16415"},
     "Tandemix 2004 (simulator)/Block | Tandemix 2004 (simulator)/Allow",
     kFirewallDone,
     "is not one the setup added: left as it is"},
    {"allow_refuses_a_bad_port_list",
     SeedNothing,
     {"allow", kOurName, kFs9, "16415,,16416"},
     "",
     kFirewallWrongArguments,
     "usage:"},
    {"remove_takes_ours_keeps_a_block_and_others",
     [](FakeFirewall* f) {
       // Only this rule is ours. Each of the next four differs in one respect: action, program,
       // protocol or name. The command gives the path in quotes and other letter case, so the
       // match must also see through the spelling.
       Seed(f, kOurName, kFs9, kActionAllow);
       Seed(f, kOurName, kFs9, kActionBlock);
       Seed(f, kOurName, "C:\\Games\\other.exe", kActionAllow);
       Seed(f, kOurName, kFs9, kActionAllow, kDirectionIn, 6); // the user's own, for TCP
       Seed(f, "fs9.exe", kFs9, kActionAllow);
     },
     {"remove", kOurName, "\"c:\\program files\\microsoft games\\flight simulator 9\\FS9.exe\""},
     "Tandemix 2004 (simulator)/Block | Tandemix 2004 (simulator)/Allow | Tandemix 2004 "
     "(simulator)/Allow | fs9.exe/Allow",
     kFirewallDone,
     "deleted the rule \"Tandemix 2004 (simulator)\""},
    {"remove_with_nothing_of_ours",
     [](FakeFirewall* f) { Seed(f, "fs9.exe", kFs9, kActionAllow); },
     {"remove", kOurName, kFs9},
     "fs9.exe/Allow",
     kFirewallNothingToDo,
     "nothing to delete"},
};

class RuleCommands : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleCommands, KeepEveryRuleNotOurs) {
  for (bool takesAll : {false, true}) {
    SCOPED_TRACE(takesAll ? "the firewall takes every rule of a name" : "it takes the first");
    Trial& run = StartTrial(GetParam().seed, takesAll);
    EXPECT_EQ(GetParam().outcome, Command(&run, kFirewallRulesForm, GetParam().args));
    EXPECT_EQ(GetParam().left, Rules(run.fake));
    EXPECT_TRUE(Printed(run, GetParam().line));
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleCommands, ::testing::ValuesIn(kRuleCases), NameOf<RuleCase>);

// ---- the firewall's failures -----------------------------------------------------------------

struct FailureCase {
  const char* name;
  // Points at the field of the fake that holds one call's failure, so a single test body can make
  // listing, adding or deleting fail.
  FirewallStatus FakeFirewall::*call;
  FirewallStatus status;
  std::vector<const char*> args;
  const char* words;
};

// Known codes are printed with a reason. An unknown one must appear bare, with the bracket closing
// right after the number. The last row shows that "allow" lists the rules too, and fails when it
// cannot.
const FailureCase kFailureCases[] = {
    {"service_stopped_on_listing",
     &FakeFirewall::failVisit,
     0x800706D9,
     {"unblock", kFs9},
     "error 0x800706D9: the Windows Firewall service is not running"},
    {"not_an_administrator_on_adding",
     &FakeFirewall::failAdd,
     0x80070005,
     {"allow", kOurName, kFs9, "16415"},
     "could not be added (error 0x80070005: access denied"},
    {"unknown_error_on_removing",
     &FakeFirewall::failRemove,
     0x80071234,
     {"remove", kOurName, kFs9},
     "could not be deleted (error 0x80071234)"},
    {"listing_not_implemented",
     &FakeFirewall::failVisit,
     0x80004001,
     {"allow", kOurName, kFs9, "16415"},
     "does not implement the call"},
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, SayWhyAndExitFailed) {
  // Our rule is seeded so that the "remove" case has something to delete and gets as far as the
  // failing call.
  Trial& run = StartTrial(SeedOurs);
  // Set after StartTrial, whose reset would wipe it. The member access to call binds first, so
  // this writes the field that the case points at.
  run.fake.*GetParam().call = GetParam().status;
  EXPECT_EQ(kFirewallFailed, Command(&run, kFirewallRulesForm, GetParam().args));
  EXPECT_TRUE(Printed(run, GetParam().words));
}

INSTANTIATE_TEST_SUITE_P(Rules, Failures, ::testing::ValuesIn(kFailureCases), NameOf<FailureCase>);

TEST(Failures, AFirewallThatKeepsWhatItSaidItRemovedIsAFailure) {
  Trial& run = StartTrial([](FakeFirewall* f) { Seed(f, "blocked", kFs9, kActionBlock); });
  run.fake.failRemove = 0; // says yes...
  // The seam is built here and not by Command because one of its functions is replaced before the
  // run.
  FirewallSeam seam = MakeFakeSeam(&run.fake, kFirewallRulesForm);
  // The status says the deletion worked, so only another look at the rules can show that the Block
  // rule is still there.
  seam.removeRuleNamed = [](void*, const char*) { return kFirewallOk; }; // ...and keeps it
  const char* args[] = {"tandemix-firewall", "unblock", kFs9};
  EXPECT_EQ(kFirewallFailed, RunFirewallCommand(&seam, 3, args, Collect, &run.lines));
  EXPECT_EQ("blocked/Block", Rules(run.fake));
  EXPECT_TRUE(Printed(run, "could not be deleted"));
}

// ---- the ports form (XP SP2, Server 2003 SP1, XP x64) ----------------------------------------

std::string Ports(const FakeFirewall& fake, PortsProfile profile) {
  // A disabled entry reads "16415 game server/off". Entries are listed in the order the firewall
  // holds them.
  std::string all;
  for (size_t i = 0; i < fake.portCount[profile]; i++)
    all += std::string(all.empty() ? "" : " | ") + std::to_string(fake.ports[profile][i].port) +
           " " + fake.ports[profile][i].name + (fake.ports[profile][i].enabled ? "" : "/off");
  return all;
}

struct PortsCase {
  const char* name;
  void (*seed)(FakeFirewall*);
  std::vector<const char*> args;
  // The entries expected in the domain profile, then in the standard one. They are kept apart
  // because a command may end differently in each.
  const char* domain;
  const char* standard;
  FirewallOutcome outcome;
  const char* line;
};

// A port already open under another name counts as success and gets no second entry. A disabled
// entry of another name keeps the port closed and makes the command fail, yet the other profile is
// still opened.
const PortsCase kPortsCases[] = {
    {"allow_opens_each_port_in_both_profiles",
     SeedNothing,
     {"allow", kOurName, kMonitor, "16415,16416"},
     "16415 Tandemix 2004 (simulator) | 16416 Tandemix 2004 (simulator)",
     "16415 Tandemix 2004 (simulator) | 16416 Tandemix 2004 (simulator)",
     kFirewallDone,
     "opened UDP 16416 to the local subnet as \"Tandemix 2004 (simulator)\" (domain profile)"},
    {"allow_leaves_a_port_open_under_another_name",
     [](FakeFirewall* f) { AddFakePort(f, kPortsStandard, "Tandemix monitor", 16415, true); },
     {"allow", kOurName, kFs9, "16415"},
     "16415 Tandemix 2004 (simulator)",
     "16415 Tandemix monitor",
     kFirewallDone,
     "already open as \"Tandemix monitor\""},
    {"allow_fails_on_a_disabled_entry_not_ours",
     [](FakeFirewall* f) { AddFakePort(f, kPortsDomain, "game server", 16415, false); },
     {"allow", kOurName, kFs9, "16415"},
     "16415 game server/off",
     "16415 Tandemix 2004 (simulator)",
     kFirewallFailed,
     "stays closed by the disabled entry"},
    {"remove_closes_ours_only",
     [](FakeFirewall* f) {
       // Entries carry no program, so the name alone tells ours from the rest. Ours is closed in
       // both profiles, and 2300 stays.
       AddFakePort(f, kPortsDomain, kOurName, 16415, true);
       AddFakePort(f, kPortsDomain, "game server", 2300, true);
       AddFakePort(f, kPortsStandard, kOurName, 16415, true);
     },
     {"remove", kOurName, kFs9},
     "2300 game server",
     "",
     kFirewallDone,
     "closed UDP 16415, opened as \"Tandemix 2004 (simulator)\" (standard profile)"},
    {"remove_with_nothing_of_ours",
     [](FakeFirewall* f) { AddFakePort(f, kPortsDomain, "game server", 2300, true); },
     {"remove", kOurName, kFs9},
     "2300 game server",
     "",
     kFirewallNothingToDo,
     "nothing to close"},
    {"unblock_has_nothing_to_do",
     SeedNothing,
     {"unblock", kFs9},
     "",
     "",
     kFirewallNothingToDo,
     "has no Block rules"},
};

class PortsCommands : public ::testing::TestWithParam<PortsCase> {};

TEST_P(PortsCommands, OpenAndCloseOursInBothProfiles) {
  Trial& run = StartTrial(GetParam().seed);
  EXPECT_EQ(GetParam().outcome, Command(&run, kFirewallPortsForm, GetParam().args));
  EXPECT_EQ(GetParam().domain, Ports(run.fake, kPortsDomain));
  EXPECT_EQ(GetParam().standard, Ports(run.fake, kPortsStandard));
  EXPECT_TRUE(Printed(run, GetParam().line));
  // The ports form must not touch the rules, which belong to the newer firewall.
  EXPECT_EQ(0u, run.fake.ruleCount);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortsCommands, ::testing::ValuesIn(kPortsCases), NameOf<PortsCase>);

// ---- which Windows has which form ------------------------------------------------------------

TEST(Form, EachWindowsVersionGetsItsFirewallsForm) {
  struct Case {
    const char* windows;
    // Platform 1 is the Windows 9x line and 2 is NT. The minor number matters at 5, where 5.0 has
    // no form while 5.1 and 5.2 have the ports form; from 6 up it is the rules form.
    uint32_t platform, major, minor;
    FirewallForm form;
  } cases[] = {
      {"98 SE", 1, 4, 10, kFirewallNoForm},
      {"NT 4", 2, 4, 0, kFirewallNoForm},
      {"2000", 2, 5, 0, kFirewallNoForm},
      {"XP", 2, 5, 1, kFirewallPortsForm},
      {"Server 2003, XP x64", 2, 5, 2, kFirewallPortsForm},
      {"Vista", 2, 6, 0, kFirewallRulesForm},
      {"8 (as seen by an old program)", 2, 6, 2, kFirewallRulesForm},
      {"10", 2, 10, 0, kFirewallRulesForm},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.form, ChooseFirewallForm(c.platform, c.major, c.minor)) << c.windows;
}

TEST(Form, OpeningOutcomes) {
  struct Case {
    FirewallForm form;
    // The status from creating the firewall object. 0x80040154, class not registered, means
    // different things: with the ports form it is an XP without this firewall, so unavailable, but
    // with the rules form it is a failure.
    FirewallStatus created;
    FirewallOutcome outcome;
    const char* words;
  } cases[] = {
      {kFirewallNoForm, kFirewallOk, kFirewallUnavailable, "has no firewall that the tool can set"},
      {kFirewallPortsForm, 0x80040154, kFirewallUnavailable, "XP before Service Pack 2"},
      {kFirewallRulesForm, 0x80040154, kFirewallFailed, "could not open"},
      {kFirewallPortsForm, 0x800706D9, kFirewallFailed, "service is not running"},
      {kFirewallRulesForm, kFirewallOk, kFirewallDone, ""},
  };
  for (const Case& c : cases) {
    // Starts empty so that the search below has a terminated string even if nothing is written.
    // The successful row has empty words, which are always found, so it checks the outcome alone.
    char line[512] = "";
    EXPECT_EQ(c.outcome, JudgeFirewallOpening(c.form, c.created, line, sizeof line)) << c.words;
    EXPECT_NE(nullptr, strstr(line, c.words)) << line;
  }
}

// ---- the command line ------------------------------------------------------------------------

TEST(CommandLine, WrongShapesExitTwoWithTheUsage) {
  // Must live as long as the table, which keeps a pointer into it. At 600 characters it stands for
  // a name too long to accept.
  std::string longName(600, 'n');
  // Covers too few and too many arguments, the ports just outside 1 to 65535, a port given twice,
  // a wrong separator, an empty name and a command in the wrong letter case.
  std::vector<std::vector<const char*>> wrong = {
      {},
      {"open"},
      {"allow", kOurName, kFs9},
      {"allow", kOurName, kFs9, "16415", "extra"},
      {"allow", kOurName, kFs9, "0"},
      {"allow", kOurName, kFs9, "65536"},
      {"allow", kOurName, kFs9, "16415,16415"},
      {"allow", kOurName, kFs9, "16415 16416"},
      {"allow", "", kFs9, "16415"},
      {"allow", longName.c_str(), kFs9, "16415"},
      {"unblock"},
      {"unblock", kFs9, kFs9},
      {"remove", kOurName},
      {"Remove", kOurName, kFs9},
  };
  for (const std::vector<const char*>& args : wrong) {
    Trial& run = StartTrial(SeedOurs);
    EXPECT_EQ(kFirewallWrongArguments, Command(&run, kFirewallRulesForm, args))
        << (args.empty() ? "no arguments" : args[0]);
    EXPECT_TRUE(Printed(run, "usage: tandemix-firewall"));
    EXPECT_EQ(1u, run.fake.ruleCount);
    // The count alone would miss a rule deleted and then added again by "allow". No delete call at
    // all shows that the arguments are judged before anything is changed.
    EXPECT_EQ(0, run.fake.removeCalls);
  }
}

TEST(Text, ProgramsAndNamesCompareAsTheFirewallDoes) {
  // Letter case is ignored beyond ASCII too, but an accented letter is not its plain one. Paths
  // must match to the end, so "fs9.exe.bak" and "Games2" differ, and two empty programs are not
  // the same program.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {kFs9, kFs9, true},
      {"C:\\SPIELE\\FLUGSIMULATOR\\FS9.EXE", "c:\\spiele\\flugsimulator\\fs9.exe", true},
      {"\"C:\\Games\\fs9.exe\"", " C:\\Games\\fs9.exe ", true},
      {"C:/Games/fs9.exe", "C:\\Games\\fs9.exe", true},
      {"%SystemDrive%\\Games\\fs9.exe", "C:\\Games\\fs9.exe", true},
      {"%systemdrive%\\Games\\fs9.exe", "C:\\Games\\fs9.exe", true},
      {"D:\\\xC3\x84RO\\fs9.exe", "d:\\\xC3\xA4ro\\FS9.exe", true}, // Ä, ä
      {"D:\\\xD0\x98\xD0\x93\xD0\xA0\xD0\xAB\\fs9.exe",             // ИГРЫ
       "d:\\\xD0\xB8\xD0\xB3\xD1\x80\xD1\x8B\\fs9.exe", true},      // игры
      {"D:\\\xC5\x81OT\\fs9.exe", "D:\\\xC5\x82ot\\fs9.exe", true}, // Ł, ł
      {"C:\\Games\\fs9.exe", "C:\\Games\\fs9.exe.bak", false},
      {"C:\\Games\\fs9.exe", "C:\\Games2\\fs9.exe", false},
      {"%Unknown%\\fs9.exe", "C:\\fs9.exe", false},
      {"", "", false}, // a rule for every program is no rule of fs9.exe
      {"D:\\\xC3\x84RO\\fs9.exe", "D:\\AERO\\fs9.exe", false},
  };
  // Static for its size. It is needed just for the variables and the seam's expand function; no
  // rules are involved.
  static FakeFirewall fake;
  fake.variables = kVariables;
  FirewallSeam seam = MakeFakeSeam(&fake, kFirewallRulesForm);
  for (const Case& c : cases)
    EXPECT_EQ(c.same, IsSameProgram(c.a, c.b, seam.expand)) << c.a << " / " << c.b;
}

TEST(Text, UdpPortLists) {
  struct Case {
    const char* text;
    bool good;
    // The list as it is written into the rule: "016415" loses its leading zero.
    const char* normal;
    size_t count;
  } cases[] = {
      {"16415", true, "16415", 1},
      {"16415,16416", true, "16415,16416", 2},
      {"1,65535", true, "1,65535", 2},
      {"016415", true, "16415", 1},
      {"", false, "", 0},
      {",16415", false, "", 0},
      {"16415,", false, "", 0},
      {"16415;16416", false, "", 0},
      {"99999999999", false, "", 0},
      {"-1", false, "", 0},
      {"16415,16416,16415", false, "", 0},
  };
  for (const Case& c : cases) {
    char ports[kRulePortsRoom];
    // Room for eight ports, more than any list here holds.
    int32_t numbers[8];
    size_t count = 0;
    EXPECT_EQ(c.good, ReadUdpPorts(c.text, ports, sizeof ports, numbers, 8, &count)) << c.text;
    // After a refusal the outputs are not looked at, so the empty text and zero count in the bad
    // rows are mere fillers.
    if (c.good) {
      EXPECT_STREQ(c.normal, ports);
      EXPECT_EQ(c.count, count);
    }
  }
}

} // namespace
