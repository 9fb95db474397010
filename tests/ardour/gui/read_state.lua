-- Prints, from a saved session, the values Ardour restores into the plug-in
-- on the track "Voxtrel": one line "param NAME VALUE" for each parameter
-- named in VOXTREL_PARAMS (space-separated). Run by ardour7-lua.
--
-- Environment:
--   VOXTREL_SESSION_DIR  the saved session's folder (name "voxtrel")
--   VOXTREL_PARAMS       parameter names to print

local dir = assert(os.getenv("VOXTREL_SESSION_DIR"), "VOXTREL_SESSION_DIR is not set")
local wanted = {}
for word in string.gmatch(os.getenv("VOXTREL_PARAMS") or "", "%S+") do wanted[word] = true end

assert(load_session(dir, "voxtrel"), "could not open the saved session in " .. dir)
local route = Session:route_by_name("Voxtrel")
assert(not route:isnil(), "the saved session has no track Voxtrel")
local insert = route:nth_plugin(0)
assert(not insert:isnil(), "the track has no plug-in")
local plug = insert:to_insert():plugin(0)
for i = 0, plug:parameter_count() - 1 do
  local label = plug:parameter_label(i)
  if wanted[label] then
    local ok, value = pcall(function() return ARDOUR.LuaAPI.get_processor_param(insert, i) end)
    print(string.format("param %s %s", label, ok and tostring(value) or "?"))
  end
end
close_session()
