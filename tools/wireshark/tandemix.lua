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

local tandemix = Proto("tandemix", "Tandemix 2004")

local DATAGRAM_SIZE = 40
local PROBE_TYPE = 0x70
local PROBE_MARK = "Tandemix probe"
local DEFAULT_SOCKET_ID = 8000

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

local e_length = ProtoExpert.new("tandemix.wrong_length", "Not 40 bytes: a client ignores it",
  expert.group.MALFORMED, expert.severity.ERROR)
local e_type = ProtoExpert.new("tandemix.unknown_type", "Unknown type: a client ignores it",
  expert.group.MALFORMED, expert.severity.ERROR)
tandemix.experts = { e_length, e_type }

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

function tandemix.dissector(buffer, pinfo, tree)
  local length = buffer:len()
  if length == 0 then return 0 end
  pinfo.cols.protocol = "TANDEMIX"
  local root = tree:add(tandemix, buffer(), "Tandemix 2004")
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

local function register(socket_id)
  local number = port_of(socket_id)
  if registered then
    udp_table:remove(registered, tandemix)
    if ipx_table then ipx_table:remove(registered, tandemix) end
  end
  udp_table:add(number, tandemix)
  if ipx_table then ipx_table:add(number, tandemix) end
  registered = number
end

function tandemix.prefs_changed()
  register(tandemix.prefs.socket_id)
end

register(DEFAULT_SOCKET_ID)
