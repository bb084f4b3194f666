-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Drives Ardour 7's headless Lua interpreter (ardour7-lua) as an independent host for the plug-in.
-- run-ardour.sh runs one mode per process (every mode takes lib=, the path of ardour-plugin.lua):
--   render   dir= name= rate= wav= frames= channels= type=lv2|vst3|none plugin= export= preset=
--            [disable=1] [program=NAME] [strict=0] [buffer=N] [param:NAME=VALUE[@MIN:MAX[:CENTRE]] ...]
--            new session, the recording placed at 0, the plug-in inserted and set, saved, exported
--   reload   dir= name= preset= [export=]
--            the saved session loaded again, its values printed, optionally exported again
-- Lines for the wrapper start with an upper-case tag (PARAM, LATENCY, EXPORT, ...).
-- Ardour 7.3 may crash while exporting or quitting: every line is flushed as it is printed, and
-- the wrapper judges a run by its lines and files, never by the exit status.

local print = function(...)
	local t = {}
	for i = 1, select("#", ...) do t[i] = tostring(select(i, ...)) end
	io.stdout:write(table.concat(t, "\t"), "\n")
	io.stdout:flush()
end

local function fail(msg)
	print("FAIL " .. msg)
	error(msg, 0)
end

-- Lua references to routes or processors keep them alive, and closing a session with any left
-- crashes Ardour 7.3: each phase runs in a function, and its locals are collected before closing.
local function close()
	collectgarbage()
	collectgarbage()
	close_session()
end

local opt, params = {}, {}
for i = 1, #arg do
	local a = arg[i]
	local pk, pv = a:match("^param:([^=]+)=(.*)$")
	if pk then
		-- VALUE or VALUE@MIN:MAX[:CENTRE]. Ardour holds a VST3 control normalised (0..1); the range
		-- maps a plain value onto it the way the framework does. LV2 controls take plain values.
		local v, r = pv:match("^([^@]*)@(.*)$")
		local range
		if r then
			local lo, hi, mid = r:match("^([^:]+):([^:]+):?([^:]*)$")
			range = { tonumber(lo), tonumber(hi), tonumber(mid) }
			if not range[1] or not range[2] then fail("bad range in " .. a) end
		else
			v = pv
		end
		params[#params + 1] = { key = pk, value = tonumber(v), text = pv, range = range }
	else
		local k, v = a:match("^([%w_]+)=(.*)$")
		if k then opt[k] = v elseif not opt.mode then opt.mode = a end
	end
end

---------------------------------------------------------------------------------------------------
-- Session helpers.

local function read_file(p)
	local f = assert(io.open(p, "rb")); local s = f:read("a"); f:close(); return s
end

local function write_file(p, s)
	local f = assert(io.open(p, "wb")); f:write(s); f:close()
end

-- The plug-in's track, insert and controls, and the export, as the GUI driver finds them too.
if not opt.lib then fail("lib= (ardour-plugin.lua) is required") end
local plugin_lib = assert(loadfile(opt.lib))()
local the_plugin, plugin_controls, find_control = plugin_lib.the_plugin, plugin_lib.plugin_controls, plugin_lib.find_control
local function the_track() return plugin_lib.the_track(fail) end
local function do_export(path) plugin_lib.export(path, opt.preset, print, fail) end

local function print_params(tag, proc)
	if not proc then print("PARAMS " .. tag .. " none"); return end
	local list = plugin_controls(proc)
	print(string.format("PARAMS %s count=%d active=%s", tag, #list, tostring(proc:active())))
	for _, e in ipairs(list) do
		print(string.format("PARAM %s %s = %.6g   [%s%s, %g..%g]", tag, e.key, e.control:get_value(),
			e.property and "LV2 property " or "", e.label, e.lower, e.upper))
	end
end

local function print_latency(track, proc)
	print(string.format("LATENCY plugin=%d track_signal=%d", proc and proc:signal_latency() or 0, track:signal_latency()))
end

---------------------------------------------------------------------------------------------------
-- Placing the recording: headless Ardour has no import, so the session file gets the sources,
-- the regions and the session range written in, and is loaded again.

local function place_recording(dir, name, wavname, w)
	local path = dir .. "/" .. name .. ".ardour"
	local x = read_file(path)
	local spc = tonumber(x:match('<TempoMap[^>]-superclocks%-per%-second="(%d+)"')) or 282240000
	if (spc * w.frames) % w.rate ~= 0 then fail("the length is no whole number of superclock ticks") end
	local len = spc * w.frames // w.rate
	local counter = tonumber(x:match('id%-counter="(%d+)"'))
	local function nid() counter = counter + 1; return counter end

	local srcs, src_ids = {}, {}
	for c = 0, w.channels - 1 do
		src_ids[#src_ids + 1] = nid()
		srcs[#srcs + 1] = string.format('    <Source name="%s" type="audio" flags="" id="%d" natural-position="a0" captured-for="" channel="%d" origin="" gain="1"/>',
			wavname, src_ids[#src_ids], c)
	end
	-- A mono recording feeds both channels of the stereo track from its one source.
	local chans = {}
	for c = 0, 1 do
		local s = src_ids[math.min(c + 1, #src_ids)]
		chans[#chans + 1] = string.format('source-%d="%d" master-source-%d="%d"', c, s, c, s)
	end
	local function region(id, rname, whole)
		-- Fades off: Ardour's default 64-sample region fades would change the first and last samples.
		return string.format('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="%d" whole-file="%d" import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="a0" length="a%d@a0" sync-position="a0" ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" contents="0" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" id="%d" type="audio" first-edit="nothing" %s channels="2"/>',
			rname, whole, whole, len, id, table.concat(chans, " "))
	end
	local base = wavname:gsub("%.wav$", "")
	local whole = "    " .. region(nid(), base, 1)
	local inpl = "      " .. region(nid(), base .. ".1", 0)
	local range = string.format('    <Location id="%d" name="session" start="a0" end="a%d" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>', nid(), len)

	local function fill(xml, tag, body)
		local r, n = xml:gsub("<" .. tag .. "/>", "<" .. tag .. ">\n" .. body .. "\n  </" .. tag .. ">", 1)
		if n == 0 then r, n = xml:gsub("</" .. tag .. ">", body .. "\n  </" .. tag .. ">", 1) end
		if n == 0 then fail("the session file has no <" .. tag .. ">") end
		return r
	end
	x = fill(x, "Sources", table.concat(srcs, "\n"))
	x = fill(x, "Regions", whole)
	x = fill(x, "Locations", range)
	local n
	x, n = x:gsub('(<Playlist [^>]-type="audio"[^>]-)/>', "%1>\n" .. inpl .. "\n    </Playlist>", 1)
	if n == 0 then fail("the session file has no empty audio playlist") end
	x = x:gsub('id%-counter="%d+"', 'id-counter="' .. (counter + 1) .. '"', 1)
	write_file(path, x)
	print(string.format("PLACED %s frames=%d channels=%d superclock_length=%d", wavname, w.frames, w.channels, len))
end

local function insert_plugin(track)
	local ptype = ({ lv2 = ARDOUR.PluginType.LV2, vst3 = ARDOUR.PluginType.VST3 })[opt.type]
	if not ptype then fail("unknown plug-in type " .. tostring(opt.type)) end
	-- program= loads one of the plug-in's programs the way Ardour's preset menu does.
	local p = ARDOUR.LuaAPI.new_plugin(Session, opt.plugin, ptype, opt.program or "")
	if p:isnil() then
		for i in ARDOUR.LuaAPI.list_plugins():iter() do
			if i.type == ptype then print("AVAILABLE " .. i.name .. " " .. i.unique_id) end
		end
		fail("Ardour cannot find the " .. opt.type .. " plug-in " .. opt.plugin)
	end
	if track:add_processor_by_index(p, 0, nil, true) ~= 0 then fail("cannot add the plug-in to the track") end
	local pi = p:to_plugininsert()
	local plug = pi:plugin(0)
	print(string.format("PLUGIN %s %s name=%s maker=%s id=%s in=%d out=%d plugin_in=%d plugin_out=%d",
		opt.type, opt.plugin, plug:name(), plug:maker(), plug:unique_id(),
		pi:input_streams():n_audio(), pi:output_streams():n_audio(),
		pi:natural_input_streams():n_audio(), pi:natural_output_streams():n_audio()))
	return p
end

local function set_params(proc)
	local list = plugin_controls(proc)
	for _, prm in ipairs(params) do
		local e = find_control(list, prm.key)
		if not e then fail("no parameter matches " .. prm.key) end
		if not prm.value then fail("not a number: " .. prm.key .. "=" .. prm.text) end
		local v = prm.value
		if prm.range and opt.type == "vst3" then
			-- The framework's NormalisableRange: (x - min) / (max - min), raised to the skew that
			-- puts CENTRE at 0.5.
			local lo, hi, mid = prm.range[1], prm.range[2], prm.range[3]
			v = math.min(1.0, math.max(0.0, (v - lo) / (hi - lo)))
			if mid and mid > lo and mid < hi then v = v ^ (math.log(0.5) / math.log((mid - lo) / (hi - lo))) end
		end
		if v < e.lower or v > e.upper then
			fail(string.format("%s=%g is outside %g..%g%s", prm.key, v, e.lower, e.upper,
				opt.type == "vst3" and " (a VST3 control is normalised: give NAME=VALUE@MIN:MAX[:CENTRE])" or ""))
		end
		e.control:set_value(v, PBD.GroupControlDisposition.NoGroup)
		print(string.format("SET %s -> %s = %.6g (reads %.6g)", prm.key, e.label, v, e.control:get_value()))
	end
end

---------------------------------------------------------------------------------------------------

local mode = opt.mode
local t_start = ARDOUR.LuaAPI.monotonic_time()
local function elapsed() return (ARDOUR.LuaAPI.monotonic_time() - t_start) / 1e6 end

local dir, name = opt.dir, opt.name or "tolvane"
if not dir then fail("dir= is required") end

-- The dummy backend runs the engine without a sound card; its period is the plug-in's block size.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if not backend or backend:isnil() then fail("no dummy audio backend") end
if opt.buffer then backend:set_buffer_size(math.tointeger(tonumber(opt.buffer))) end

-- A new session at the rate, with one stereo track; saved, to be closed.
local function create(rate)
	if not create_session(dir, name, rate) then fail("cannot create a session in " .. dir) end
	print(string.format("SESSION created %s rate=%d buffer=%d", dir, Session:nominal_sample_rate(), Session:get_block_size()))
	local tl = Session:new_audio_track(2, 2, nil, 1, "vocal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tl:size() ~= 1 then fail("cannot add a track") end
	-- Ports are connected by a thread of their own; let it run before saving.
	ARDOUR.LuaAPI.wait_for_process_callback(4, 2000)
	Session:save_state("", false, false, false, false, false)
end

-- The transport rolled from a sample for a while and stopped, as a user listening does; with
-- rounds, sent back to the start that many times while it rolls (what a loop does), then stopped
-- half a round later.
local function roll_for(from, seconds, rounds)
	local src = ARDOUR.TransportRequestSource.TRS_UI
	Session:request_locate(from, false, ARDOUR.LocateTransportDisposition.MustStop, src)
	ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
	Session:request_roll(src)
	for _ = 1, rounds or 0 do
		ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6))
		Session:request_locate(from, false, ARDOUR.LocateTransportDisposition.MustRoll, src)
	end
	ARDOUR.LuaAPI.usleep(math.floor(seconds * (rounds and 0.5 or 1) * 1e6))
	Session:request_stop(false, false, src)
	-- The stop finishes in Ardour's own threads, later on a busy machine; the export waits for it,
	-- as a user pressing export after stopping does.
	local deadline = ARDOUR.LuaAPI.monotonic_time() + 10e6
	repeat
		ARDOUR.LuaAPI.wait_for_process_callback(1, 1000)
	until Session:transport_stopped() or ARDOUR.LuaAPI.monotonic_time() > deadline
	if not Session:transport_stopped() then fail("the transport did not stop") end
	ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
end

-- Recording the ride lane as a user does: the transport rolled from the start in each automation
-- state of passes= (Write, Touch, Latch, Play), stopped, rolled again at once; what the lane holds
-- after each pass is printed. Ardour turns Write into Touch when the transport stops.
local function ride_passes(proc)
	local e = find_control(plugin_controls(proc), "ride")
	if not e then fail("no Ride control") end
	local ac = e.control
	local seconds = tonumber(opt.pass_seconds) or 3
	for state in opt.passes:gmatch("[^,]+") do
		ac:set_automation_state(ARDOUR.AutoState[state])
		roll_for(0, seconds)
		local events = ac:alist():events():size()
		print(string.format("PASS %s events=%d state_after=%d", state, events, ac:automation_state()))
	end
	-- Read: the lane plays back into the plug-in.
	ac:set_automation_state(ARDOUR.AutoState.Play)
	print("PASSES survived")
end

-- The Ride lane written from a CSV of seconds,dB (tolvane-render --write-ride), every
-- lane_step-th point, and played back (Play), as a lane recorded and edited in Ardour would be.
-- Ardour holds a VST3 control normalised, an LV2 one plain.
local function write_lane(proc)
	local e = find_control(plugin_controls(proc), "ride")
	if not e then fail("no Ride control") end
	local al = e.control:alist()
	local rate = Session:nominal_sample_rate()
	local step = math.tointeger(tonumber(opt.lane_step) or 1)
	local n, points = 0, 0
	for line in io.lines(opt.lane) do
		local t, db = line:match("^([%d.eE+-]+),([%d.eE+-]+)$")
		if t then
			if n % step == 0 then
				local v = tonumber(db)
				if opt.type == "vst3" then v = (v + 12) / 24 end
				-- The lane's first point may lie a few samples before the session's start.
				al:add(Temporal.timepos_t(math.max(0, math.floor(tonumber(t) * rate + 0.5))), v, false, false)
				points = points + 1
			end
			n = n + 1
		end
	end
	e.control:set_automation_state(ARDOUR.AutoState.Play)
	print(string.format("LANE %d of %d points, state=%d", points, n, e.control:automation_state()))
end

-- Loaded again with the recording in place: the plug-in goes first on the track, gets its
-- values, the session is saved (before the export, which is where Ardour 7.3 tends to crash).
local function setup_and_export()
	if not load_session(dir, name) then fail("cannot load the session again") end
	local track = the_track()
	local pl = track:playlist()
	for r in pl:region_list():iter() do
		print(string.format("REGION %s position=%d length=%d start=%d channels=%d", r:name(), r:position():samples(),
			r:length():samples(), r:start():samples(), r:to_audioregion():n_channels()))
	end
	if pl:n_regions() ~= 1 then fail("the playlist has " .. pl:n_regions() .. " regions") end
	Session:cfg():set_use_region_fades(false)
	Session:cfg():set_use_transport_fades(false)
	-- Disk playback only; the panners bypassed so that each channel reaches the master at unity.
	track:input():disconnect_all(nil)
	track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
	track:panner_shell():set_bypassed(true)
	Session:master_out():panner_shell():set_bypassed(true)
	-- The track's outputs to the master's inputs, one to one, and nothing else: a connection missed
	-- when the session was made would export silence.
	local out, min = track:output(), Session:master_out():input()
	local routing = {}
	for i = 0, out:n_ports():n_audio() - 1 do
		local p, want = out:audio(i), min:audio(i):name()
		if not p:connected_to(want) then
			p:disconnect_all()
			p:connect(want)
		end
		routing[#routing + 1] = p:name() .. " -> " .. (p:connected_to(want) and want or "nothing")
	end
	print("ROUTING " .. table.concat(routing, ", "))
	-- Strict I/O, as a track added in Ardour's window has it by default.
	if opt.strict ~= "0" then track:set_strict_io(true) end

	local proc
	if opt.type ~= "none" then
		proc = insert_plugin(track)
		print_params("inserted", proc)
		set_params(proc)
		if opt.disable == "1" then
			proc:deactivate()
			print("DISABLED the plug-in insert is deactivated (Ardour's own processor bypass)")
		end
		-- Values reach the plug-in in the next cycles (LV2 properties as patch:Set messages).
		ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
		print_params("set", proc)
	end
	print_latency(track, proc)
	Session:save_state("", false, false, false, false, false)
	print("SAVED " .. dir .. "/" .. name .. ".ardour")

	if opt.lane then write_lane(proc) end
	if opt.listen then
		-- listen=FROM:SECONDS: a passage played (and stopped) before the export.
		local from, seconds = opt.listen:match("^([%d.]+):([%d.]+)$")
		if not from then fail("listen= takes FROM:SECONDS") end
		roll_for(math.floor(tonumber(from) * Session:nominal_sample_rate()), tonumber(seconds))
		print(string.format("LISTENED %s s from %s s", seconds, from))
	end
	if opt.loop then
		-- loop=FROM:TO: that range played twice round, the transport sent back to FROM while it
		-- rolls (what a loop does), then stopped, before the export.
		local a, b = opt.loop:match("^([%d.]+):([%d.]+)$")
		if not a then fail("loop= takes FROM:TO") end
		roll_for(math.floor(a * Session:nominal_sample_rate()), b - a, 2)
		print(string.format("LOOPED %s..%s s", a, b))
	end
	if opt.passes then ride_passes(proc) end
	do_export(opt.export)
	print_latency(track, proc)
	print_params("after-export", proc)
end

local function reload()
	if not load_session(dir, name) then fail("cannot load " .. dir) end
	local track = the_track()
	local proc = the_plugin(track)
	ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
	print_params("reloaded", proc)
	print_latency(track, proc)
	if opt.export and opt.export ~= "" then
		do_export(opt.export)
		print_latency(track, proc)
	end
end

if mode == "render" then
	local rate = math.tointeger(tonumber(opt.rate))
	-- The recording's shape, as the wrapper read it with soxi.
	local w = { rate = rate, frames = math.tointeger(tonumber(opt.frames)), channels = math.tointeger(tonumber(opt.channels)) }
	if not w.frames or not w.channels then fail("frames= and channels= are required") end
	if w.channels > 2 then fail("only a mono or stereo recording") end

	create(rate)
	close()

	-- The recording goes into the session's own audio folder, then into the session file.
	local audiofiles = dir .. "/interchange/" .. dir:match("([^/]+)/*$") .. "/audiofiles"
	if not ARDOUR.LuaAPI.file_test(audiofiles, ARDOUR.LuaAPI.FileTest.IsDir) then fail("no folder " .. audiofiles) end
	local wavname = "recording.wav"
	write_file(audiofiles .. "/" .. wavname, read_file(opt.wav))
	place_recording(dir, name, wavname, w)

	setup_and_export()
	print(string.format("DONE render %.2f s", elapsed()))
	close()
elseif mode == "reload" then
	reload()
	print(string.format("DONE reload %.2f s", elapsed()))
	close()
else
	fail("unknown mode " .. tostring(mode))
end
