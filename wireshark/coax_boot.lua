-- Wireshark dissector for the boot-ROM download protocol of coax adapters:
-- Request, Init, Program, ACK and Stats frames, carried in IEEE 802.3
-- length-field frames between 02:00:00:0a:08:fe (the loader) and
-- 02:00:00:0a:08:T (the boot ROM of target T).
--
-- The frames have no EtherType, so the dissector looks at Ethernet frames
-- before the Ethernet dissector does and takes those with the loader's
-- address on one side, a boot ROM address on the other, and a known frame
-- type. It follows the image checksum over the Program frames of a
-- download and compares it with the one the last frame carries.

local boot = Proto("coaxboot", "Coax Adapter Boot Protocol")

local FRAME_TYPES = { [1] = "Request", [2] = "Init", [3] = "Program", [4] = "ACK", [5] = "Stats" }
local ACK_STATUS = { [1] = "stop sending", [2] = "download complete", [3] = "checksum failed" }
local STATS_TYPES = { [1] = "receive", [2] = "transmit" }

local RX_COUNTERS = {
    "Bytes", "Frames", "Frames with FCS error", "Broadcast frames", "Multicast frames",
    "64 byte frames", "65 to 127 byte frames", "128 to 255 byte frames", "256 to 511 byte frames",
    "512 to 1023 byte frames", "1024 to max size frames", "Control frames", "out of range length/type",
    "VLAN frames", "PAUSE frames", "Frames with bad opcode", "Oversized frames", "Undersized frames",
    "Fragment frames", "In range length error", "Alignment error", "Symbol error", "MAC error",
}
local TX_COUNTERS = {
    "Bytes", "Frames", "Broadcast frames", "Multicast frames", "Underrun frames", "Control frames",
    "64 byte frames", "65 to 127 byte frames", "128 to 255 byte frames", "256 to 511 byte frames",
    "512 to 1023 byte frames", "1024 to max size frames", "VLAN frames", "PAUSE frames",
    "Oversized frames", "Collision frames", "Multi-Collision frames", "Deferred frames",
    "Late Collision frames", "Exccess Collisions", "Carrier Sense",
}

local f = {
    dst = ProtoField.ether("coaxboot.dst", "Destination"),
    src = ProtoField.ether("coaxboot.src", "Source"),
    len_type = ProtoField.uint16("coaxboot.len_type", "Length", base.DEC),
    frame_type = ProtoField.uint16("coaxboot.frame_type", "Frame type", base.DEC, FRAME_TYPES),
    xact = ProtoField.uint32("coaxboot.xact", "Transaction", base.HEX),
    hdr_format = ProtoField.uint16("coaxboot.hdr_format", "Header format", base.DEC),
    param_len = ProtoField.uint16("coaxboot.param_len", "Parameter length", base.DEC),
    hardware = ProtoField.uint32("coaxboot.hardware", "Hardware version word", base.HEX),
    hardware_text = ProtoField.string("coaxboot.hardware_version", "Hardware version"),
    software = ProtoField.string("coaxboot.software", "Boot ROM software"),
    prog = ProtoField.string("coaxboot.init.prog", "Program version"),
    main = ProtoField.uint32("coaxboot.init.main", "Entry address", base.HEX),
    fr = ProtoField.uint32("coaxboot.init.fr", "Program frames", base.DEC),
    update = ProtoField.uint32("coaxboot.init.update", "Update", base.HEX),
    il = ProtoField.uint32("coaxboot.init.il", "I-section length word", base.HEX),
    dl = ProtoField.uint32("coaxboot.init.dl", "D-section length word", base.HEX),
    cs_rf = ProtoField.uint32("coaxboot.init.cs_rf", "RF-data checksum", base.HEX),
    cs_fw = ProtoField.uint32("coaxboot.init.cs_fw", "Firmware checksum", base.HEX),
    send = ProtoField.uint16("coaxboot.send", "Frame number", base.DEC),
    next = ProtoField.uint16("coaxboot.next", "Next frame", base.DEC, { [0xffff] = "none (last)" }),
    addr = ProtoField.uint32("coaxboot.addr", "Load address", base.HEX),
    payload = ProtoField.bytes("coaxboot.payload", "Payload"),
    payload_sum = ProtoField.uint16("coaxboot.payload_sum", "Payload sum", base.HEX),
    running_cs = ProtoField.uint16("coaxboot.running_cs", "Image checksum", base.HEX),
    computed_cs = ProtoField.uint16("coaxboot.computed_cs", "Image checksum computed", base.HEX),
    cs_status = ProtoField.string("coaxboot.cs_status", "Image checksum status"),
    recv = ProtoField.uint16("coaxboot.ack.recv", "Received frame", base.DEC),
    req = ProtoField.uint16("coaxboot.ack.req", "Requested frame", base.DEC, { [0xffff] = "final" }),
    ack_status = ProtoField.uint32("coaxboot.ack.status", "Final status", base.DEC, ACK_STATUS),
    stats_type = ProtoField.uint32("coaxboot.stats.type", "Statistics", base.DEC, STATS_TYPES),
    counter = ProtoField.uint64("coaxboot.stats.counter", "Counter", base.DEC),
}
local field_list = {}
for _, field in pairs(f) do field_list[#field_list + 1] = field end
boot.fields = field_list

local ei_cut = ProtoExpert.new("coaxboot.cut", "Frame cut short", expert.group.MALFORMED, expert.severity.ERROR)
local ei_checksum = ProtoExpert.new("coaxboot.bad_checksum", "Image checksum differs from the Program frames sent",
                                    expert.group.CHECKSUM, expert.severity.WARN)
local ei_length = ProtoExpert.new("coaxboot.bad_length", "Length does not match the frame type",
                                  expert.group.MALFORMED, expert.severity.WARN)
boot.experts = { ei_cut, ei_checksum, ei_length }

local EXPECTED_LENGTH = { [1] = { 18 }, [2] = { 42 }, [3] = { 1046 }, [4] = { 22 }, [5] = { 202, 186 } }

local CUT = {}

local function need(tvb, offset, width)
    if offset + width > tvb:len() then error(CUT, 0) end
    return tvb(offset, width)
end

local function dotted(range)
    local bytes = {}
    for i = 0, 3 do
        local b = range(i, 1):uint()
        if b >= 128 then b = b - 256 end
        bytes[#bytes + 1] = tostring(b)
    end
    return table.concat(bytes, ".")
end

-- The 16-bit end-around-carry sum the loader keeps over the payloads:
-- little-endian words added to the previous value, carries folded back in.
local function fold_sum(previous, payload)
    local sum = previous
    for i = 0, payload:len() - 2, 2 do sum = sum + payload(i, 2):le_uint() end
    while sum > 0xffff do sum = bit32.band(sum, 0xffff) + bit32.rshift(sum, 16) end
    return sum
end

-- Per capture: the running sum after each Program frame, computed on the
-- first pass in capture order; an Init starts a new download.
local running_after = {}
local running_now = 0

function boot.init()
    running_after = {}
    running_now = 0
end

local function decode_program(tvb, pinfo, tree, info)
    local send = need(tvb, 24, 2)
    local next_frame = need(tvb, 26, 2)
    tree:add_le(f.send, send)
    tree:add_le(f.next, next_frame)
    tree:add_le(f.addr, need(tvb, 28, 4))
    local payload = need(tvb, 32, 1024)
    tree:add(f.payload, payload)
    tree:add(f.payload_sum, payload, fold_sum(0, payload))
    info[#info + 1] = string.format("send %d, next %d", send:le_uint(), next_frame:le_uint())
    if not pinfo.visited then
        running_now = fold_sum(running_now, payload)
        running_after[pinfo.number] = running_now
    end
    local carried = need(tvb, 1056, 4)
    tree:add(f.running_cs, carried, carried:uint())
    if next_frame:le_uint() == 0xffff then
        local computed = running_after[pinfo.number]
        if computed then
            tree:add(f.computed_cs, carried, computed)
            local good = computed == carried:uint()
            tree:add(f.cs_status, carried, good and "good" or "bad")
            if not good then tree:add_proto_expert_info(ei_checksum) end
            info[#info + 1] = string.format("checksum 0x%04x %s", carried:uint(), good and "good" or "bad")
        end
    end
end

local function decode_stats(tvb, tree, info)
    tree:add_le(f.send, need(tvb, 24, 2))
    tree:add_le(f.next, need(tvb, 26, 2))
    local kind = need(tvb, 28, 4)
    tree:add_le(f.stats_type, kind)
    local names = kind:le_uint() == 1 and RX_COUNTERS or kind:le_uint() == 2 and TX_COUNTERS or {}
    info[#info + 1] = (STATS_TYPES[kind:le_uint()] or "unknown") .. " statistics"
    for i, name in ipairs(names) do
        local range = need(tvb, 32 + 8 * (i - 1), 8)
        local value = UInt64.new(range(4, 4):le_uint(), range(0, 4):le_uint())
        tree:add(f.counter, range, value, string.format("%s: %s", name, tostring(value)))
    end
end

local function decode(tvb, pinfo, tree, info)
    tree:add(f.dst, need(tvb, 0, 6))
    tree:add(f.src, need(tvb, 6, 6))
    local len_type = need(tvb, 12, 2)
    tree:add(f.len_type, len_type)
    local type_range = need(tvb, 14, 2)
    local frame_type = type_range:uint()
    tree:add(f.frame_type, type_range)
    info[#info + 1] = FRAME_TYPES[frame_type] or string.format("type %d", frame_type)
    local length_ok = false
    for _, expected in ipairs(EXPECTED_LENGTH[frame_type] or {}) do
        if len_type:uint() == expected then length_ok = true end
    end
    if not length_ok then tree:add_proto_expert_info(ei_length) end
    local xact = need(tvb, 16, 4)
    tree:add(f.xact, xact)
    info[#info + 1] = string.format("xact 0x%08x", xact:uint())
    tree:add(f.hdr_format, need(tvb, 20, 2))
    tree:add(f.param_len, need(tvb, 22, 2))
    if frame_type == 1 then
        local hardware = need(tvb, 24, 4)
        tree:add_le(f.hardware, hardware)
        local word = hardware:le_uint()
        tree:add(f.hardware_text, hardware, string.format("%d.%d", bit32.rshift(word, 16), bit32.band(word, 0xff)))
        tree:add(f.software, need(tvb, 28, 4), dotted(tvb(28, 4)))
    elseif frame_type == 2 then
        if not pinfo.visited then running_now = 0 end
        tree:add(f.prog, need(tvb, 24, 4), dotted(tvb(24, 4)))
        tree:add_le(f.main, need(tvb, 28, 4))
        local frames = need(tvb, 32, 4)
        tree:add_le(f.fr, frames)
        info[#info + 1] = string.format("%d frames", frames:le_uint())
        tree:add_le(f.update, need(tvb, 36, 4))
        tree:add_le(f.il, need(tvb, 40, 4))
        tree:add_le(f.dl, need(tvb, 44, 4))
        tree:add_le(f.cs_rf, need(tvb, 48, 4))
        tree:add_le(f.cs_fw, need(tvb, 52, 4))
    elseif frame_type == 3 then
        decode_program(tvb, pinfo, tree, info)
    elseif frame_type == 4 then
        local recv = need(tvb, 24, 2)
        local req = need(tvb, 26, 2)
        tree:add_le(f.recv, recv)
        tree:add_le(f.req, req)
        info[#info + 1] = string.format("recv %d, req %d", recv:le_uint(), req:le_uint())
        local status = need(tvb, 32, 4)
        if req:le_uint() == 0xffff then
            tree:add(f.ack_status, status)
            info[#info + 1] = ACK_STATUS[status:uint()] or string.format("status %d", status:uint())
        end
    elseif frame_type == 5 then
        decode_stats(tvb, tree, info)
    end
end

local function looks_like_boot_frame(tvb)
    if tvb:len() < 16 then return false end
    if tvb(12, 2):uint() > 1500 then return false end
    local frame_type = tvb(14, 2):uint()
    if not FRAME_TYPES[frame_type] then return false end
    local loader = "0200000a08fe"
    local dst, src = tostring(tvb(0, 6):bytes()):lower(), tostring(tvb(6, 6):bytes()):lower()
    local from_loader = src == loader and dst:sub(1, 10) == "0200000a08"
    local to_loader = dst == loader and src:sub(1, 10) == "0200000a08"
    if frame_type == 2 or frame_type == 3 then return from_loader end
    return to_loader
end

local function dissect(tvb, pinfo, tree)
    pinfo.cols.protocol = "COAXBOOT"
    pinfo.cols.src = tostring(tvb(6, 6):ether())
    pinfo.cols.dst = tostring(tvb(0, 6):ether())
    local subtree = tree:add(boot, tvb())
    local info = {}
    local ok, err = pcall(decode, tvb, pinfo, subtree, info)
    if not ok then
        if err ~= CUT then error(err, 0) end
        subtree:add_proto_expert_info(ei_cut)
        info[#info + 1] = "[frame cut short]"
    end
    pinfo.cols.info = table.concat(info, ", ")
    return tvb:len()
end

boot.dissector = dissect

boot:register_heuristic("eth", function(tvb, pinfo, tree)
    if not looks_like_boot_frame(tvb) then return false end
    dissect(tvb, pinfo, tree)
    return true
end)
