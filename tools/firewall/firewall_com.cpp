// The firewall seam over the Windows Firewall's COM interfaces, as mingw-w64's netfw.h declares
// them. Rules are read through the rules collection's enumerator, never found by name, so a
// rule's localised name or a name shared by several rules is only ever data. A rule object the
// enumerator gives is the firewall's rule itself: renaming or disabling it changes that rule.
#include <initguid.h>
#include <windows.h>
#include <netfw.h>
#include <stdio.h>
#include <string.h>

#include "tools/firewall/firewall_com.h"

// Connects the firewall commands to Windows. OpenWindowsFirewall picks one of two COM interfaces
// by Windows version, keeps the pointers in gWindows and fills a FirewallSeam with functions that
// use them. A visit runs through VisitCollection and VisitElements to a per-element callback,
// which copies the COM object into a plain struct for the caller's visitor. Adding goes the other
// way: a new COM object is filled from the struct, then put into the collection. The seam's rule
// and port functions need a successful opening first and must not be called after
// CloseWindowsFirewall.
struct FirewallRuleRef {
  INetFwRule* rule;
};

// The opened interfaces, one reference held on each. The rules form sets policy and rules, the
// ports form the other pointers; unused ones stay null, which is how CloseWindowsFirewall knows
// what to release.
static struct {
  INetFwPolicy2* policy;
  INetFwRules* rules;
  INetFwMgr* manager;
  INetFwPolicy* localPolicy;
  INetFwProfile* profiles[2]; // domain, standard
  bool oleStarted;
} gWindows;

// Counted in UTF-16 units with the terminator, so 2047 units of text is the longest that converts;
// a longer one fails instead of being cut.
static const size_t kWideRoom = 2048;

// Goes by way of UTF-16, as Windows has no direct conversion between two code pages. The length of
// -1 makes both calls include the terminator, so out ends in a null when the text fits. The static
// buffer is shared between calls, so they must not overlap on two threads.
bool ConvertCodePage(const char* text, unsigned from, unsigned to, char* out, size_t room) {
  static WCHAR wide[kWideRoom];
  if (room == 0) return false;
  out[0] = 0;
  // Empty text is a success with empty output, unlike a conversion that fails.
  if (!*text) return true;
  int length = MultiByteToWideChar(from, 0, text, -1, wide, (int)kWideRoom);
  if (length <= 0) return false;
  return WideCharToMultiByte(to, 0, wide, -1, out, (int)room, NULL, NULL) > 0;
}

// The caller frees the result with SysFreeString. Null means that the text was too long, could not
// be converted, or found no memory; the callers report all three as E_OUTOFMEMORY.
static BSTR MakeBstr(const char* utf8) {
  static WCHAR wide[kWideRoom];
  if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, (int)kWideRoom) <= 0) return NULL;
  return SysAllocString(wide);
}

// The BSTR as UTF-8 into out, and frees it; a null BSTR (a field not set) is empty.
static void TakeBstr(BSTR text, char* out, size_t room) {
  // A text too long for out comes back empty, not cut short, so a partial path or name is not
  // compared as if it were whole.
  out[0] = 0;
  if (!text) return;
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, (int)room, NULL, NULL) <= 0) out[0] = 0;
  SysFreeString(text);
}

// Sets a text property through its put_ call; a text that cannot be made is out of memory.
#define PUT_TEXT(object, property, utf8)                                                           \
  do {                                                                                             \
    BSTR value = MakeBstr(utf8);                                                                   \
    HRESULT put = value ? object->put_##property(value) : E_OUTOFMEMORY;                           \
    SysFreeString(value);                                                                          \
    if (FAILED(put)) return put;                                                                   \
  } while (0)

// ---- the rules form --------------------------------------------------------------------------

// Reads what the logic compares; a rule whose name, direction or action cannot be read cannot
// be judged, and the visit stops with that error.
static HRESULT ReadRule(INetFwRule* source, FirewallRule* rule) {
  // The caller reuses one struct for every rule, so clearing it keeps a field that cannot be read
  // here from showing the previous rule's value. The description is not read and stays empty.
  memset(rule, 0, sizeof *rule);
  BSTR text = NULL;
  HRESULT hr = source->get_Name(&text);
  if (FAILED(hr)) return hr;
  TakeBstr(text, rule->name, sizeof rule->name);
  // Starting from the MAX value, which is neither in nor out, means a direction the call leaves
  // unset maps to 0 below; the action is handled the same way and maps to -1.
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_MAX;
  hr = source->get_Direction(&direction);
  if (FAILED(hr)) return hr;
  NET_FW_ACTION action = NET_FW_ACTION_MAX;
  hr = source->get_Action(&action);
  if (FAILED(hr)) return hr;
  rule->direction = direction == NET_FW_RULE_DIR_IN    ? kDirectionIn
                    : direction == NET_FW_RULE_DIR_OUT ? kDirectionOut
                                                       : 0;
  rule->action = action == NET_FW_ACTION_BLOCK   ? kActionBlock
                 : action == NET_FW_ACTION_ALLOW ? kActionAllow
                                                 : -1;
  // From here on a failed read is tolerated and leaves the field empty or zero. The pointer is
  // reset before each call because TakeBstr has already freed the BSTR it held.
  text = NULL;
  if (SUCCEEDED(source->get_ApplicationName(&text)))
    TakeBstr(text, rule->program, sizeof rule->program);
  text = NULL;
  if (SUCCEEDED(source->get_LocalPorts(&text)))
    TakeBstr(text, rule->localPorts, sizeof rule->localPorts);
  text = NULL;
  if (SUCCEEDED(source->get_RemoteAddresses(&text)))
    TakeBstr(text, rule->remoteAddresses, sizeof rule->remoteAddresses);
  LONG number = 0;
  if (SUCCEEDED(source->get_Protocol(&number))) rule->protocol = number;
  number = 0;
  if (SUCCEEDED(source->get_Profiles(&number))) rule->profiles = number;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (SUCCEEDED(source->get_Enabled(&enabled))) rule->enabled = enabled != VARIANT_FALSE;
  return S_OK;
}

// Every element of a COM collection's enumerator, as the interface iid; visit returns S_FALSE
// to stop.
typedef HRESULT (*ElementVisit)(void* context, IUnknown* element);

// Takes over the caller's reference to enumerable and releases it on every path, so the caller
// must not touch it afterwards. A visit that was stopped and one that reached the end both return
// S_OK; a visitor that needs to tell them apart records it in its context.
static HRESULT VisitElements(IUnknown* enumerable, REFIID iid, ElementVisit visit, void* context) {
  IEnumVARIANT* elements = NULL;
  HRESULT hr = enumerable->QueryInterface(IID_IEnumVARIANT, (void**)&elements);
  // Safe to release before looking at hr: a successful QueryInterface has given elements a
  // reference of its own.
  enumerable->Release();
  if (FAILED(hr)) return hr;
  for (;;) {
    VARIANT element;
    VariantInit(&element);
    ULONG fetched = 0;
    hr = elements->Next(1, &element, &fetched);
    // Next answers S_FALSE once no element is left, which is the normal end and becomes S_OK; a
    // real error is passed on.
    if (hr != S_OK || fetched != 1) {
      VariantClear(&element);
      hr = SUCCEEDED(hr) ? S_OK : hr;
      break;
    }
    IUnknown* object = NULL;
    // VT_DISPATCH and VT_UNKNOWN share the same pointer slot in the VARIANT, and IDispatch derives
    // from IUnknown, so punkVal serves for both.
    if ((element.vt == VT_DISPATCH || element.vt == VT_UNKNOWN) && element.punkVal)
      hr = element.punkVal->QueryInterface(iid, (void**)&object);
    else
      hr = E_UNEXPECTED;
    // Drops the VARIANT's own reference; object keeps the element alive through the visit.
    VariantClear(&element);
    if (SUCCEEDED(hr)) {
      hr = visit(context, object);
      object->Release();
    }
    // S_OK goes on to the next element. S_FALSE is the visitor's request to stop and is turned
    // into success; any other result ends the loop as an error.
    if (hr != S_OK) {
      hr = hr == S_FALSE ? S_OK : hr;
      break;
    }
  }
  elements->Release();
  return hr;
}

// Every element of a rules or ports collection; the collection stays the caller's.
template <class Collection>
static HRESULT VisitCollection(Collection* collection, REFIID iid, ElementVisit visit,
                               void* context) {
  IUnknown* enumerable = NULL;
  HRESULT hr = collection->get__NewEnum(&enumerable);
  if (FAILED(hr)) return hr;
  // A success without an enumerator is made an error here, since VisitElements calls through the
  // pointer at once.
  if (!enumerable) return E_POINTER;
  return VisitElements(enumerable, iid, visit, context);
}

// Carries the seam caller's visitor and context through the single context pointer that
// VisitElements passes on.
struct RuleVisit {
  FirewallRuleVisit visit;
  void* context;
};

// The cast holds because VisitElements has already asked the element for IID_INetFwRule. Both rule
// and ref are lent for the duration of the call: the static struct is overwritten by the next
// rule, and ref holds no reference of its own, so a visitor must copy what it wants to keep.
static HRESULT VisitOneRule(void* context, IUnknown* element) {
  RuleVisit* visiting = (RuleVisit*)context;
  static FirewallRule rule;
  FirewallRuleRef ref = {(INetFwRule*)element};
  HRESULT hr = ReadRule(ref.rule, &rule);
  if (FAILED(hr)) return hr;
  return visiting->visit(visiting->context, &rule, &ref) ? S_OK : S_FALSE;
}

static FirewallStatus VisitWindowsRules(void*, FirewallRuleVisit visit, void* visitContext) {
  RuleVisit visiting = {visit, visitContext};
  return (FirewallStatus)VisitCollection(gWindows.rules, IID_INetFwRule, VisitOneRule, &visiting);
}

// Returns at the first property that fails, partly through the return hidden in PUT_TEXT. It
// therefore owns nothing that needs cleaning up; the caller releases target.
static HRESULT FillRule(INetFwRule* target, const FirewallRule* rule) {
  PUT_TEXT(target, Name, rule->name);
  PUT_TEXT(target, Description, rule->description);
  PUT_TEXT(target, ApplicationName, rule->program);
  // The ports need the protocol first: a rule for every protocol has no ports.
  HRESULT hr = target->put_Protocol(rule->protocol);
  if (FAILED(hr)) return hr;
  PUT_TEXT(target, LocalPorts, rule->localPorts);
  PUT_TEXT(target, RemoteAddresses, rule->remoteAddresses);
  // Anything but kDirectionIn becomes outbound, and below anything but kActionAllow becomes Block,
  // so the unknown values that ReadRule can produce do not survive a copy.
  hr = target->put_Direction(rule->direction == kDirectionIn ? NET_FW_RULE_DIR_IN
                                                             : NET_FW_RULE_DIR_OUT);
  if (FAILED(hr)) return hr;
  hr = target->put_Action(rule->action == kActionAllow ? NET_FW_ACTION_ALLOW : NET_FW_ACTION_BLOCK);
  if (FAILED(hr)) return hr;
  hr = target->put_Profiles(rule->profiles);
  if (FAILED(hr)) return hr;
  return target->put_Enabled(rule->enabled ? VARIANT_TRUE : VARIANT_FALSE);
}

// The rule is built completely before it is added, so a property that fails leaves the firewall's
// rules as they were. Our reference is released whether or not Add succeeded.
static FirewallStatus AddWindowsRule(void*, const FirewallRule* rule) {
  INetFwRule* target = NULL;
  HRESULT hr = CoCreateInstance(CLSID_NetFwRule, NULL, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                                (void**)&target);
  if (FAILED(hr)) return (FirewallStatus)hr;
  hr = FillRule(target, rule);
  if (SUCCEEDED(hr)) hr = gWindows.rules->Add(target);
  target->Release();
  // Other success codes such as S_FALSE are folded to S_OK, because the commands compare the
  // status with kFirewallOk exactly.
  return (FirewallStatus)(SUCCEEDED(hr) ? S_OK : hr);
}

static FirewallStatus RemoveWindowsRuleNamed(void*, const char* name) {
  BSTR value = MakeBstr(name);
  if (!value) return (FirewallStatus)E_OUTOFMEMORY;
  HRESULT hr = gWindows.rules->Remove(value);
  SysFreeString(value);
  return (FirewallStatus)(SUCCEEDED(hr) ? S_OK : hr);
}

// A separate function because PUT_TEXT returns an HRESULT from whatever function it stands in,
// while the seam's function returns a FirewallStatus.
static HRESULT RenameRule(INetFwRule* rule, const char* name) {
  PUT_TEXT(rule, Name, name);
  return S_OK;
}

static FirewallStatus RenameWindowsRule(void*, FirewallRuleRef* ref, const char* name) {
  return (FirewallStatus)RenameRule(ref->rule, name);
}

static FirewallStatus DisableWindowsRule(void*, FirewallRuleRef* ref) {
  HRESULT hr = ref->rule->put_Enabled(VARIANT_FALSE);
  return (FirewallStatus)(SUCCEEDED(hr) ? S_OK : hr);
}

// ---- the ports form --------------------------------------------------------------------------

static HRESULT OpenPorts(PortsProfile profile, INetFwOpenPorts** ports) {
  *ports = NULL;
  // The enum value is the index, so PortsProfile has to number the profiles in the order in which
  // OpenPortsForm fills them: domain, then standard. On success the caller owns the reference in
  // *ports.
  HRESULT hr = gWindows.profiles[profile]->get_GloballyOpenPorts(ports);
  if (SUCCEEDED(hr) && !*ports) hr = E_POINTER;
  return hr;
}

struct PortVisit {
  FirewallPortVisit visit;
  void* context;
};

// Name, port, protocol and enabled state must all be readable or the visit stops with the error.
// The scope may fail, which leaves localSubnet false. The struct lives on the stack, so the
// visitor has to copy it to keep it.
static HRESULT VisitOnePort(void* context, IUnknown* element) {
  PortVisit* visiting = (PortVisit*)context;
  INetFwOpenPort* source = (INetFwOpenPort*)element;
  FirewallPort port;
  memset(&port, 0, sizeof port);
  BSTR text = NULL;
  HRESULT hr = source->get_Name(&text);
  if (FAILED(hr)) return hr;
  TakeBstr(text, port.name, sizeof port.name);
  LONG number = 0;
  hr = source->get_Port(&number);
  if (FAILED(hr)) return hr;
  port.port = number;
  NET_FW_IP_PROTOCOL protocol = NET_FW_IP_PROTOCOL_TCP;
  hr = source->get_Protocol(&protocol);
  if (FAILED(hr)) return hr;
  port.protocol = protocol;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  hr = source->get_Enabled(&enabled);
  if (FAILED(hr)) return hr;
  port.enabled = enabled != VARIANT_FALSE;
  NET_FW_SCOPE scope = NET_FW_SCOPE_ALL;
  if (SUCCEEDED(source->get_Scope(&scope))) port.localSubnet = scope == NET_FW_SCOPE_LOCAL_SUBNET;
  return visiting->visit(visiting->context, &port) ? S_OK : S_FALSE;
}

static FirewallStatus VisitWindowsPorts(void*, PortsProfile profile, FirewallPortVisit visit,
                                        void* visitContext) {
  INetFwOpenPorts* ports = NULL;
  HRESULT hr = OpenPorts(profile, &ports);
  if (FAILED(hr)) return (FirewallStatus)hr;
  PortVisit visiting = {visit, visitContext};
  hr = VisitCollection(ports, IID_INetFwOpenPort, VisitOnePort, &visiting);
  ports->Release();
  return (FirewallStatus)hr;
}

// The first failing call leaves its error in hr and the later ones are skipped.
static HRESULT FillPort(INetFwOpenPort* target, const FirewallPort* port) {
  PUT_TEXT(target, Name, port->name);
  HRESULT hr = target->put_Port(port->port);
  if (SUCCEEDED(hr)) hr = target->put_Protocol((NET_FW_IP_PROTOCOL)port->protocol);
  if (SUCCEEDED(hr))
    hr = target->put_Scope(port->localSubnet ? NET_FW_SCOPE_LOCAL_SUBNET : NET_FW_SCOPE_ALL);
  if (SUCCEEDED(hr)) hr = target->put_Enabled(port->enabled ? VARIANT_TRUE : VARIANT_FALSE);
  return hr;
}

static FirewallStatus AddWindowsPort(void*, PortsProfile profile, const FirewallPort* port) {
  INetFwOpenPort* target = NULL;
  HRESULT hr = CoCreateInstance(CLSID_NetFwOpenPort, NULL, CLSCTX_INPROC_SERVER, IID_INetFwOpenPort,
                                (void**)&target);
  if (FAILED(hr)) return (FirewallStatus)hr;
  INetFwOpenPorts* ports = NULL;
  hr = FillPort(target, port);
  // The collection is opened after the entry has been filled, so on any failure up to here ports
  // holds no reference to release.
  if (SUCCEEDED(hr)) hr = OpenPorts(profile, &ports);
  if (SUCCEEDED(hr)) {
    hr = ports->Add(target);
    ports->Release();
  }
  target->Release();
  return (FirewallStatus)(SUCCEEDED(hr) ? S_OK : hr);
}

static FirewallStatus RemoveWindowsPort(void*, PortsProfile profile, int32_t port,
                                        int32_t protocol) {
  INetFwOpenPorts* ports = NULL;
  HRESULT hr = OpenPorts(profile, &ports);
  if (SUCCEEDED(hr)) {
    // The firewall identifies an opened port by number and protocol; the entry's name plays no
    // part.
    hr = ports->Remove(port, (NET_FW_IP_PROTOCOL)protocol);
    ports->Release();
  }
  return (FirewallStatus)(SUCCEEDED(hr) ? S_OK : hr);
}

// ---- opening ---------------------------------------------------------------------------------

// The firewall service runs natively: on 64-bit Windows a rule's %ProgramFiles% is the 64-bit
// folder, which this 32-bit program sees as %ProgramW6432%.
static bool ExpandWindowsVariable(const char* variable, char* value, size_t room) {
  const char* name = variable;
  char native[64];
  // Windows variable names ignore case, so %programfiles% takes this branch too and is looked up
  // as %ProgramW6432%.
  if (lstrcmpiA(variable, "ProgramFiles") == 0 || lstrcmpiA(variable, "CommonProgramFiles") == 0) {
    snprintf(native, sizeof native, "%%%s%%",
             lstrcmpiA(variable, "ProgramFiles") == 0 ? "ProgramW6432" : "CommonProgramW6432");
    char found[MAX_PATH];
    DWORD length = ExpandEnvironmentStringsA(native, found, sizeof found);
    // An undefined variable comes back as it was written. Where ProgramW6432 does not exist, as on
    // 32-bit Windows, found still begins with '%' and the plain variable is expanded below
    // instead.
    if (length > 0 && length <= sizeof found && found[0] != '%') {
      snprintf(value, room, "%s", found);
      return true;
    }
  }
  char pattern[160];
  snprintf(pattern, sizeof pattern, "%%%s%%", name);
  char ansi[kRuleProgramRoom];
  DWORD length = ExpandEnvironmentStringsA(pattern, ansi, sizeof ansi);
  // The length counts the terminator, so a length equal to the buffer's size still fits. Text that
  // equals the pattern means the variable is not defined.
  if (length == 0 || length > sizeof ansi || strcmp(ansi, pattern) == 0) return false;
  return ConvertCodePage(ansi, CP_ACP, CP_UTF8, value, room);
}

// If get_Rules fails, policy stays in gWindows and is left for CloseWindowsFirewall to release;
// OpenPortsForm leaves its partial results in the same way.
static HRESULT OpenRulesForm() {
  HRESULT hr = CoCreateInstance(CLSID_NetFwPolicy2, NULL, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                                (void**)&gWindows.policy);
  if (FAILED(hr)) return hr;
  hr = gWindows.policy->get_Rules(&gWindows.rules);
  if (SUCCEEDED(hr) && !gWindows.rules) hr = E_POINTER;
  return hr;
}

static HRESULT OpenPortsForm() {
  HRESULT hr = CoCreateInstance(CLSID_NetFwMgr, NULL, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                (void**)&gWindows.manager);
  if (FAILED(hr)) return hr;
  hr = gWindows.manager->get_LocalPolicy(&gWindows.localPolicy);
  if (SUCCEEDED(hr) && !gWindows.localPolicy) hr = E_POINTER;
  const NET_FW_PROFILE_TYPE types[2] = {NET_FW_PROFILE_DOMAIN, NET_FW_PROFILE_STANDARD};
  // Stops at the first profile that cannot be had: the ports commands work on both, so one alone
  // does not count as an opening.
  for (int i = 0; i < 2 && SUCCEEDED(hr); i++) {
    hr = gWindows.localPolicy->GetProfileByType(types[i], &gWindows.profiles[i]);
    if (SUCCEEDED(hr) && !gWindows.profiles[i]) hr = E_POINTER;
  }
  return hr;
}

// The seam is cleared first and gets its functions only on kFirewallDone, so after any other
// outcome its pointers are null. Its context stays null as well, since the functions here ignore
// it and use gWindows.
FirewallOutcome OpenWindowsFirewall(FirewallSeam* seam, char* line, size_t room) {
  memset(seam, 0, sizeof *seam);
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  // Platform 0 makes ChooseFirewallForm answer kFirewallNoForm. Newer Windows may report 6.2 to a
  // program without a matching manifest, which still selects the rules form.
  if (!GetVersionExA(&version)) version.dwPlatformId = 0;
  FirewallForm form =
      ChooseFirewallForm(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion);
  HRESULT hr = S_OK;
  if (form != kFirewallNoForm) {
    hr = OleInitialize(NULL);
    // S_FALSE, meaning COM was already started on this thread, also counts as success and also
    // needs its own OleUninitialize.
    gWindows.oleStarted = SUCCEEDED(hr);
    if (SUCCEEDED(hr)) hr = form == kFirewallRulesForm ? OpenRulesForm() : OpenPortsForm();
  }
  FirewallOutcome outcome = JudgeFirewallOpening(form, (FirewallStatus)hr, line, room);
  if (outcome != kFirewallDone) return outcome;
  seam->form = form;
  seam->expand = ExpandWindowsVariable;
  seam->visitRules = VisitWindowsRules;
  seam->addRule = AddWindowsRule;
  seam->removeRuleNamed = RemoveWindowsRuleNamed;
  seam->renameRule = RenameWindowsRule;
  seam->disableRule = DisableWindowsRule;
  seam->visitPorts = VisitWindowsPorts;
  seam->addPort = AddWindowsPort;
  seam->removePort = RemoveWindowsPort;
  return kFirewallDone;
}

// The null checks let this follow an opening that failed halfway. Interfaces are released before
// OleUninitialize because they must not be used once COM is shut down; clearing gWindows
// afterwards makes a second call harmless.
void CloseWindowsFirewall() {
  for (int i = 0; i < 2; i++)
    if (gWindows.profiles[i]) gWindows.profiles[i]->Release();
  if (gWindows.localPolicy) gWindows.localPolicy->Release();
  if (gWindows.manager) gWindows.manager->Release();
  if (gWindows.rules) gWindows.rules->Release();
  if (gWindows.policy) gWindows.policy->Release();
  if (gWindows.oleStarted) OleUninitialize();
  memset(&gWindows, 0, sizeof gWindows);
}
