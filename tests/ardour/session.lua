-- A headless Ardour session (ardour7-lua, dummy backend) that plays the
-- plug-in: a MIDI track with the instrument, notes in a region, and an
-- offline bounce of the track. It writes the plan of what was played and the
-- bounced files for check_bounce to judge. Then Ardour sets a parameter of
-- the plug-in (MainTuning_A, the pitch of the first bank: half an octave up),
-- bounces again (plan VOXTREL_PLAN.set) and saves the session.
--
-- With VOXTREL_REOPEN=1 it instead opens that saved session and bounces the
-- track once more (plan VOXTREL_PLAN.reopened): the sound must be the one
-- saved, half an octave up.
--
-- Environment:
--   VOXTREL_PLUGIN_KIND  LXVST (VST 2.4) or VST3
--   VOXTREL_PLUGIN_NAME  the plug-in's name as the scanner cached it
--   VOXTREL_SESSION_DIR  a new, empty folder for the session (or the saved one)
--   VOXTREL_PLAN         the plan file to write
--   VOXTREL_REOPEN       1: reopen the saved session

local kind = assert(os.getenv("VOXTREL_PLUGIN_KIND"), "VOXTREL_PLUGIN_KIND is not set")
local name = assert(os.getenv("VOXTREL_PLUGIN_NAME"), "VOXTREL_PLUGIN_NAME is not set")
local dir = assert(os.getenv("VOXTREL_SESSION_DIR"), "VOXTREL_SESSION_DIR is not set")
local planPath = assert(os.getenv("VOXTREL_PLAN"), "VOXTREL_PLAN is not set")
local reopen = os.getenv("VOXTREL_REOPEN") == "1"

local rate = 48000      -- Hz
local bpm = 120         -- Ardour's default tempo map: one beat is half a second
local samplesPerBeat = rate * 60 / bpm
local lengthBeats = 13  -- the region and the bounce

-- What is played, in beats from the region's start (on the first MIDI
-- channel, which Ardour numbers 0 here and sends as status 0x90):
-- a row of eight short notes (1/8 beat) half a second apart, which an
-- offline bounce (blocks of 8192 samples) puts inside its blocks, then key
-- 69 held for two beats.
local ticks = Temporal.ticks_per_beat
local notes = {}
for n = 0, 7 do
  notes[#notes + 1] = { key = 45, beat = 1 + n, ticks = 0, lengthTicks = ticks / 8, onset = true }
end
notes[#notes + 1] = { key = 69, beat = 10, ticks = 0, lengthTicks = 2 * ticks, pitchHz = 440 }

-- The parameter Ardour sets, by name, and the plain value it gets: the
-- tuning of bank A, +1 being an octave up.
local tunedParam = "MainTuning_A"
local tunedValue = 0.5
local tunedRatio = 2 ^ tunedValue

-- The track plays its notes from a copy of the playlist that Ardour's butler
-- thread renders after a change (or after loading), some process cycles
-- later. Until then a bounce plays nothing: bounce the bare MIDI until all
-- the notes come back.
local function waitUntilTheTrackPlays(track, length)
  local function notesTheTrackPlays()
    local probe = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "probe")
    local count = 0
    for _ in ARDOUR.LuaAPI.note_list(probe:to_midiregion():midi_source(0):model()):iter() do count = count + 1 end
    return count
  end
  local waits = 0
  while notesTheTrackPlays() < #notes do
    waits = waits + 1
    assert(waits <= 100, "the track never plays the region's notes")
    ARDOUR.LuaAPI.wait_for_process_callback(4, 1000)
  end
  print(string.format("the track plays its notes after %d waits", waits))
end

-- Bounces the track through the plug-in and writes the plan of what it
-- should hold, each held note's pitch times `ratio`.
local function bounceAndPlan(track, length, path, ratio)
  -- Ardour's export of a session is not reliable headless; the bounce is.
  local out = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), track:to_route():main_outs(), false, "bounce")
  assert(not out:isnil(), "the bounce made no region")
  local plan = assert(io.open(path, "w"))
  plan:write(string.format("rate %d\n", rate))
  for c = 0, 1 do
    plan:write(string.format("channel %s\n", out:source(c):to_filesource():path()))
  end
  for _, n in ipairs(notes) do
    local from = n.beat * samplesPerBeat + n.ticks * samplesPerBeat // ticks
    local to = from + n.lengthTicks * samplesPerBeat // ticks
    if n.onset then plan:write(string.format("onset %d %d\n", from, to)) end
    if n.pitchHz then plan:write(string.format("pitch %d %d %g\n", from, to, n.pitchHz * ratio)) end
  end
  plan:close()
end

local length = lengthBeats * samplesPerBeat

if reopen then
  assert(load_session(dir, "voxtrel"), "could not open the saved session in " .. dir)
  local route = Session:route_by_name("Voxtrel")
  assert(not route:isnil(), "the saved session has no track Voxtrel")
  local track = route:to_track()
  waitUntilTheTrackPlays(track, length)
  bounceAndPlan(track, length, planPath .. ".reopened", tunedRatio)
  close_session()
  print("bounced the reopened " .. kind .. " " .. name)
  return
end

local session = create_session(dir, "voxtrel", rate)
assert(session, "could not create the session in " .. dir)

local track = nil
local list = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Voxtrel",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
for t in list:iter() do track = t:to_track() end
assert(track, "no MIDI track")

-- An empty MIDI region: bouncing the empty track without processing makes one.
local region = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "notes")
assert(not region:isnil() and not region:to_midiregion():isnil(), "no MIDI region")

-- The notes go in before the region joins the playlist: the track plays what
-- the playlist held when the region was added.
local model = region:to_midiregion():midi_source(0):model()
local command = model:new_note_diff_command("notes")
for _, n in ipairs(notes) do
  command:add(ARDOUR.LuaAPI.new_noteptr(0, Temporal.Beats(n.beat, n.ticks), Temporal.Beats(0, n.lengthTicks), n.key, 100))
end
model:apply_command(Session, command)
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)

waitUntilTheTrackPlays(track, length)

local plugin = ARDOUR.LuaAPI.new_plugin(Session, name, ARDOUR.PluginType[kind], "")
assert(not plugin:isnil(), "Ardour does not know the " .. kind .. " plug-in " .. name .. " (not in the scanner's cache?)")
assert(track:to_route():add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in does not go on the track")

bounceAndPlan(track, length, planPath, 1)

-- A parameter set by Ardour, as its generic view or automation sets it: by
-- the plug-in's plain value (Ardour's descriptor gives the range it speaks).
local insert = track:to_route():nth_plugin(0)
local plug = insert:to_insert():plugin(0)
local index = -1
for i = 0, plug:parameter_count() - 1 do
  if plug:parameter_label(i) == tunedParam then index = i end
end
assert(index >= 0, "the plug-in has no parameter " .. tunedParam)
local _, described = plug:get_parameter_descriptor(index, ARDOUR.ParameterDescriptor())
local range = described[2]
-- A host that speaks 0..1 (VST 2.4) gets the normalised value.
local value = tunedValue
if range.lower == 0 and range.upper == 1 then value = (tunedValue + 1) / 2 end
assert(ARDOUR.LuaAPI.set_processor_param(insert, index, value), "Ardour could not set " .. tunedParam)
bounceAndPlan(track, length, planPath .. ".set", tunedRatio)

assert(Session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
close_session()
print("bounced " .. kind .. " " .. name)
