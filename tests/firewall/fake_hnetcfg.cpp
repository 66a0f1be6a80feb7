// A Windows Firewall for the Wine tests, registered in a test's Wine prefix for the classes
// NetFwPolicy2 and NetFwRule (Vista and later) and NetFwMgr and NetFwOpenPort (XP SP2, Server
// 2003 SP1) in place of Wine's own, which keeps no rule: the shipped tandemix-firewall.exe talks
// to it through the same COM interfaces as to Windows'.
//
// Its rules live in the file TANDEMIX_FAKE_FIREWALL names, one a line, UTF-8, tab-separated:
//   name  program  in|out  allow|block  protocol  local-ports  remote-addresses  profiles  1|0
// read when the policy is made and written after each change, so a test seeds the firewall and
// reads what is left. Remove(name) takes the first rule of the name, or every one when
// TANDEMIX_FAKE_FIREWALL_REMOVE=all (Windows promises neither). The opened ports live in the
// file TANDEMIX_FAKE_FIREWALL_PORTS names, one a line:
//   domain|standard  name  port  protocol  all|subnet|custom  1|0
// TANDEMIX_FAKE_FIREWALL_FAIL=add, list or remove makes that call fail with "access denied".
#include <initguid.h>
#include <windows.h>
#include <netfw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

namespace {

// Every text field holds at most 1023 characters and a terminating zero. The line buffers and the
// UTF-8 buffer below are sized as multiples of it, so they grow with it.
const size_t kText = 1024;

// The variable is read anew at each call and must equal one word exactly, so one kind of call
// fails at a time. Rules and opened ports share the words: "add" fails Add in both collections.
bool Failing(const char* call) {
  const char* fail = getenv("TANDEMIX_FAKE_FIREWALL_FAIL");
  return fail && strcmp(fail, call) == 0;
}

// A null text is stored as an empty string, so a put of null clears a field. lstrcpynW cuts a
// longer text at 1023 characters and still ends it with a zero.
void Copy(WCHAR* to, const WCHAR* from) { lstrcpynW(to, from ? from : L"", (int)kText); }

// Reads a text property of an object the tool made into a field of ours.
template <class Source, class Getter> void Take(Source* from, Getter get, WCHAR* to) {
  // Starts as null so that a getter that fails without writing it leaves the field empty. The
  // getter's caller owns the string, hence the free below, which does nothing for null.
  BSTR text = NULL;
  (from->*get)(&text);
  Copy(to, text);
  SysFreeString(text);
}

// The string handed out is a fresh one that the caller must free; the field itself is never
// exposed. Add reads its rule through getters like this one, and Take turns the null of an unset
// field back into an empty string.
HRESULT Give(const WCHAR* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = text[0] ? SysAllocString(text) : NULL; // an unset field reads as null, as on Windows
  return S_OK;
}

// The reference count and the interfaces an object answers to: its own, IUnknown, and IDispatch
// when its own is a dispatch interface.
template <class Interface> class Counted : public Interface {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // One pointer can serve every id accepted here, because the interface's method table begins
    // with IUnknown's methods and, for a dispatch interface, goes on with IDispatch's.
    if (iid == IID_IUnknown || iid == __uuidof(Interface) ||
        (iid == IID_IDispatch && std::is_base_of<IDispatch, Interface>::value)) {
      *out = this;
      // The pointer handed out is a new reference, which the caller must release.
      this->AddRef();
      return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  // Virtual because Release deletes through this base class: without it Enumerator's destructor
  // would not run and its elements would keep their references. It is declared here, behind the
  // interface's own methods, so it does not shift their places in the method table.
  virtual ~Counted() {}

private:
  // A new object already belongs to whoever made it. The stores and the out parameters take over
  // that first reference without an AddRef; the class factory gives its own back after
  // QueryInterface.
  ULONG references = 1;
};

// IDispatch's calls by name: the tool calls the interfaces directly, so none of them is here.
template <class Interface> class Dispatch : public Counted<Interface> {
public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
};

// A property the firewall keeps as it was put; after is what a change to it sets off.
#define VALUE_PROPERTY(Name, Type, field, after)                                                   \
  HRESULT STDMETHODCALLTYPE get_##Name(Type* out) override {                                       \
    *out = field;                                                                                  \
    return S_OK;                                                                                   \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE put_##Name(Type value) override {                                      \
    field = value;                                                                                 \
    after;                                                                                         \
    return S_OK;                                                                                   \
  }
// Like VALUE_PROPERTY, but the text passes through Copy and Give, so the object keeps its own copy
// and an empty text reads as null. With the last argument left empty, a change sets nothing off.
#define TEXT_PROPERTY(Name, field, after)                                                          \
  HRESULT STDMETHODCALLTYPE get_##Name(BSTR* out) override { return Give(field, out); }            \
  HRESULT STDMETHODCALLTYPE put_##Name(BSTR text) override {                                       \
    Copy(field, text);                                                                             \
    after;                                                                                         \
    return S_OK;                                                                                   \
  }

// The COM interfaces are purely abstract, so a class must override every method before it can be
// created; this fills in the ones not provided. A signature's commas lie inside its own
// parentheses, so the macro still gets one argument.
#define NOT_HERE(signature)                                                                        \
  HRESULT STDMETHODCALLTYPE signature override { return E_NOTIMPL; }
#define NOT_HERE_PROPERTY(Name, Type)                                                              \
  NOT_HERE(get_##Name(Type*))                                                                      \
  NOT_HERE(put_##Name(Type))
// For INetFwPolicy2's properties that are kept per profile: both accessors take the profile before
// the value.
#define NOT_HERE_PROFILE_PROPERTY(Name, Type)                                                      \
  NOT_HERE(get_##Name(NET_FW_PROFILE_TYPE2, Type*))                                                \
  NOT_HERE(put_##Name(NET_FW_PROFILE_TYPE2, Type))

// Declared ahead because Rule's setters save the store, while the store itself is an array of
// Rule.
void SaveStore();

// One firewall rule in either of two roles: a loose object that the factory makes and the caller
// fills in, or an entry of gStore. Add never stores the caller's object; it copies it into an
// entry. On an entry, a new name, program, action or enabled mark rewrites the file at once; the
// other setters change memory only, which the next save writes out.
class Rule : public Dispatch<INetFwRule> {
public:
  WCHAR name[kText] = L"", description[kText] = L"", program[kText] = L"", ports[kText] = L"",
        remote[kText] = L"";
  LONG protocol = 256, profiles = NET_FW_PROFILE2_ALL;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_IN;
  NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
  // A rule made by the factory is off until Enabled is put, unlike a Port, which starts enabled.
  VARIANT_BOOL enabled = VARIANT_FALSE;
  bool stored = false; // a rule of the store: a change to it is the firewall's change

  void Changed() {
    if (stored) SaveStore();
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* out) override { return Give(name, out); }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR text) override {
    // An empty name is refused and the old one stays. Rules::Add refuses a rule without a name as
    // well, since Remove finds rules by name alone.
    if (!text || !text[0]) return E_INVALIDARG;
    Copy(name, text);
    Changed();
    return S_OK;
  }
  TEXT_PROPERTY(Description, description, )
  TEXT_PROPERTY(ApplicationName, program, Changed())
  VALUE_PROPERTY(Protocol, LONG, protocol, )
  HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR* out) override { return Give(ports, out); }
  // Protocol must be put before the ports. On a new rule the protocol is 256, so this call fails;
  // after put_Protocol(17) the same call is accepted.
  HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR text) override {
    if (protocol != 6 && protocol != 17) return E_INVALIDARG; // as Windows: ports need TCP/UDP
    Copy(ports, text);
    return S_OK;
  }
  TEXT_PROPERTY(RemoteAddresses, remote, )
  VALUE_PROPERTY(Direction, NET_FW_RULE_DIRECTION, direction, )
  VALUE_PROPERTY(Enabled, VARIANT_BOOL, enabled, Changed())
  VALUE_PROPERTY(Profiles, LONG, profiles, )
  VALUE_PROPERTY(Action, NET_FW_ACTION, action, Changed())
  NOT_HERE_PROPERTY(ServiceName, BSTR)
  NOT_HERE_PROPERTY(RemotePorts, BSTR)
  NOT_HERE_PROPERTY(LocalAddresses, BSTR)
  NOT_HERE_PROPERTY(IcmpTypesAndCodes, BSTR)
  NOT_HERE_PROPERTY(Interfaces, VARIANT)
  NOT_HERE_PROPERTY(InterfaceTypes, BSTR)
  NOT_HERE_PROPERTY(Grouping, BSTR)
  NOT_HERE_PROPERTY(EdgeTraversal, VARIANT_BOOL)
};

// The room of the rule store, of each profile's port list and of an Enumerator's snapshot. Because
// they share it, a snapshot can hold a full collection.
const size_t kRoom = 64;
// Slots 0 to gCount - 1 are in use, without gaps, and each owns one reference to its rule. All
// Rules objects work on this one array, and its order is the order of the file's lines.
Rule* gStore[kRoom];
size_t gCount;
bool gLoaded;

// ---- the store's file ------------------------------------------------------------------------

void Field(char** line, WCHAR* out) {
  // Cuts the line in place at the next tab and moves the caller's position past it. At the last
  // field the position stops on the terminating zero, so further calls give empty fields: "a\tb"
  // read three times gives "a", "b" and "".
  char* tab = strchr(*line, '\t');
  if (tab) *tab = 0;
  // The conversion gives 0 when the text does not fit in the field; the field is then left empty
  // rather than with a partial text.
  if (!MultiByteToWideChar(CP_UTF8, 0, *line, -1, out, (int)kText)) out[0] = 0;
  *line = tab ? tab + 1 : *line + strlen(*line);
}

void LoadStore() {
  // Set before the file is opened, so a missing file or an unset variable means an empty store and
  // is not tried again at the next object.
  gLoaded = true;
  const char* path = getenv("TANDEMIX_FAKE_FIREWALL");
  FILE* file = path ? fopen(path, "rb") : NULL;
  char line[8 * kText];
  // The room is checked before the next line is read, so gStore is never written past its 64
  // slots.
  while (file && gCount < kRoom && fgets(line, sizeof line, file)) {
    // Cuts at the first carriage return or line feed, so both kinds of line ending work, and so
    // does a last line without one.
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0]) continue;
    Rule* rule = new Rule;
    WCHAR direction[kText], action[kText], protocol[kText], profiles[kText], enabled[kText];
    char* at = line;
    Field(&at, rule->name);
    Field(&at, rule->program);
    Field(&at, direction);
    Field(&at, action);
    Field(&at, protocol);
    Field(&at, rule->ports);
    Field(&at, rule->remote);
    Field(&at, profiles);
    Field(&at, enabled);
    // Only "out" and "block" are recognised; any other word, or a missing field, gives an inbound
    // or an allow rule.
    rule->direction = lstrcmpW(direction, L"out") == 0 ? NET_FW_RULE_DIR_OUT : NET_FW_RULE_DIR_IN;
    rule->action = lstrcmpW(action, L"block") == 0 ? NET_FW_ACTION_BLOCK : NET_FW_ACTION_ALLOW;
    rule->protocol = wcstol(protocol, NULL, 10);
    // Base 0 accepts the hexadecimal form that SaveStore writes as well as plain decimal: "0x2"
    // and "2" both give 2. The protocol is read as decimal only, which is how it is written.
    rule->profiles = wcstol(profiles, NULL, 0);
    // Only "0" turns the rule off, so a line that ends before this field gives an enabled rule.
    rule->enabled = lstrcmpW(enabled, L"0") == 0 ? VARIANT_FALSE : VARIANT_TRUE;
    // Set last, though the fields above are assigned directly and would not set off a save in any
    // case. From here on the rule's saving setters write the file.
    rule->stored = true;
    gStore[gCount++] = rule;
  }
  if (file) fclose(file);
}

void WriteField(FILE* file, const WCHAR* text, const char* after) {
  // A UTF-16 unit takes at most three bytes in UTF-8, so the longest field needs 1023 * 3 + 1 =
  // 3070 bytes of these 4096.
  char utf8[4 * kText];
  if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL)) utf8[0] = 0;
  fprintf(file, "%s%s", utf8, after);
}

// Rewrites the whole file from gStore at each change, so the file follows the memory and not the
// other way round. Without the variable nothing is written and the rules live in memory only.
void SaveStore() {
  const char* path = getenv("TANDEMIX_FAKE_FIREWALL");
  FILE* file = path ? fopen(path, "wb") : NULL;
  for (size_t i = 0; file && i < gCount; i++) {
    const Rule* rule = gStore[i];
    WriteField(file, rule->name, "\t");
    WriteField(file, rule->program, "\t");
    // The order and the words of the fields must stay those LoadStore reads, or a saved store
    // would not load again.
    fprintf(file, "%s\t%s\t%ld\t", rule->direction == NET_FW_RULE_DIR_OUT ? "out" : "in",
            rule->action == NET_FW_ACTION_BLOCK ? "block" : "allow", (long)rule->protocol);
    WriteField(file, rule->ports, "\t");
    WriteField(file, rule->remote, "\t");
    fprintf(file, "0x%lx\t%d\n", (unsigned long)rule->profiles, rule->enabled ? 1 : 0);
  }
  if (file) fclose(file);
}

// ---- the collection --------------------------------------------------------------------------

// A snapshot of a collection, as Windows' enumerators give it.
class Enumerator : public Counted<IEnumVARIANT> {
public:
  // A template because an array of Rule or Port pointers is not an array of IDispatch pointers:
  // each element is converted on its own. The reference taken on each keeps it alive if it is
  // removed from the store during the enumeration.
  template <class Item> Enumerator(Item* const* items, size_t many) {
    for (size_t i = 0; i < many && i < kRoom; i++) {
      elements[i] = items[i];
      elements[i]->AddRef();
      count++;
    }
  }
  virtual ~Enumerator() {
    for (size_t i = 0; i < count; i++)
      elements[i]->Release();
  }
  // Hands out up to the wanted number and says S_FALSE when it runs short. With three elements,
  // Next(2) gives two and S_OK, and the following Next(2) gives one and S_FALSE.
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
    ULONG given = 0;
    while (given < wanted && next < count) {
      VariantInit(&out[given]);
      out[given].vt = VT_DISPATCH;
      out[given].pdispVal = elements[next++];
      // This reference is the caller's, apart from the snapshot's own; clearing the variant
      // releases it.
      out[given].pdispVal->AddRef();
      given++;
    }
    if (fetched) *fetched = given;
    return given == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG skip) override {
    // The position never passes the end: with three elements and the position at 1, skipping 5
    // leaves it at 3, and Next then gives none.
    next = next + skip < count ? next + skip : count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

private:
  IDispatch* elements[kRoom];
  size_t count = 0, next = 0;
};

// Shared by the rules and the ports, so "list" fails both enumerations. The caller receives the
// enumerator's first reference.
template <class Item> HRESULT Enumerate(Item* const* items, size_t count, IUnknown** out) {
  if (Failing("list")) return E_ACCESSDENIED;
  *out = new Enumerator(items, count);
  return S_OK;
}

// A property that hands out a new object each time it is read, as Windows' do.
#define MADE_PROPERTY(Name, Type, made)                                                            \
  HRESULT STDMETHODCALLTYPE get_##Name(Type** out) override {                                      \
    *out = made;                                                                                   \
    return S_OK;                                                                                   \
  }

// Holds no state of its own: each object works on gStore, so the new one made at every read of the
// policy's Rules property sees the same rules.
class Rules : public Dispatch<INetFwRules> {
public:
  HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override {
    *out = (LONG)gCount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Add(INetFwRule* given) override {
    if (Failing("add")) return E_ACCESSDENIED;
    if (gCount == kRoom) return E_OUTOFMEMORY;
    // The given object is read only through its interface and copied, so it need not be a Rule and
    // later changes to it do not reach the store.
    Rule* rule = new Rule;
    Take(given, &INetFwRule::get_Name, rule->name);
    Take(given, &INetFwRule::get_ApplicationName, rule->program);
    Take(given, &INetFwRule::get_LocalPorts, rule->ports);
    Take(given, &INetFwRule::get_RemoteAddresses, rule->remote);
    given->get_Protocol(&rule->protocol);
    given->get_Profiles(&rule->profiles);
    given->get_Direction(&rule->direction);
    given->get_Action(&rule->action);
    given->get_Enabled(&rule->enabled);
    // The name is known only after the copy, so the check comes here; Release drops the sole
    // reference and frees the copy.
    if (!rule->name[0]) {
      rule->Release();
      return E_INVALIDARG;
    }
    rule->stored = true;
    gStore[gCount++] = rule;
    SaveStore();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Remove(BSTR name) override {
    if (Failing("remove")) return E_ACCESSDENIED;
    const char* mode = getenv("TANDEMIX_FAKE_FIREWALL_REMOVE");
    bool every = mode && strcmp(mode, "all") == 0;
    for (size_t i = 0; i < gCount;) {
      // Names are compared without regard to case, so "Tandemix" removes a rule named "TANDEMIX".
      if (lstrcmpiW(gStore[i]->name, name) != 0) {
        i++;
        continue;
      }
      // An enumerator or the caller may still hold the rule after the store lets go of it. Cleared
      // first, the mark keeps later changes to such a rule from rewriting the file.
      gStore[i]->stored = false;
      gStore[i]->Release();
      // Closes the gap and keeps the order. Removing index 1 of four moves two pointers down. The
      // index does not advance, because the next rule now stands in this slot and must be compared
      // too.
      memmove(&gStore[i], &gStore[i + 1], (gCount - i - 1) * sizeof gStore[0]);
      gCount--;
      if (!every) break;
    }
    // Reached when no rule had the name as well: the call then succeeds and writes the file
    // unchanged.
    SaveStore();
    return S_OK;
  }
  NOT_HERE(Item(BSTR, INetFwRule**)) // the tool never finds a rule by its name
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** out) override {
    return Enumerate(gStore, gCount, out);
  }
};

// The entry to the rules for callers of the newer interface. It keeps nothing itself; only its
// Rules property is provided.
class Policy : public Dispatch<INetFwPolicy2> {
public:
  MADE_PROPERTY(Rules, INetFwRules, new Rules)
  NOT_HERE(get_CurrentProfileTypes(LONG*))
  NOT_HERE_PROFILE_PROPERTY(FirewallEnabled, VARIANT_BOOL)
  NOT_HERE_PROFILE_PROPERTY(ExcludedInterfaces, VARIANT)
  NOT_HERE_PROFILE_PROPERTY(BlockAllInboundTraffic, VARIANT_BOOL)
  NOT_HERE_PROFILE_PROPERTY(NotificationsDisabled, VARIANT_BOOL)
  NOT_HERE_PROFILE_PROPERTY(UnicastResponsesToMulticastBroadcastDisabled, VARIANT_BOOL)
  NOT_HERE(get_ServiceRestriction(INetFwServiceRestriction**))
  NOT_HERE(EnableRuleGroup(LONG, BSTR, VARIANT_BOOL))
  NOT_HERE(IsRuleGroupEnabled(LONG, BSTR, VARIANT_BOOL*))
  NOT_HERE(RestoreLocalFirewallDefaults())
  NOT_HERE_PROFILE_PROPERTY(DefaultInboundAction, NET_FW_ACTION)
  NOT_HERE_PROFILE_PROPERTY(DefaultOutboundAction, NET_FW_ACTION)
  NOT_HERE(get_IsRuleGroupCurrentlyEnabled(BSTR, VARIANT_BOOL*))
  NOT_HERE(get_LocalPolicyModifyState(NET_FW_MODIFY_STATE*))
};

// ---- the opened ports of XP and Server 2003 ---------------------------------------------------

void SavePorts();

// The counterpart of Rule for an opened port, again either loose or an entry of the store. A
// stored port saves at once when its name or enabled mark changes.
class Port : public Dispatch<INetFwOpenPort> {
public:
  WCHAR name[kText] = L"";
  // Outside the range put_Port accepts, so it marks a port whose number has not been put yet.
  LONG port = 0;
  NET_FW_IP_PROTOCOL protocol = NET_FW_IP_PROTOCOL_TCP;
  NET_FW_SCOPE scope = NET_FW_SCOPE_ALL;
  VARIANT_BOOL enabled = VARIANT_TRUE;
  bool stored = false; // an opened port of the store: a change to it is the firewall's change

  void Changed() {
    if (stored) SavePorts();
  }
  TEXT_PROPERTY(Name, name, Changed())
  VALUE_PROPERTY(Protocol, NET_FW_IP_PROTOCOL, protocol, )
  HRESULT STDMETHODCALLTYPE get_Port(LONG* out) override {
    *out = port;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Port(LONG value) override {
    if (value < 1 || value > 65535) return E_INVALIDARG;
    port = value;
    return S_OK;
  }
  VALUE_PROPERTY(Scope, NET_FW_SCOPE, scope, )
  VALUE_PROPERTY(Enabled, VARIANT_BOOL, enabled, Changed())
  NOT_HERE_PROPERTY(IpVersion, NET_FW_IP_VERSION)
  NOT_HERE_PROPERTY(RemoteAddresses, BSTR)
  NOT_HERE(get_BuiltIn(VARIANT_BOOL*))
};

// The domain profile's ports, then the standard profile's.
Port* gPorts[2][kRoom];
// Indexed like gPorts: 0 for the domain profile, 1 for the standard one. The same index runs
// through Profile, OpenPorts and kProfileWords.
size_t gPortCount[2];
bool gPortsLoaded;

const char* const kProfileWords[2] = {"domain", "standard"};
// Indexed by the NET_FW_SCOPE value itself, where all is 0, the local subnet 1 and custom 2, so
// the order must not change.
const char* const kScopeWords[3] = {"all", "subnet", "custom"};

void LoadPorts() {
  gPortsLoaded = true;
  const char* path = getenv("TANDEMIX_FAKE_FIREWALL_PORTS");
  FILE* file = path ? fopen(path, "rb") : NULL;
  char line[4 * kText];
  // The room is not part of this condition, unlike in LoadStore: one profile may be full while
  // later lines belong to the other.
  while (file && fgets(line, sizeof line, file)) {
    line[strcspn(line, "\r\n")] = 0;
    WCHAR profile[kText], number[kText], protocol[kText], scope[kText], enabled[kText];
    Port* port = new Port;
    char* at = line;
    Field(&at, profile);
    Field(&at, port->name);
    Field(&at, number);
    Field(&at, protocol);
    Field(&at, scope);
    Field(&at, enabled);
    int which = lstrcmpW(profile, L"domain") == 0     ? 0
                : lstrcmpW(profile, L"standard") == 0 ? 1
                                                      : -1;
    // Drops a line of an unknown profile, which includes an empty line, and a line for a profile
    // that is full. The port was made before the profile was known, so it is freed here.
    if (which < 0 || gPortCount[which] == kRoom) {
      port->Release();
      continue;
    }
    port->port = wcstol(number, NULL, 10);
    port->protocol = (NET_FW_IP_PROTOCOL)wcstol(protocol, NULL, 10);
    port->scope = lstrcmpW(scope, L"subnet") == 0   ? NET_FW_SCOPE_LOCAL_SUBNET
                  : lstrcmpW(scope, L"custom") == 0 ? NET_FW_SCOPE_CUSTOM
                                                    : NET_FW_SCOPE_ALL;
    port->enabled = lstrcmpW(enabled, L"0") == 0 ? VARIANT_FALSE : VARIANT_TRUE;
    port->stored = true;
    gPorts[which][gPortCount[which]++] = port;
  }
  if (file) fclose(file);
}

void SavePorts() {
  const char* path = getenv("TANDEMIX_FAKE_FIREWALL_PORTS");
  FILE* file = path ? fopen(path, "wb") : NULL;
  for (int which = 0; file && which < 2; which++)
    for (size_t i = 0; i < gPortCount[which]; i++) {
      const Port* port = gPorts[which][i];
      fprintf(file, "%s\t", kProfileWords[which]);
      WriteField(file, port->name, "\t");
      fprintf(file, "%ld\t%d\t%s\t%d\n", (long)port->port, (int)port->protocol,
              kScopeWords[port->scope < 3 ? port->scope : 0], port->enabled ? 1 : 0);
    }
  if (file) fclose(file);
}

// Holds only the profile's index; the ports stay in gPorts, so objects made at different times for
// one profile show the same list.
class OpenPorts : public Dispatch<INetFwOpenPorts> {
public:
  explicit OpenPorts(int profile) : which(profile) {}
  HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override {
    *out = (LONG)gPortCount[which];
    return S_OK;
  }
  // As Windows: a port of the same number and protocol is replaced.
  HRESULT STDMETHODCALLTYPE Add(INetFwOpenPort* given) override {
    if (Failing("add")) return E_ACCESSDENIED;
    Port* port = new Port;
    Take(given, &INetFwOpenPort::get_Name, port->name);
    given->get_Port(&port->port);
    given->get_Protocol(&port->protocol);
    given->get_Scope(&port->scope);
    given->get_Enabled(&port->enabled);
    port->stored = true;
    size_t at = Find(port->port, port->protocol);
    // Find gives the count when nothing matches, so a smaller index means a port to replace. This
    // is asked before the room, so a full list still takes a replacement, which also keeps the old
    // port's place.
    if (at < gPortCount[which]) {
      // As in Rules::Remove, the mark goes before the reference, since an enumerator may still
      // hold the replaced port.
      gPorts[which][at]->stored = false;
      gPorts[which][at]->Release();
      gPorts[which][at] = port;
    } else if (gPortCount[which] < kRoom) {
      gPorts[which][gPortCount[which]++] = port;
    } else {
      port->Release();
      return E_OUTOFMEMORY;
    }
    SavePorts();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Remove(LONG number, NET_FW_IP_PROTOCOL protocol) override {
    if (Failing("remove")) return E_ACCESSDENIED;
    size_t at = Find(number, protocol);
    // A port that is not there is an error and the file is left alone, unlike removing a rule by
    // an unknown name.
    if (at == gPortCount[which]) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    gPorts[which][at]->stored = false;
    gPorts[which][at]->Release();
    memmove(&gPorts[which][at], &gPorts[which][at + 1],
            (gPortCount[which] - at - 1) * sizeof gPorts[which][0]);
    gPortCount[which]--;
    SavePorts();
    return S_OK;
  }
  NOT_HERE(Item(LONG, NET_FW_IP_PROTOCOL, INetFwOpenPort**))
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** out) override {
    return Enumerate(gPorts[which], gPortCount[which], out);
  }

private:
  // Number and protocol together are the key, so port 5000 for TCP and port 5000 for UDP are two
  // entries.
  size_t Find(LONG number, NET_FW_IP_PROTOCOL protocol) {
    size_t i = 0;
    while (i < gPortCount[which] &&
           (gPorts[which][i]->port != number || gPorts[which][i]->protocol != protocol))
      i++;
    return i;
  }
  int which;
};

class Profile : public Dispatch<INetFwProfile> {
public:
  explicit Profile(int profile) : which(profile) {}
  HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE* out) override {
    *out = which == 0 ? NET_FW_PROFILE_DOMAIN : NET_FW_PROFILE_STANDARD;
    return S_OK;
  }
  MADE_PROPERTY(GloballyOpenPorts, INetFwOpenPorts, new OpenPorts(which))
  NOT_HERE_PROPERTY(FirewallEnabled, VARIANT_BOOL)
  NOT_HERE_PROPERTY(ExceptionsNotAllowed, VARIANT_BOOL)
  NOT_HERE_PROPERTY(NotificationsDisabled, VARIANT_BOOL)
  NOT_HERE_PROPERTY(UnicastResponsesToMulticastBroadcastDisabled, VARIANT_BOOL)
  NOT_HERE(get_RemoteAdminSettings(INetFwRemoteAdminSettings**))
  NOT_HERE(get_IcmpSettings(INetFwIcmpSettings**))
  NOT_HERE(get_Services(INetFwServices**))
  NOT_HERE(get_AuthorizedApplications(INetFwAuthorizedApplications**))

private:
  int which;
};

class LocalPolicy : public Dispatch<INetFwPolicy> {
public:
  // The current profile is the standard one, whatever the machine's own state; the domain profile
  // is reached through GetProfileByType only.
  MADE_PROPERTY(CurrentProfile, INetFwProfile, new Profile(1))
  HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE type,
                                             INetFwProfile** out) override {
    if (type != NET_FW_PROFILE_DOMAIN && type != NET_FW_PROFILE_STANDARD) return E_INVALIDARG;
    *out = new Profile(type == NET_FW_PROFILE_DOMAIN ? 0 : 1);
    return S_OK;
  }
};

// The older interface's way to the ports: the manager gives a policy, the policy a profile, the
// profile its opened ports. Each step makes a new object, and the profile's index is all that is
// carried along.
class Manager : public Dispatch<INetFwMgr> {
public:
  MADE_PROPERTY(LocalPolicy, INetFwPolicy, new LocalPolicy)
  NOT_HERE(get_CurrentProfileType(NET_FW_PROFILE_TYPE*))
  NOT_HERE(RestoreDefaults())
  NOT_HERE(IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL, VARIANT*,
                         VARIANT*))
  NOT_HERE(IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*, VARIANT*))
};

enum Made { kMakesPolicy, kMakesRule, kMakesManager, kMakesPort };

// One class serves all four COM classes; the value given at construction picks what CreateInstance
// makes. Its objects are static, so AddRef and Release return fixed numbers and QueryInterface has
// no reference to count.
class Factory : public IClassFactory {
public:
  explicit Factory(Made made) : makes(made) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = this;
      return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; } // static: lives as long as the DLL
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    // Both files are read when the first object of any of the four classes is made, before a
    // collection can be reached. Later objects find the flags set, so a file changed from outside
    // during the process is not read again.
    if (!gLoaded) LoadStore();
    if (!gPortsLoaded) LoadPorts();
    // The cast through each object's own interface gives all four branches the one type that the
    // conditional expression needs.
    IUnknown* made = makes == kMakesPolicy    ? (IUnknown*)(INetFwPolicy2*)new Policy
                     : makes == kMakesRule    ? (IUnknown*)(INetFwRule*)new Rule
                     : makes == kMakesManager ? (IUnknown*)(INetFwMgr*)new Manager
                                              : (IUnknown*)(INetFwOpenPort*)new Port;
    HRESULT hr = made->QueryInterface(iid, out);
    // Gives back the maker's reference. If QueryInterface accepted the id, the caller's reference
    // remains; if not, this was the last one and the object is deleted.
    made->Release();
    return hr;
  }
  // There is no lock to count, because DllCanUnloadNow refuses to unload whatever the locks are.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
  Made makes;
};

Factory gPolicyFactory(kMakesPolicy);
Factory gRuleFactory(kMakesRule);
Factory gManagerFactory(kMakesManager);
Factory gPortFactory(kMakesPort);

} // namespace

// COM's way into the DLL: picks the static factory for the class asked for, whose QueryInterface
// then decides on the interface id.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (clsid == CLSID_NetFwPolicy2) return gPolicyFactory.QueryInterface(iid, out);
  if (clsid == CLSID_NetFwRule) return gRuleFactory.QueryInterface(iid, out);
  if (clsid == CLSID_NetFwMgr) return gManagerFactory.QueryInterface(iid, out);
  if (clsid == CLSID_NetFwOpenPort) return gPortFactory.QueryInterface(iid, out);
  *out = NULL;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Always refuses, so the stores, the static factories and any object still held stay valid until
// the process ends.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }
