-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Drives Ardour 7's GUI as a user recording the ride does, from inside Ardour: a Lua callback
-- hook (ardour-gui-test.sh writes it into the private ui_scripts) loads this file and calls the
-- function it returns on every hook signal. Ardour's GUI thread must not be blocked, so the work
-- goes a step at a time on its tenth-of-a-second timer ticks.
--   for each automation state in passes= (Write, Touch, Latch): the Ride lane set to it, the
--   transport rolled from the start for seconds= and stopped; the lane's events then written to
--   lanes/N-STATE.csv (seconds, normalised value)
--   then the lane set to play back (Play) with the plug-in in Read, the session saved, and exported
--   from the GUI as a user exports it (Session:simple_export, with the preset given) into export=
-- Lines go to out= with an upper-case tag, flushed as written; the last is DONE or FAIL.
local args = ...

local function say(line)
	local f = io.open(args.out, "a")
	f:write(line, "\n")
	f:close()
end

-- Ends the run: the tick that called the step writes the FAIL line.
local function fail(msg) error(msg, 0) end

-- Ardour's Lua has no dofile.
local plugin_lib = assert(loadfile(args.lib))()
local clock = ARDOUR.LuaAPI.monotonic_time

-- Ardour's Lua has no coroutines: the run is a list of steps, one called per tick until it
-- returns true.
local steps, current = {}, 1
local function step(fn) steps[#steps + 1] = fn end
local function now(fn) step(function() fn(); return true end) end

local function wait(seconds)
	local started
	step(function()
		started = started or clock()
		return clock() - started >= seconds * 1e6
	end)
end

local function wait_for(what, predicate, seconds)
	local started
	step(function()
		started = started or clock()
		if predicate() then return true end
		if clock() - started > seconds * 1e6 then fail("waited " .. seconds .. " s for " .. what) end
		return false
	end)
end

local function ride_and_mode(proc)
	local list = plugin_lib.plugin_controls(proc)
	local ride, mode = plugin_lib.find_control(list, "ride"), plugin_lib.find_control(list, "mode")
	if not ride or not mode then fail("no Ride or Mode control") end
	return ride.control, mode.control
end

local function write_lane(control, path)
	local f = assert(io.open(path, "w"))
	local rate = Session:nominal_sample_rate()
	local events = 0
	for e in control:alist():events():iter() do
		f:write(string.format("%.6f,%.6f\n", e.when:samples() / rate, e.value))
		events = events + 1
	end
	f:close()
	return events
end

local ride, mode
local src = ARDOUR.TransportRequestSource.TRS_UI
local seconds = tonumber(args.seconds)

local function plan_pass(state, index)
	now(function()
		ride:set_automation_state(ARDOUR.AutoState[state])
		Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, src)
	end)
	wait_for("the locate to the start", function() return Session:transport_sample() == 0 end, 10)
	now(function() Session:request_roll(src) end)
	wait_for("the pass to play", function()
		return Session:transport_sample() >= seconds * Session:nominal_sample_rate()
	end, seconds + 20)
	now(function() Session:request_stop(false, false, src) end)
	wait_for("the transport to stop", function() return not Session:transport_rolling() end, 10)
	wait(0.5)
	now(function()
		local events = write_lane(ride, string.format("%s/%d-%s.csv", args.lanes, index, state))
		say(string.format("PASS %s events=%d state_after=%d", state, events, ride:automation_state()))
	end)
end

-- The GUI loads a session only with the engine running.
wait_for("the session", function() return Session ~= nil end, 60)
-- The plug-in's window, when the session opens it, takes a moment to appear.
wait(3)
now(function()
	local proc = plugin_lib.the_plugin(plugin_lib.the_track(fail))
	if not proc then fail("no plug-in on the track") end
	ride, mode = ride_and_mode(proc)
	say("READY")
end)
local index = 0
for state in args.passes:gmatch("[^,]+") do
	index = index + 1
	plan_pass(state, index)
end
now(function()
	say("PASSES survived")
	ride:set_automation_state(ARDOUR.AutoState.Play)
	mode:set_value(1, PBD.GroupControlDisposition.NoGroup)
end)
wait(0.5)
now(function()
	Session:save_state("", false, false, false, false, false)
	say("SAVED")
end)
now(function()
	plugin_lib.export(args.export, args.preset, say, fail)
	say("DONE")
end)

return function(signal)
	if signal ~= LuaSignal.LuaTimerDS or current > #steps then return end
	local ok, result = pcall(steps[current])
	if not ok then
		say("FAIL " .. tostring(result))
		current = #steps + 1
	elseif result then
		current = current + 1
	end
end
