-- Makes the session the GUI check opens: one MIDI track "Voxtrel" with the
-- plug-in as its instrument, saved. Run by ardour7-lua (dummy backend).
--
-- Environment:
--   VOXTREL_PLUGIN_KIND  LXVST (VST 2.4) or VST3
--   VOXTREL_PLUGIN_NAME  the plug-in's name as the scanner cached it
--   VOXTREL_SESSION_DIR  a new, empty folder for the session (name "voxtrel")

local kind = assert(os.getenv("VOXTREL_PLUGIN_KIND"), "VOXTREL_PLUGIN_KIND is not set")
local name = assert(os.getenv("VOXTREL_PLUGIN_NAME"), "VOXTREL_PLUGIN_NAME is not set")
local dir = assert(os.getenv("VOXTREL_SESSION_DIR"), "VOXTREL_SESSION_DIR is not set")

local session = create_session(dir, "voxtrel", 48000)
assert(session, "could not create the session in " .. dir)

local list = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Voxtrel",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = nil
for t in list:iter() do track = t:to_track() end
assert(track, "no MIDI track")

local plugin = ARDOUR.LuaAPI.new_plugin(Session, name, ARDOUR.PluginType[kind], "")
assert(not plugin:isnil(), "Ardour does not know the " .. kind .. " plug-in " .. name .. " (not in the scanner's cache?)")
assert(track:to_route():add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in does not go on the track")

assert(Session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
close_session()
print("session made with " .. kind .. " " .. name)
