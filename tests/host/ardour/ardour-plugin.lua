-- SPDX-License-Identifier: AGPL-3.0-or-later
-- What both Ardour harnesses need to find the plug-in and its controls in a session, and to
-- export it: loaded (loadfile) by ardour-session.lua (headless) and ardour-gui-driver.lua (the
-- GUI). Returns a table of functions; those that can fail take the caller's fail function.

local M = {}

function M.the_track(fail)
	for r in Session:get_tracks():iter() do return r:to_track() end
	fail("the session has no track")
end

function M.the_plugin(track)
	local i = 0
	while true do
		local p = track:nth_plugin(i)
		if p:isnil() then return nil end
		if not p:to_plugininsert():isnil() then return p end
		i = i + 1
	end
end

local function norm(s) return (s:lower():gsub("[^%w]", "")) end

-- The controls a user sees: LV2 control ports and properties (patch:writable), VST3 parameters.
function M.plugin_controls(proc)
	local list = {}
	local au = proc:to_automatable()
	for p in au:all_automatable_params():iter() do
		local c = au:automation_control(p, false)
		if not c:isnil() then
			local name = c:name()
			if name ~= "hidden" and name ~= "latency" then
				local d = c:desc()
				list[#list + 1] = {
					control = c, label = d.label, lower = d.lower, upper = d.upper,
					-- An LV2 property is named after its URI, whose tail is the parameter's ID.
					key = name:match("^property%-.*[:#/]([^:#/]+)$") or d.label,
					property = p:type() == ARDOUR.AutomationType.PluginPropertyAutomation,
				}
			end
		end
	end
	return list
end

-- The ID (LV2 property URI tail) first, then the label; then the longest label that begins the
-- wanted name ("Output" for outputTrim, "Detector" for detectorWindow).
function M.find_control(list, want)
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

-- Session:simple_export() with a preset of the caller's (32-bit float WAV at the session rate,
-- no dither, no normalising), over the session range, into PATH (absolute, .wav).
function M.export(path, preset, say, fail)
	local dir, base = path:match("^(/.*)/([^/]+)%.wav$")
	if not dir then fail("the export needs an absolute .wav path: " .. path) end
	local loc = Session:locations():session_range_location()
	if not loc then fail("the session has no session range") end
	say(string.format("RANGE session %d..%d", loc:start():samples(), loc:_end():samples()))
	local e = Session:simple_export()
	if not e:set_preset(preset) then fail("export preset " .. tostring(preset) .. " not found") end
	e:set_folder(dir)
	e:set_name(base)
	local t0 = ARDOUR.LuaAPI.monotonic_time()
	local ok = e:run_export()
	say(string.format("EXPORT %s ok=%s seconds=%.2f", path, tostring(ok), (ARDOUR.LuaAPI.monotonic_time() - t0) / 1e6))
	if not ok then fail("the export failed") end
end

return M
