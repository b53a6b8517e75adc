-- Wireshark dissector for the coax adapter management protocol
-- (EtherType 0x8870): requests from the host, the adapter's responses,
-- notifications, device text and log frames, and the boot request.
--
-- Every field is read only after checking that the captured frame holds it;
-- a frame cut short ends its decoding with one "frame cut short" note.

local mgmt = Proto("coaxmgmt", "Coax Adapter Management Protocol")

local CTRL_NAMES = {
    [0x0001] = "BootReq",
    [0x0201] = "DisableOp", [0x0202] = "EnableOp", [0x0203] = "SetParam", [0x0204] = "GetParam",
    [0x0207] = "FwUpgrade", [0x0208] = "SetWatchdog", [0x0209] = "ReCalibrate", [0x020a] = "CfgRecovery",
    [0x0281] = "DisableOp response", [0x0282] = "EnableOp response",
    [0x0283] = "SetParam response", [0x0284] = "GetParam response",
    [0xfffc] = "DevLog", [0xfffd] = "DevText",
}
for code = 0x0290, 0x029f do CTRL_NAMES[code] = string.format("Notify %d", code - 0x0290) end

local SET_OPS = { [0x00010001] = "span", [0x00020001] = "continuous transmission" }
local GET_OPS = {
    [2] = "MAC control", [3] = "PHY control", [4] = "link profiles", [7] = "full-mesh rates",
    [10] = "all statistics", [12] = "version", [20] = "power state", [26] = "enable parameters",
    [28] = "enable parameters on flash", [31] = "RF calibration", [0x00020001] = "frequency offset",
}

-- The adapter's status words by response code; the library's own codes
-- never travel on the wire.
local STATUS_NAMES = {
    [0x0281] = { [0] = "Success", [-1] = "Failed" },
    [0x0282] = { [0] = "Success", [-1] = "Failed", [-2] = "InvalidParameters", [-3] = "MocaPhyFailure",
                 [-4] = "MocaMacFailure", [-5] = "AlreadyEnabled" },
    [0x0284] = { [0] = "Success", [-1] = "Failed", [-2] = "Unsupported", [-3] = "InvalidParameter",
                 [-4] = "NotAvailable" },
}

local CATEGORY_NAMES = {
    [0] = "Off", "Fatal", "Critical", "Error", "Warning", "Notice", "Info", "Debug",
    "Retrans_Debug", "Ofdma_Debug", "Agc_Debug", "Alloc_Debug", "Odl_Debug", "Mod_Debug",
    "Privacy_Debug", "AutoIq_Debug", "Concat_Debug", "Lmo_Debug", "Cfo_Debug", "Cam_Debug",
    "BackupNc_Debug", "Delay_Debug", "Taboo_Debug", "ProfileSeq_Debug", "PwrMgmt_Debug",
    "ProbeBuf_Debug", "PQoS_Debug", "Frag_Debug", "L2me_Debug", "RfCal_Debug", "Avb_Debug",
    "T3Probe_Debug",
}
for index = 32, 255 do CATEGORY_NAMES[index] = "Unknown_Debug" end

local PREFERRED_NC = { [3] = "automatic", [4] = "preferred" }

local f = {
    ctrl = ProtoField.uint16("coaxmgmt.ctrl", "Control", base.HEX, CTRL_NAMES),
    seq = ProtoField.uint32("coaxmgmt.seq", "Sequence", base.DEC),
    hdr_format = ProtoField.uint16("coaxmgmt.hdr_format", "Header format", base.DEC),
    length = ProtoField.uint16("coaxmgmt.length", "Length", base.DEC),
    op_id = ProtoField.uint32("coaxmgmt.op_id", "Operation", base.HEX),
    op_name = ProtoField.string("coaxmgmt.op_name", "Operation name"),
    args = ProtoField.bytes("coaxmgmt.args", "Arguments"),
    status = ProtoField.int32("coaxmgmt.status", "Status", base.DEC),
    status_name = ProtoField.string("coaxmgmt.status_name", "Status name"),
    data = ProtoField.bytes("coaxmgmt.data", "Result data"),
    -- GetParam arguments
    node_mask = ProtoField.uint32("coaxmgmt.node_mask", "Node mask", base.HEX),
    profile_node = ProtoField.uint32("coaxmgmt.profile.node", "Node", base.DEC),
    profile_selector = ProtoField.uint32("coaxmgmt.profile.selector", "Selector", base.DEC),
    profile_code = ProtoField.uint32("coaxmgmt.profile.code", "Profile code", base.DEC),
    argument = ProtoField.uint32("coaxmgmt.argument", "Argument", base.HEX),
    watchdog = ProtoField.uint32("coaxmgmt.watchdog", "Watchdog value", base.DEC),
    -- SetParam arguments
    span_flags = ProtoField.uint32("coaxmgmt.span.flags", "Span flags", base.HEX),
    span_mac = ProtoField.ether("coaxmgmt.span.mac", "Span MAC address"),
    span_arg4 = ProtoField.uint32("coaxmgmt.span.arg4", "Argument 4", base.DEC),
    span_arg3 = ProtoField.uint32("coaxmgmt.span.arg3", "Argument 3", base.DEC),
    ctx_channels = ProtoField.uint32("coaxmgmt.conttx.channels", "Channel pair", base.HEX),
    -- Version
    fw_version = ProtoField.uint32("coaxmgmt.version.fw_version", "Firmware version word", base.HEX),
    fw_text = ProtoField.string("coaxmgmt.version.fw", "Firmware version"),
    -- MAC control
    link_status = ProtoField.uint32("coaxmgmt.mac.link_status", "Link status", base.DEC),
    my_node_id = ProtoField.uint8("coaxmgmt.mac.my_node_id", "Own node", base.DEC),
    nc_node_id = ProtoField.uint8("coaxmgmt.mac.nc_node_id", "Network coordinator", base.DEC),
    node_count = ProtoField.uint32("coaxmgmt.mac.node_count", "Node count", base.DEC),
    node_id = ProtoField.uint8("coaxmgmt.node.id", "Node id", base.DEC),
    node_version = ProtoField.uint32("coaxmgmt.node.version_word", "Version word", base.HEX),
    node_mac = ProtoField.ether("coaxmgmt.node.mac", "MAC address"),
    node_rate = ProtoField.uint32("coaxmgmt.node.phy_rate", "PHY rate (bit/s)", base.DEC),
    node_power = ProtoField.int16("coaxmgmt.node.power_dbm", "Power (dBm)", base.DEC),
    record_count = ProtoField.uint32("coaxmgmt.fmr.record_count", "Full-mesh-rate records", base.DEC),
    cp_len = ProtoField.uint8("coaxmgmt.profile.cp_len", "Cyclic-prefix length", base.DEC),
    bits = ProtoField.uint32("coaxmgmt.profile.bits", "Bits per symbol (bit-loading sum)", base.DEC),
    power_count = ProtoField.uint32("coaxmgmt.power.count", "Power-state words", base.DEC),
    word = ProtoField.uint32("coaxmgmt.word", "Word", base.HEX),
    -- Enable-parameter block
    en_mac = ProtoField.ether("coaxmgmt.enable.mac_address", "MAC address"),
    en_qam256 = ProtoField.uint8("coaxmgmt.enable.tx_qam256", "QAM-256", base.DEC),
    en_backoff = ProtoField.uint8("coaxmgmt.enable.beacon_backoff", "Beacon back-off", base.DEC),
    en_lof = ProtoField.uint32("coaxmgmt.enable.lof", "LOF (25 MHz units)", base.DEC),
    en_lof_mhz = ProtoField.uint32("coaxmgmt.enable.lof_mhz", "Channel (MHz)", base.DEC),
    en_scan = ProtoField.uint32("coaxmgmt.enable.scan_mask", "Scan mask", base.HEX),
    en_plan = ProtoField.uint32("coaxmgmt.enable.plan", "Channel plan", base.HEX),
    en_offset = ProtoField.uint32("coaxmgmt.enable.offset_mask", "Offset mask", base.HEX),
    en_const_power = ProtoField.uint32("coaxmgmt.enable.constant_power", "Constant power", base.DEC),
    en_max_power = ProtoField.uint16("coaxmgmt.enable.max_power", "Maximum power", base.DEC),
    en_dig_offset = ProtoField.uint16("coaxmgmt.enable.dig_offset", "Digital offset", base.DEC),
    en_mode = ProtoField.uint32("coaxmgmt.enable.mode", "Preferred NC mode", base.DEC, PREFERRED_NC),
    en_pw_enabled = ProtoField.uint32("coaxmgmt.enable.password_enabled", "Privacy", base.DEC),
    en_password = ProtoField.bytes("coaxmgmt.enable.password", "Privacy password (not shown)"),
    en_moca_mode = ProtoField.uint8("coaxmgmt.enable.moca_mode", "MoCA mode", base.DEC),
    en_switches = ProtoField.bytes("coaxmgmt.enable.switches", "Switches (update LOF .. dual map)"),
    en_update_flash = ProtoField.uint8("coaxmgmt.enable.update_to_flash", "Update to flash (0 = yes)", base.DEC),
    en_factory = ProtoField.uint8("coaxmgmt.enable.factory_cfg", "Factory marker", base.HEX),
    en_band = ProtoField.uint8("coaxmgmt.enable.moca_band", "Band selector", base.DEC),
    -- Device messages
    dev_code = ProtoField.uint32("coaxmgmt.dev.code", "Code", base.HEX),
    dev_text = ProtoField.string("coaxmgmt.dev.text", "Text"),
    log_format = ProtoField.string("coaxmgmt.log.format", "Format"),
    log_category = ProtoField.uint8("coaxmgmt.log.category", "Category", base.DEC, CATEGORY_NAMES),
    log_arg = ProtoField.uint32("coaxmgmt.log.arg", "Argument", base.DEC),
    log_uptime = ProtoField.uint32("coaxmgmt.log.uptime", "Uptime (s)", base.DEC),
    log_line = ProtoField.string("coaxmgmt.log.line", "Line"),
    notify = ProtoField.bytes("coaxmgmt.notify", "Notification"),
}
local field_list = {}
for _, field in pairs(f) do field_list[#field_list + 1] = field end
mgmt.fields = field_list

local ei_cut = ProtoExpert.new("coaxmgmt.cut", "Frame cut short", expert.group.MALFORMED, expert.severity.ERROR)
local ei_unknown = ProtoExpert.new("coaxmgmt.unknown_ctrl", "Unknown control field",
                                   expert.group.UNDECODED, expert.severity.WARN)
mgmt.experts = { ei_cut, ei_unknown }

-- A decoder that meets the end of the captured bytes raises CUT; the
-- dissector turns it into the one note above.
local CUT = {}

-- Offsets below count from the first byte of the destination address, as
-- the frame layouts do; the dissector is handed the bytes after the
-- 14-byte Ethernet header.
local ETH = 14

local function need(tvb, offset, width)
    if offset - ETH + width > tvb:len() then error(CUT, 0) end
    return tvb(offset - ETH, width)
end

-- As much of offset..offset+width as was captured, for a subtree's extent.
local function part(tvb, offset, width)
    local available = math.min(width, tvb:len() - (offset - ETH))
    if available <= 0 then error(CUT, 0) end
    return tvb(offset - ETH, available)
end

-- Text ending at its NUL, or at the end of its field or of the frame.
local function bounded_text(tvb, offset, width)
    local range = part(tvb, offset, width)
    local text = range:raw()
    local nul = text:find("\0", 1, true)
    if nul then return range, text:sub(1, nul - 1) end
    return range, text
end

local function add_op(tree, tvb, offset, names)
    local range = need(tvb, offset, 4)
    local op = range:uint()
    tree:add(f.op_id, range)
    local name = names[op] or "unknown"
    tree:add(f.op_name, range, name)
    return op, name
end

local function decode_enable_block(tvb, tree, offset)
    local block = tree:add(mgmt, part(tvb, offset, 80), "Enable-parameter block")
    block:add(f.en_mac, need(tvb, offset, 6))
    block:add(f.en_qam256, need(tvb, offset + 6, 1))
    block:add(f.en_backoff, need(tvb, offset + 7, 1))
    local lof = need(tvb, offset + 8, 4)
    block:add(f.en_lof, lof)
    block:add(f.en_lof_mhz, lof, lof:uint() * 25)
    block:add(f.en_scan, need(tvb, offset + 12, 4))
    block:add(f.en_plan, need(tvb, offset + 16, 4))
    block:add(f.en_offset, need(tvb, offset + 20, 4))
    block:add(f.en_const_power, need(tvb, offset + 28, 4))
    block:add(f.en_max_power, need(tvb, offset + 32, 2))
    block:add(f.en_dig_offset, need(tvb, offset + 34, 2))
    block:add(f.en_mode, need(tvb, offset + 36, 4))
    block:add(f.en_pw_enabled, need(tvb, offset + 40, 4))
    block:add(f.en_password, need(tvb, offset + 44, 18))
    block:add(f.en_moca_mode, need(tvb, offset + 62, 1))
    block:add(f.en_switches, need(tvb, offset + 63, 10))
    block:add(f.en_update_flash, need(tvb, offset + 73, 1))
    block:add(f.en_factory, need(tvb, offset + 74, 1))
    block:add(f.en_band, need(tvb, offset + 76, 1))
    need(tvb, offset + 77, 3)
end

local function decode_request(ctrl, tvb, tree, info)
    if ctrl == 0x0202 then
        decode_enable_block(tvb, tree, 24)
    elseif ctrl == 0x0208 then
        tree:add_le(f.watchdog, need(tvb, 24, 4))
    elseif ctrl == 0x0203 then
        local op, name = add_op(tree, tvb, 24, SET_OPS)
        info[#info + 1] = name
        if op == 0x00010001 then
            tree:add(f.span_flags, need(tvb, 28, 4))
            tree:add(f.span_mac, need(tvb, 32, 6))
            tree:add(f.span_arg4, need(tvb, 40, 4))
            tree:add(f.span_arg3, need(tvb, 44, 4))
        elseif op == 0x00020001 then
            tree:add(f.args, need(tvb, 28, 4))
            tree:add(f.ctx_channels, need(tvb, 32, 4))
            tree:add(f.args, need(tvb, 36, 16))
        end
    elseif ctrl == 0x0204 then
        local op, name = add_op(tree, tvb, 24, GET_OPS)
        info[#info + 1] = name
        if op == 4 then
            tree:add(f.profile_node, need(tvb, 28, 4))
            tree:add(f.profile_selector, need(tvb, 32, 4))
            local code = need(tvb, 36, 4)
            tree:add(f.profile_code, code):append_text(string.format(" (profile %d)", code:uint() - 128))
        elseif op == 7 then
            tree:add(f.node_mask, need(tvb, 28, 4))
        elseif op == 31 or op == 0x00020001 then
            tree:add(f.argument, need(tvb, 28, 4))
        end
    end
end

local function firmware_text(word)
    local beta = bit32.btest(word, 0x80000000) and " beta" or ""
    local series = bit32.btest(word, 0x40000000) and "G2" or "v2"
    return string.format("%s.%d.%d%s", series, bit32.band(bit32.rshift(word, 16), 0x3fff),
                         bit32.band(word, 0xffff), beta)
end

local function decode_mac_control(tvb, tree, base_offset)
    tree:add(f.link_status, need(tvb, base_offset + 4, 4))
    tree:add(f.my_node_id, need(tvb, base_offset + 12, 1))
    tree:add(f.nc_node_id, need(tvb, base_offset + 13, 1))
    local count_range = need(tvb, base_offset + 16, 4)
    tree:add(f.node_count, count_range)
    local count = math.min(count_range:uint(), 16)
    for n = 0, count - 1 do
        local entry = base_offset + 20 + 40 * n
        local node = tree:add(mgmt, part(tvb, entry, 40), string.format("Node entry %d", n))
        node:add(f.node_id, need(tvb, entry + 1, 1))
        node:add(f.node_version, need(tvb, entry + 4, 4))
        node:add(f.node_mac, need(tvb, entry + 8, 6))
        node:add(f.node_rate, need(tvb, entry + 16, 4))
        node:add(f.node_power, need(tvb, entry + 30, 2))
        need(tvb, entry + 36, 4)
    end
end

local function decode_link_profile(tvb, tree, base_offset)
    tree:add(f.cp_len, need(tvb, base_offset + 15, 1))
    local table_range = need(tvb, base_offset + 36, 256)
    local bits = 0
    for i = 0, 255 do
        local byte = table_range(i, 1):uint()
        bits = bits + bit32.rshift(byte, 4) + bit32.band(byte, 0x0f)
    end
    tree:add(f.bits, table_range, bits)
end

local function decode_result(op, tvb, tree, info)
    local base_offset = 32
    if tvb:len() > base_offset - ETH then tree:add(f.data, part(tvb, base_offset, tvb:len())) end
    if op == 12 then
        local word = need(tvb, base_offset + 8, 4)
        tree:add(f.fw_version, word)
        local text = firmware_text(word:uint())
        tree:add(f.fw_text, word, text)
        info[#info + 1] = text
    elseif op == 2 then
        decode_mac_control(tvb, tree, base_offset)
    elseif op == 26 or op == 28 then
        decode_enable_block(tvb, tree, base_offset)
    elseif op == 7 then
        tree:add(f.record_count, need(tvb, base_offset, 4))
    elseif op == 4 then
        decode_link_profile(tvb, tree, base_offset)
    elseif op == 20 then
        tree:add(f.power_count, need(tvb, base_offset, 4))
    elseif op == 3 then
        for i = 0, 8 do tree:add(f.word, need(tvb, base_offset + 4 * i, 4)) end
    elseif op == 0x00020001 or op == 31 then
        tree:add(f.word, need(tvb, base_offset, 4))
    end
end

local function decode_response(ctrl, tvb, tree, info)
    local status_range = need(tvb, 24, 4)
    local status = status_range:int()
    tree:add(f.status, status_range)
    local names = STATUS_NAMES[ctrl]
    local status_name
    if names then
        status_name = names[status] or string.format("unknown (0x%08x)", status % 0x100000000)
    else
        status_name = status == 0 and "Success" or string.format("0x%08x", status % 0x100000000)
    end
    tree:add(f.status_name, status_range, status_name)
    if ctrl == 0x0283 or ctrl == 0x0284 then
        local op, name = add_op(tree, tvb, 28, ctrl == 0x0283 and SET_OPS or GET_OPS)
        info[#info + 1] = name
        if ctrl == 0x0284 and status == 0 then decode_result(op, tvb, tree, info) end
    end
    info[#info + 1] = status_name
end

-- The format with its integer conversions filled from the four argument
-- words; any other conversion is shown as written.
local function expand_log(format, args)
    local next_arg = 1
    return (format:gsub("%%([-+ #0]*%d*)([%%cdiuxXo]?)", function(flags, conversion)
        if conversion == "%" then return "%" end
        if conversion == "" then return "%" .. flags end
        local value = args[next_arg] or 0
        next_arg = next_arg + 1
        if conversion == "d" or conversion == "i" then
            if value >= 0x80000000 then value = value - 0x100000000 end
            conversion = "d"
        elseif conversion == "u" then
            conversion = "d"
        end
        local ok, text = pcall(string.format, "%" .. flags .. conversion, value)
        return ok and text or ("%" .. flags .. conversion)
    end))
end

local function decode_dev_log(tvb, tree, info)
    local code = need(tvb, 24, 4)
    tree:add(f.dev_code, code)
    local format_range, format = bounded_text(tvb, 28, 79)
    tree:add(f.log_format, format_range, format)
    local category = need(tvb, 107, 1)
    tree:add(f.log_category, category)
    local args = {}
    for i = 0, 3 do
        local arg = need(tvb, 108 + 4 * i, 4)
        tree:add_le(f.log_arg, arg)
        args[#args + 1] = arg:le_uint()
    end
    local uptime_range = need(tvb, 124, 4)
    local uptime = uptime_range:uint()
    if uptime >= 0x80000000 then uptime = uptime - 0x100000000 end
    tree:add(f.log_uptime, uptime_range)
    local sign = uptime < 0 and -1 or 1
    local magnitude = math.abs(uptime)
    local line = string.format("%02d:%02d:%02d: 0x%08x: %s: %s", sign * math.floor(magnitude / 3600),
                               sign * math.floor(magnitude % 3600 / 60), sign * (magnitude % 60), code:uint(),
                               CATEGORY_NAMES[category:uint()], expand_log(format, args))
    tree:add(f.log_line, need(tvb, 24, 104), line)
    info[#info + 1] = line
end

local function decode(tvb, tree, info)
    local ctrl_range = need(tvb, 14, 2)
    local ctrl = ctrl_range:uint()
    tree:add(f.ctrl, ctrl_range)
    info[#info + 1] = CTRL_NAMES[ctrl] or string.format("ctrl 0x%04x", ctrl)
    tree:add(f.seq, need(tvb, 16, 4))
    tree:add(f.hdr_format, need(tvb, 20, 2))
    tree:add(f.length, need(tvb, 22, 2))
    if ctrl >= 0x0201 and ctrl <= 0x020a then
        decode_request(ctrl, tvb, tree, info)
    elseif ctrl >= 0x0280 and ctrl <= 0x028f then
        decode_response(ctrl, tvb, tree, info)
    elseif ctrl >= 0x0290 and ctrl <= 0x029f then
        tree:add(f.notify, part(tvb, 24, 532))
    elseif ctrl == 0xfffd then
        tree:add(f.dev_code, need(tvb, 24, 4))
        local range, text = bounded_text(tvb, 28, tvb:len())
        tree:add(f.dev_text, range, text)
        info[#info + 1] = text
    elseif ctrl == 0xfffc then
        decode_dev_log(tvb, tree, info)
    elseif ctrl ~= 0x0001 then
        tree:add_proto_expert_info(ei_unknown)
    end
end

function mgmt.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "COAXMGMT"
    local subtree = tvb:len() > 0 and tree:add(mgmt, tvb()) or tree:add(mgmt)
    local info = {}
    local ok, err = pcall(decode, tvb, subtree, info)
    if not ok then
        if err ~= CUT then error(err, 0) end
        subtree:add_proto_expert_info(ei_cut)
        info[#info + 1] = "[frame cut short]"
    end
    pinfo.cols.info = table.concat(info, ", ")
    return tvb:len()
end

DissectorTable.get("ethertype"):add(0x8870, mgmt)
