-- Tandemix 2004 datagrams for Wireshark and tshark.
--
-- Load it for one run:   tshark -X lua_script:tools/wireshark/tandemix.lua -r capture.pcap
-- or for good: copy it into Wireshark's personal Lua plugins folder (Help > About Wireshark >
-- Folders, "Personal Lua Plugins").
--
-- Every datagram is 40 bytes: byte 0 the type (read signed), then a position record and a
-- switch byte (Position), or the clock fields (SimClock, SystemClock, BothClocks). The
-- monitor's probe (type 0x70, bytes 1-14 "Tandemix probe", then its number) is no client's
-- type; it is shown by name, as the tools know it. It rides in
-- UDP on the port of the SocketID (the number's two bytes swapped: 16415 for 8000) and in IPX
-- on the socket of the same number (0x401F for 8000). The preference "SocketID" moves both.
--
-- A running client answers with a Report once a second, 64 bytes on the port one above the data
-- port (16416 for 8000; a data port of 65535 reports to 65534) and on the IPX socket one above
-- (0x4020): byte 0 0x71, byte 1 the layout version (1), then the client's SocketID, state,
-- transport, flags, the master it follows, the period's counters, the error of the period's
-- last clock change if it was refused, its time running, Interval, release, the period's length and its computer name.

local tandemix = Proto("tandemix", "Tandemix 2004")

local DATAGRAM_SIZE = 40
local PROBE_TYPE = 0x70
local PROBE_MARK = "Tandemix probe"
local DEFAULT_SOCKET_ID = 8000
local REPORT_SIZE = 64
local REPORT_TYPE = 0x71
local REPORT_VERSION = 1
local NO_POSITION = 0xFFFFFFFF

local type_names = {
  [10] = "Position",
  [11] = "Shutdown",
  [12] = "SimClock",
  [13] = "SystemClock",
  [14] = "BothClocks",
}

local f = tandemix.fields
f.type = ProtoField.int8("tandemix.type", "Type", base.DEC, type_names)
f.type_name = ProtoField.string("tandemix.type_name", "Type name")
f.zero = ProtoField.uint8("tandemix.zero", "Always zero", base.HEX)
f.record = ProtoField.bytes("tandemix.record", "Position record")
f.altitude = ProtoField.uint64("tandemix.altitude", "Altitude word", base.HEX)
f.altitude_high = ProtoField.int32("tandemix.altitude.high", "Altitude, high word", base.DEC)
f.altitude_low = ProtoField.uint32("tandemix.altitude.low", "Altitude, low word", base.HEX)
f.switch = ProtoField.uint8("tandemix.switch", "Switch byte", base.HEX)
f.switch_08 = ProtoField.bool("tandemix.switch.bit08", "Bit 0x08 (key event 66240)", 8, nil,
  0x08)
f.switch_04 = ProtoField.bool("tandemix.switch.bit04", "Bit 0x04 (key event 65751)", 8, nil,
  0x04)
f.hour = ProtoField.uint8("tandemix.hour", "Hour", base.DEC)
f.minute = ProtoField.uint8("tandemix.minute", "Minute", base.DEC)
f.second = ProtoField.uint8("tandemix.second", "Second", base.DEC)
f.day = ProtoField.uint16("tandemix.day", "Day of the year", base.DEC)
f.year = ProtoField.uint16("tandemix.year", "Year", base.DEC)
f.unused = ProtoField.bytes("tandemix.unused", "Without meaning")
f.probe_mark = ProtoField.string("tandemix.probe.mark", "Probe mark")
f.probe_number = ProtoField.uint32("tandemix.probe.number", "Probe number", base.DEC)
f.report_version = ProtoField.uint8("tandemix.report.version", "Report layout version", base.DEC)
f.report_socket_id = ProtoField.uint16("tandemix.report.socket_id", "SocketID", base.DEC)
f.report_state = ProtoField.uint8("tandemix.report.state", "State", base.DEC,
  { [0] = "stopped (the last Report)", [1] = "running" })
f.report_transport = ProtoField.uint8("tandemix.report.transport", "Transport", base.DEC,
  { [0] = "IPX", [1] = "UDP" })
f.report_flags = ProtoField.uint8("tandemix.report.flags", "Flags", base.HEX)
f.report_non_blocking = ProtoField.bool("tandemix.report.flags.non_blocking", "NonBlockingMode",
  8, nil, 0x01)
f.report_autostart = ProtoField.bool("tandemix.report.flags.autostart", "Autostart", 8, nil, 0x02)
f.report_follows = ProtoField.bool("tandemix.report.flags.follows", "Follows a master", 8, nil,
  0x04)
f.report_clock_refused = ProtoField.bool("tandemix.report.flags.clock_refused",
  "The period's last clock change was refused", 8, nil, 0x08)
f.report_send_failed = ProtoField.bool("tandemix.report.flags.send_failed",
  "A Report send failed in the period", 8, nil, 0x10)
f.report_master = ProtoField.ipv4("tandemix.report.master", "Master followed (UDP)")
f.report_master_node = ProtoField.ether("tandemix.report.master_node", "Master followed (IPX node)")
f.report_master_bytes = ProtoField.bytes("tandemix.report.master_bytes", "Master followed")
f.report_received = ProtoField.uint32("tandemix.report.received", "Datagrams received in the period",
  base.DEC)
f.report_applied = ProtoField.uint32("tandemix.report.applied", "Positions applied in the period",
  base.DEC)
f.report_refused = ProtoField.uint32("tandemix.report.refused", "Datagrams refused in the period",
  base.DEC)
f.report_since_position = ProtoField.uint32("tandemix.report.since_position",
  "Milliseconds since the last Position applied", base.DEC,
  { [NO_POSITION] = "none since the start" })
f.report_clock_error = ProtoField.uint32("tandemix.report.clock_error",
  "Error of the period's last SetLocalTime (0: set, or none)", base.DEC)
f.report_uptime = ProtoField.uint32("tandemix.report.uptime", "Seconds running", base.DEC)
f.report_interval = ProtoField.uint16("tandemix.report.interval", "Interval", base.DEC)
f.report_release = ProtoField.uint16("tandemix.report.release", "Release", base.HEX)
f.report_period = ProtoField.uint32("tandemix.report.period", "Period (ms)", base.DEC)
f.report_name = ProtoField.string("tandemix.report.name", "Computer name")

local e_length = ProtoExpert.new("tandemix.wrong_length", "Not 40 bytes: a client ignores it",
  expert.group.MALFORMED, expert.severity.ERROR)
local e_type = ProtoExpert.new("tandemix.unknown_type", "Unknown type: a client ignores it",
  expert.group.MALFORMED, expert.severity.ERROR)
local e_report = ProtoExpert.new("tandemix.not_a_report", "No Report the monitor reads",
  expert.group.MALFORMED, expert.severity.ERROR)
tandemix.experts = { e_length, e_type, e_report }

tandemix.prefs.socket_id = Pref.uint("SocketID", DEFAULT_SOCKET_ID,
  "The SocketID of the PCs' tandemix.ini; the UDP port and the IPX socket are this number "
    .. "with its two bytes swapped")

local function port_of(socket_id)
  socket_id = socket_id % 65536
  return (socket_id % 256) * 256 + math.floor(socket_id / 256)
end

local function dissect_position(buffer, tree)
  tree:add(f.zero, buffer(1, 1))
  local record = tree:add(f.record, buffer(2, 36))
  -- Record bytes 16-23: the 64-bit altitude value that a client's Stutters option lifts.
  local altitude = record:add_le(f.altitude, buffer(18, 8))
  altitude:add_le(f.altitude_high, buffer(22, 4))
  altitude:add_le(f.altitude_low, buffer(18, 4))
  tree:add(f.zero, buffer(38, 1))
  local switch = tree:add(f.switch, buffer(39, 1))
  switch:add(f.switch_08, buffer(39, 1))
  switch:add(f.switch_04, buffer(39, 1))
end

local function dissect_clock(buffer, tree)
  tree:add(f.zero, buffer(1, 1))
  tree:add(f.hour, buffer(2, 1))
  tree:add(f.minute, buffer(3, 1))
  tree:add(f.second, buffer(4, 1))
  tree:add_le(f.day, buffer(5, 2))
  tree:add_le(f.year, buffer(7, 2))
  tree:add(f.unused, buffer(9, 29))
  tree:add(f.zero, buffer(38, 1))
  tree:add(f.unused, buffer(39, 1))
end

-- The name's bytes up to the first NUL, at most 15 (byte 63 is the NUL's place), shown as the
-- monitor shows it: printable ASCII as it is, a backslash doubled, any other byte as \xNN.
local function report_name(buffer)
  local raw = buffer(48, 15):raw()
  local nul = raw:find("\0", 1, true)
  if nul then raw = raw:sub(1, nul - 1) end
  local shown = {}
  for i = 1, #raw do
    local b = raw:byte(i)
    if b == 92 then
      shown[#shown + 1] = "\\\\"
    elseif b >= 32 and b < 127 then
      shown[#shown + 1] = string.char(b)
    else
      shown[#shown + 1] = string.format("\\x%02X", b)
    end
  end
  return table.concat(shown)
end

local function dissect_report(buffer, pinfo, root)
  local length = buffer:len()
  pinfo.cols.protocol = "TANDEMIX"
  root:add(f.type, buffer(0, 1))
  if length ~= REPORT_SIZE then
    root:add_proto_expert_info(e_report, string.format("%d bytes on the report port, not 64",
      length))
    pinfo.cols.info = string.format("Malformed Report: %d bytes", length)
    return length
  end
  if buffer(0, 1):uint() ~= REPORT_TYPE then
    root:add_proto_expert_info(e_report, string.format("Type %d on the report port, not 0x71",
      buffer(0, 1):int()))
    pinfo.cols.info = string.format("Malformed Report: type %d", buffer(0, 1):int())
    return length
  end
  root:add(f.type_name, buffer(0, 1), "Report")
  root:append_text(", Report")
  local version = buffer(1, 1):uint()
  root:add(f.report_version, buffer(1, 1))
  if version ~= REPORT_VERSION then
    root:add_proto_expert_info(e_report, string.format(
      "Layout version %d: this dissector reads version 1", version))
    pinfo.cols.info = string.format("Report of layout version %d", version)
    return length
  end
  root:add_le(f.report_socket_id, buffer(2, 2))
  root:add(f.report_state, buffer(4, 1))
  root:add(f.report_transport, buffer(5, 1))
  local flags = root:add(f.report_flags, buffer(6, 1))
  for _, bit in ipairs({ f.report_non_blocking, f.report_autostart, f.report_follows,
    f.report_clock_refused, f.report_send_failed }) do
    flags:add(bit, buffer(6, 1))
  end
  root:add(f.zero, buffer(7, 1))
  local transport = buffer(5, 1):uint()
  local master
  if transport == 1 then
    root:add(f.report_master, buffer(8, 4))
    master = tostring(buffer(8, 4):ipv4())
  elseif transport == 0 then
    root:add(f.report_master_node, buffer(8, 6))
    master = tostring(buffer(8, 6):ether())
  else
    root:add(f.report_master_bytes, buffer(8, 6))
    master = "?"
  end
  root:add(f.unused, buffer(transport == 1 and 12 or 14, transport == 1 and 4 or 2))
  root:add_le(f.report_received, buffer(16, 4))
  root:add_le(f.report_applied, buffer(20, 4))
  root:add_le(f.report_refused, buffer(24, 4))
  root:add_le(f.report_since_position, buffer(28, 4))
  root:add_le(f.report_clock_error, buffer(32, 4))
  root:add_le(f.report_uptime, buffer(36, 4))
  root:add_le(f.report_interval, buffer(40, 2))
  root:add_le(f.report_release, buffer(42, 2))
  root:add_le(f.report_period, buffer(44, 4))
  local name = report_name(buffer)
  root:add(f.report_name, buffer(48, 16), name)
  local words = buffer(4, 1):uint() == 0 and "stopped" or "running"
  if math.floor(buffer(6, 1):uint() / 4) % 2 == 1 then
    words = words .. ", follows " .. master
  end
  pinfo.cols.info = string.format("Report of %s: %s, %d received, %d applied, %d refused in %d ms",
    name, words, buffer(16, 4):le_uint(), buffer(20, 4):le_uint(), buffer(24, 4):le_uint(),
    buffer(44, 4):le_uint())
  return length
end

local registered_report = nil

function tandemix.dissector(buffer, pinfo, tree)
  local length = buffer:len()
  if length == 0 then return 0 end
  pinfo.cols.protocol = "TANDEMIX"
  local root = tree:add(tandemix, buffer(), "Tandemix 2004")
  if registered_report and pinfo.match_uint == registered_report then
    return dissect_report(buffer, pinfo, root)
  end
  local type = buffer(0, 1):int()
  local item = root:add(f.type, buffer(0, 1))
  local name = type_names[type]
  if length == DATAGRAM_SIZE and type == PROBE_TYPE and buffer(1, #PROBE_MARK):string() == PROBE_MARK then
    root:add(f.type_name, buffer(0, 1), "Probe")
    root:append_text(", Probe")
    root:add(f.probe_mark, buffer(1, #PROBE_MARK))
    root:add_le(f.probe_number, buffer(15, 4))
    root:add(f.unused, buffer(19, 21))
    pinfo.cols.info = string.format("Probe %d of tandemix-monitor (a client ignores it)",
      buffer(15, 4):le_uint())
    return length
  end
  if length ~= DATAGRAM_SIZE then
    root:add_proto_expert_info(e_length, string.format("%d bytes, not 40: a client ignores it",
      length))
    pinfo.cols.info = string.format("Malformed: %d bytes", length)
    return length
  end
  if not name then
    item:add_proto_expert_info(e_type, string.format("Type %d: a client ignores it", type))
    pinfo.cols.info = string.format("Malformed: type %d", type)
    return length
  end
  root:add(f.type_name, buffer(0, 1), name)
  root:append_text(", " .. name)
  if type == 10 then
    dissect_position(buffer, root)
    pinfo.cols.info = string.format("Position, switch 0x%02X", buffer(39, 1):uint())
  elseif type == 11 then
    root:add(f.unused, buffer(1, 39))
    pinfo.cols.info = "Shutdown"
  else
    dissect_clock(buffer, root)
    pinfo.cols.info = string.format("%s %02d:%02d:%02d, day %d of %d", name, buffer(2, 1):uint(),
      buffer(3, 1):uint(), buffer(4, 1):uint(), buffer(5, 2):le_uint(), buffer(7, 2):le_uint())
  end
  return length
end

-- Registration: the UDP port and, where Wireshark's IPX dissector offers its table of sockets,
-- the IPX socket; both follow the preference.
local udp_table = DissectorTable.get("udp.port")
local ok, ipx_table = pcall(DissectorTable.get, "ipx.socket")
if not ok then ipx_table = nil end
local registered = nil

-- The Reports' number: one above the data's, and for a data port of 65535 the one below.
local function report_of(number)
  if number == 65535 then return 65534 end
  return number + 1
end

local function register(socket_id)
  local number = port_of(socket_id)
  for _, old in ipairs({ registered, registered_report }) do
    udp_table:remove(old, tandemix)
    if ipx_table then ipx_table:remove(old, tandemix) end
  end
  registered, registered_report = number, report_of(number)
  for _, new in ipairs({ registered, registered_report }) do
    udp_table:add(new, tandemix)
    if ipx_table then ipx_table:add(new, tandemix) end
  end
end

function tandemix.prefs_changed()
  register(tandemix.prefs.socket_id)
end

register(DEFAULT_SOCKET_ID)
