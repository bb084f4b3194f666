-- Drives Ardour 7's headless Lua interpreter (ardour7-lua) as an independent host for the plug-in.
-- Run by run-ardour.sh, one mode per process:
--   ardour7-lua ardour-session.lua render key=value... [param:NAME=VALUE ...]
--   ardour7-lua ardour-session.lua reload key=value...
--   ardour7-lua ardour-session.lua compare a=FILE b=FILE
-- Keys: dir, name, rate, wav, type (lv2|vst3|none), plugin (LV2 URI or plug-in name), disable=1,
-- export (output .wav), preset (export preset UUID), check (identity|aligned|none).
-- Lines meant for the wrapper start with an upper-case tag (PARAM, LATENCY, EXPORT, ALIGN, ...);
-- ardour7-lua may crash while quitting, so "DONE <mode>" marks a finished run, not the exit status.

-- stdout is a pipe: flush every line, so a crash while quitting loses nothing.
local print = function(...)
	local t = {}
	for i = 1, select("#", ...) do t[i] = tostring(select(i, ...)) end
	io.stdout:write(table.concat(t, "\t"), "\n")
	io.stdout:flush()
end

-- Lua references to routes or processors keep them alive; closing a session with any left
-- crashes Ardour 7.3, so every phase runs in a function and its locals are collected first.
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
		params[#params + 1] = { key = pk, value = tonumber(pv), text = pv }
	else
		local k, v = a:match("^([%w_]+)=(.*)$")
		if k then opt[k] = v elseif not opt.mode then opt.mode = a end
	end
end

local function fail(msg)
	print("FAIL " .. msg)
	-- The interpreter keeps going after an error in a chunk; make the wrapper see it and stop here.
	if Session and not Session:isnil() then close() end
	error(msg, 0)
end

---------------------------------------------------------------------------------------------------
-- WAV files, read with plain Lua (string.unpack), so checks need no other tool.

local function wav_open(path)
	local f = io.open(path, "rb")
	if not f then return nil, "cannot open " .. path end
	local hdr = f:read(12)
	if not hdr or #hdr < 12 or hdr:sub(1, 4) ~= "RIFF" or hdr:sub(9, 12) ~= "WAVE" then
		f:close()
		return nil, path .. " is not a RIFF/WAVE file"
	end
	local w = { f = f }
	while true do
		local ch = f:read(8)
		if not ch or #ch < 8 then break end
		local id, size = ch:sub(1, 4), string.unpack("<I4", ch, 5)
		if id == "fmt " then
			local body = f:read(size + (size % 2))
			w.format, w.channels, w.rate = string.unpack("<I2I2I4", body)
			w.block_align, w.bits = string.unpack("<I2I2", body, 13)
			if w.format == 0xFFFE and size >= 40 then
				w.format = string.unpack("<I2", body, 25) -- sub-format GUID starts with the tag
			end
		elseif id == "data" then
			w.data_offset = f:seek()
			w.data_bytes = size
			break
		else
			f:seek("cur", size + (size % 2))
		end
	end
	if not w.format or not w.data_offset then
		f:close()
		return nil, path .. ": no fmt or data chunk"
	end
	if not ((w.format == 3 and w.bits == 32) or (w.format == 1 and (w.bits == 16 or w.bits == 24 or w.bits == 32))) then
		f:close()
		return nil, string.format("%s: unsupported sample format (tag %d, %d bits)", path, w.format, w.bits)
	end
	w.frames = w.data_bytes // w.block_align
	return w
end

-- Reads frames [first, first + count) of every channel into w.ch[c][i] (i from 1), as floats
-- scaled the way libsndfile scales integers (divided by 2^(bits-1)).
local function wav_read(w, first, count)
	count = math.max(0, math.min(count, w.frames - first))
	local bps = w.bits // 8
	w.f:seek("set", w.data_offset + first * w.block_align)
	local ch = {}
	for c = 1, w.channels do ch[c] = {} end
	local done, chunk = 0, 8192
	while done < count do
		local n = math.min(chunk, count - done)
		local buf = w.f:read(n * w.block_align)
		local pos = 1
		for i = 1, n do
			for c = 1, w.channels do
				local v
				if w.format == 3 then
					v, pos = string.unpack("<f", buf, pos)
				elseif bps == 2 then
					v, pos = string.unpack("<i2", buf, pos); v = v / 32768.0
				elseif bps == 3 then
					v, pos = string.unpack("<i3", buf, pos); v = v / 8388608.0
				else
					v, pos = string.unpack("<i4", buf, pos); v = v / 2147483648.0
				end
				ch[c][done + i] = v
			end
		end
		done = done + n
	end
	return ch
end

-- Compares the export with its input. Exact: sample for sample (channels beyond the input's repeat
-- its last one). Otherwise finds the shift that best explains the output as the input times a
-- slowly moving gain (a block-wise least-squares fit), searching around 0 and around +-latency.
local function analyse(in_path, out_path, latency, want)
	local wi, e1 = wav_open(in_path)
	if not wi then fail(e1) end
	local wo, e2 = wav_open(out_path)
	if not wo then fail(e2) end
	print(string.format("EXPORTED frames=%d channels=%d rate=%d bits=%d format=%s",
		wo.frames, wo.channels, wo.rate, wo.bits, wo.format == 3 and "float" or "int"))
	local x = wav_read(wi, 0, wi.frames)
	local y = wav_read(wo, 0, wo.frames)
	local n = math.min(wi.frames, wo.frames)
	local maxdiff, first_diff, peak_in, peak_out = 0.0, -1, 0.0, 0.0
	for c = 1, wo.channels do
		local xc, yc = x[math.min(c, wi.channels)], y[c]
		for i = 1, n do
			local d = math.abs(yc[i] - xc[i])
			if d > maxdiff then maxdiff = d end
			if d > 0 and (first_diff < 0 or i - 1 < first_diff) then first_diff = i - 1 end
			if math.abs(xc[i]) > peak_in then peak_in = math.abs(xc[i]) end
			if math.abs(yc[i]) > peak_out then peak_out = math.abs(yc[i]) end
		end
	end
	print(string.format("IDENTITY max_abs_diff=%.9g first_diff_frame=%d peak_in=%.6f peak_out=%.6f frames_in=%d frames_out=%d",
		maxdiff, first_diff, peak_in, peak_out, wi.frames, wo.frames))

	-- Shift search on channel 1, over the loudest quarter second of the input.
	local seg = math.min(n, wi.rate // 4)
	local R = 32
	local best_start, best_e = 0, -1
	local step = math.max(1, seg // 2)
	for s = R + latency, n - seg - R - latency - 1, step do
		local e = 0.0
		for i = s + 1, s + seg, 4 do e = e + x[1][i] * x[1][i] end
		if e > best_e then best_e, best_start = e, s end
	end
	local lags = {}
	for d = -R, R do lags[#lags + 1] = d end
	if latency > R then
		for d = -R, R do lags[#lags + 1] = latency + d; lags[#lags + 1] = -latency + d end
	end
	local xc, yc, B = x[1], y[1], 256
	local best_lag, best_res, res0 = nil, math.huge, nil
	for _, lag in ipairs(lags) do
		local lo, hi = best_start + 1, best_start + seg
		if lo + lag >= 1 and hi + lag <= #yc and lo >= 1 and hi <= #xc then
			local unexplained, total = 0.0, 0.0
			for b = lo, hi - B + 1, B do
				local sxx, syy, sxy = 0.0, 0.0, 0.0
				for i = b, b + B - 1 do
					local xv, yv = xc[i], yc[i + lag]
					sxx = sxx + xv * xv; syy = syy + yv * yv; sxy = sxy + xv * yv
				end
				total = total + syy
				if sxx > 0 then unexplained = unexplained + math.max(0.0, syy - sxy * sxy / sxx) else unexplained = unexplained + syy end
			end
			local r = total > 0 and unexplained / total or 1.0
			if lag == 0 then res0 = r end
			if r < best_res then best_res, best_lag = r, lag end
		end
	end
	print(string.format("ALIGN best_lag=%s residual_at_best=%.3g residual_at_0=%s window_start=%d latency=%d",
		tostring(best_lag), best_res, res0 and string.format("%.3g", res0) or "nan", best_start, latency))
	wi.f:close(); wo.f:close()

	local ok = true
	if wo.frames ~= wi.frames then
		print(string.format("CHECK length mismatch: input %d frames, export %d frames", wi.frames, wo.frames)); ok = false
	end
	if want == "identity" and maxdiff ~= 0 then
		print("CHECK export differs from the input (expected identical)"); ok = false
	elseif want == "aligned" and best_lag ~= 0 and maxdiff ~= 0 then
		print("CHECK export is shifted against the input by " .. tostring(best_lag) .. " samples"); ok = false
	end
	return ok
end

---------------------------------------------------------------------------------------------------
-- Session helpers.

local function read_file(p)
	local f = assert(io.open(p, "rb")); local s = f:read("a"); f:close(); return s
end

local function write_file(p, s)
	local f = assert(io.open(p, "wb")); f:write(s); f:close()
end

local function the_track()
	for r in Session:get_tracks():iter() do return r:to_track() end
	fail("the session has no track")
end

local function the_plugin(track)
	local i = 0
	while true do
		local p = track:nth_plugin(i)
		if p:isnil() then return nil end
		if not p:to_plugininsert():isnil() then return p end
		i = i + 1
	end
end

local function norm(s) return (s:lower():gsub("[^%w]", "")) end

-- Every control of the insert that a user would see: LV2 ports and properties, VST3 parameters.
local function plugin_controls(proc)
	local list = {}
	local au = proc:to_automatable()
	for p in au:all_automatable_params():iter() do
		local c = au:automation_control(p, false)
		if not c:isnil() then
			local name = c:name()
			if name ~= "hidden" and name ~= "latency" then
				local d = c:desc()
				local key = name:match("^property%-.*[:#/]([^:#/]+)$") or d.label
				list[#list + 1] = { control = c, label = d.label, key = key, lower = d.lower, upper = d.upper,
					property = (p:type() == ARDOUR.AutomationType.PluginPropertyAutomation), id = p:id() }
			end
		end
	end
	return list
end

-- The parameter ID (LV2 property URI tail) first, then the label; then the longest label that
-- starts the wanted name ("Output" for outputTrim, "Detector" for detectorWindow).
local function find_control(list, want)
	for _, e in ipairs(list) do if e.key == want then return e end end
	local nw = norm(want)
	for _, e in ipairs(list) do if norm(e.label) == nw or norm(e.key) == nw then return e end end
	local best
	for _, e in ipairs(list) do
		local nl = norm(e.label)
		if #nl >= 3 and nw:sub(1, #nl) == nl and (not best or #nl > #norm(best.label)) then best = e end
	end
	return best
end

local function print_params(tag, proc)
	if not proc then print("PARAMS " .. tag .. " none"); return end
	local list = plugin_controls(proc)
	print(string.format("PARAMS %s count=%d active=%s", tag, #list, tostring(proc:active())))
	for _, e in ipairs(list) do
		print(string.format("PARAM %s %s = %.6g   [%s%s, range %g..%g]", tag, e.key, e.control:get_value(),
			e.property and "LV2 property " or "", e.label, e.lower, e.upper))
	end
end

local function print_latency(track, proc)
	print(string.format("LATENCY plugin=%d track_signal=%d track_playback=%d session_worst_playback=%d",
		proc and proc:signal_latency() or 0, track:signal_latency(), track:playback_latency(false),
		Session:worst_latency_preroll()))
end

local function do_export(path)
	local dir, base = path:match("^(.*)/([^/]+)%.wav$")
	if not dir then fail("export path must be an absolute .wav path: " .. path) end
	if opt.realtime == "1" then Session:cfg():set_realtime_export(true) end
	local e = Session:simple_export()
	if not e:set_preset(opt.preset) then fail("export preset " .. opt.preset .. " not found") end
	e:set_folder(dir)
	e:set_name(base)
	local loc = Session:locations():session_range_location()
	if loc then
		print(string.format("RANGE session %d..%d", loc:start():samples(), loc:_end():samples()))
	else
		fail("the session has no session range")
	end
	local t0 = ARDOUR.LuaAPI.monotonic_time()
	local ok = e:run_export()
	print(string.format("EXPORT %s ok=%s seconds=%.2f", path, tostring(ok), (ARDOUR.LuaAPI.monotonic_time() - t0) / 1e6))
	if not ok then fail("export failed") end
end

---------------------------------------------------------------------------------------------------
-- Placing the recording: headless Ardour has no import, so the session file gets the sources,
-- the regions and the session range written in, and is loaded again.

local function place_recording(dir, name, wavname, w)
	local path = dir .. "/" .. name .. ".ardour"
	local x = read_file(path)
	local spc = tonumber(x:match('<TempoMap[^>]-superclocks%-per%-second="(%d+)"')) or 282240000
	if (spc * w.frames) % w.rate ~= 0 and spc % w.rate ~= 0 then fail("rate does not divide superclock") end
	local len = spc * w.frames // w.rate
	local counter = tonumber(x:match('id%-counter="(%d+)"'))
	local function nid() counter = counter + 1; return counter end

	local src_ids, srcs = {}, {}
	for c = 0, w.channels - 1 do
		local id = nid()
		src_ids[#src_ids + 1] = id
		srcs[#srcs + 1] = string.format('    <Source name="%s" type="audio" flags="" id="%d" natural-position="a0" captured-for="" channel="%d" origin="" gain="1"/>',
			wavname, id, c)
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
		if n == 0 then fail("session file has no <" .. tag .. ">") end
		return r
	end
	x = fill(x, "Sources", table.concat(srcs, "\n"))
	x = fill(x, "Regions", whole)
	x = fill(x, "Locations", range)
	local n
	x, n = x:gsub('(<Playlist [^>]-type="audio"[^>]-)/>', "%1>\n" .. inpl .. "\n    </Playlist>", 1)
	if n == 0 then fail("session file has no empty audio playlist") end
	x = x:gsub('id%-counter="%d+"', 'id-counter="' .. (counter + 1) .. '"', 1)
	write_file(path, x)
	print(string.format("PLACED %s frames=%d channels=%d superclock_length=%d", wavname, w.frames, w.channels, len))
end

local function insert_plugin(track)
	local ptype = ({ lv2 = ARDOUR.PluginType.LV2, vst3 = ARDOUR.PluginType.VST3 })[opt.type]
	if not ptype then fail("unknown plug-in type " .. tostring(opt.type)) end
	local p = ARDOUR.LuaAPI.new_plugin(Session, opt.plugin, ptype, "")
	if p:isnil() then
		for i in ARDOUR.LuaAPI.list_plugins():iter() do
			if i.type == ptype then print("AVAILABLE " .. i.name .. " " .. i.unique_id) end
		end
		fail("Ardour cannot find the " .. opt.type .. " plug-in " .. opt.plugin)
	end
	if track:add_processor_by_index(p, 0, nil, true) ~= 0 then fail("cannot add the plug-in to the track") end
	local pi = p:to_plugininsert()
	local plug = pi:plugin(0)
	print(string.format("PLUGIN %s type=%s name=%s maker=%s id=%s in=%d out=%d natural_in=%d natural_out=%d",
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
		if prm.value < e.lower or prm.value > e.upper then
			fail(string.format("%s=%g is outside %g..%g", prm.key, prm.value, e.lower, e.upper))
		end
		e.control:set_value(prm.value, PBD.GroupControlDisposition.NoGroup)
		print(string.format("SET %s -> %s = %g (reads %g)", prm.key, e.label, prm.value, e.control:get_value()))
	end
end

---------------------------------------------------------------------------------------------------

local mode = opt.mode
local t_start = ARDOUR.LuaAPI.monotonic_time()

if mode == "compare" then
	-- Two exports of the same session: identical, sample for sample.
	local a, b = wav_open(opt.a), wav_open(opt.b)
	if not a or not b then fail("cannot open both files") end
	local xa, xb = wav_read(a, 0, a.frames), wav_read(b, 0, b.frames)
	local maxdiff, first, last, at, ndiff = 0.0, -1, -1, -1, 0
	for c = 1, math.min(a.channels, b.channels) do
		for i = 1, math.min(a.frames, b.frames) do
			local d = math.abs(xa[c][i] - xb[c][i])
			if d > maxdiff then maxdiff, at = d, i - 1 end
			if d > 0 then
				ndiff = ndiff + 1
				if first < 0 or i - 1 < first then first = i - 1 end
				if i - 1 > last then last = i - 1 end
			end
		end
	end
	print(string.format("COMPARE frames=%d/%d channels=%d/%d max_abs_diff=%.9g at_frame=%d differing_samples=%d first_diff_frame=%d last_diff_frame=%d",
		a.frames, b.frames, a.channels, b.channels, maxdiff, at, ndiff, first, last))
	print("DONE compare")
	return
end

local dir, name = opt.dir, opt.name or "tolvane"
if not dir then fail("dir= is required") end

-- The dummy backend runs the engine without a sound card; its period is the plug-in's block size.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if not backend or backend:isnil() then fail("no dummy audio backend") end
if opt.buffer then backend:set_buffer_size(math.tointeger(tonumber(opt.buffer))) end

-- 1. A new session at the rate with one stereo track, saved and closed.
local function create(rate)
	if not create_session(dir, name, rate) then fail("cannot create the session in " .. dir) end
	print(string.format("SESSION created %s rate=%d", dir, Session:nominal_sample_rate()))
	local tl = Session:new_audio_track(2, 2, nil, 1, "vocal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tl:size() ~= 1 then fail("cannot add a track") end
	Session:save_state("", false, false, false, false, false)
end

-- 3. Loaded again: the track plays the recording from sample 0; the plug-in goes first on it.
local function setup_and_export()
	if not load_session(dir, name) then fail("cannot load the session again") end
	local track = the_track()
	local pl = track:playlist()
	for r in pl:region_list():iter() do
		print(string.format("REGION %s position=%d length=%d start=%d channels=%d", r:name(), r:position():samples(),
			r:length():samples(), r:start():samples(), r:to_audioregion():n_channels()))
	end
	if pl:n_regions() ~= 1 then fail("the playlist has " .. pl:n_regions() .. " regions") end
	if opt.plain ~= "1" then
	Session:cfg():set_use_region_fades(false)
	Session:cfg():set_use_transport_fades(false)
	-- Disk playback only; the panners bypassed so each channel reaches the master at unity gain.
	track:input():disconnect_all(nil)
	track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
	track:panner_shell():set_bypassed(true)
	Session:master_out():panner_shell():set_bypassed(true)
	end

	local proc
	if opt.type ~= "none" then
		proc = insert_plugin(track)
		print_params("inserted", proc)
		set_params(proc)
		if opt.disable == "1" then
			proc:deactivate()
			print("DISABLED plug-in insert deactivated (Ardour's processor bypass)")
		end
		print_params("set", proc)
	end
	print_latency(track, proc)
	if opt.settle then ARDOUR.LuaAPI.usleep(math.floor(tonumber(opt.settle) * 1e6)) end

	do_export(opt.export)
	local ok = analyse(opt.wav, opt.export, proc and proc:signal_latency() or 0, opt.check or "none")
	print_params("after-export", proc)

	Session:save_state("", false, false, false, false, false)
	print("SAVED " .. dir .. "/" .. name .. ".ardour")
	return ok
end

local function reload()
	if not load_session(dir, name) then fail("cannot load " .. dir) end
	local track = the_track()
	local proc = the_plugin(track)
	print_params("reloaded", proc)
	print_latency(track, proc)
	local ok = true
	if opt.export and opt.export ~= "" then
		do_export(opt.export)
		ok = analyse(opt.wav, opt.export, proc and proc:signal_latency() or 0, opt.check or "none")
	end
	return ok
end

if mode == "render" then
	local rate = math.tointeger(tonumber(opt.rate))
	local w, err = wav_open(opt.wav)
	if not w then fail(err) end
	w.f:close()
	if w.rate ~= rate then fail(string.format("%s is at %d Hz, the session at %d Hz", opt.wav, w.rate, rate)) end
	if w.channels > 2 then fail("only mono or stereo recordings") end

	create(rate)
	close()

	-- 2. The recording goes into the session's own audio folder, then into the session file.
	local interchange = dir .. "/interchange/" .. dir:match("([^/]+)/*$") .. "/audiofiles"
	if not ARDOUR.LuaAPI.file_test(interchange, ARDOUR.LuaAPI.FileTest.IsDir) then fail("no folder " .. interchange) end
	local wavname = "recording.wav"
	write_file(interchange .. "/" .. wavname, read_file(opt.wav))
	place_recording(dir, name, wavname, w)

	local ok = setup_and_export()
	close()
	print(string.format("TIME render %.2f s", (ARDOUR.LuaAPI.monotonic_time() - t_start) / 1e6))
	print(ok and "DONE render" or "DONE render with failed checks")
elseif mode == "reload" then
	local ok = reload()
	close()
	print(string.format("TIME reload %.2f s", (ARDOUR.LuaAPI.monotonic_time() - t_start) / 1e6))
	print(ok and "DONE reload" or "DONE reload with failed checks")
else
	fail("unknown mode " .. tostring(mode))
end
