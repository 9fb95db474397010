-- A headless Ardour session (ardour7-lua, dummy backend) that plays the
-- plug-in: a MIDI track with the instrument, notes in a region, and an
-- offline bounce of the track. It writes the plan of what was played and the
-- bounced files for check_bounce to judge. Then Ardour sets a parameter of
-- the plug-in (MainTuning_A, the pitch of the first bank: half an octave up),
-- bounces again (plan VOXTREL_PLAN.set) and saves the session.
--
-- Then, on a second track with the plug-in as new and its editor never
-- opened, Ardour sets PresetSelector to a library entry's number and the
-- track holds one note: the bounce must play that preset, as loud as
-- voxtrel-render plays its file with the same note; and Ardour's own value of
-- a parameter the preset sets (FilterCutoff_A) must be the preset's, as the
-- plug-in told Ardour of the values it loaded (plan VOXTREL_PLAN.preset).
--
-- Then, on a third track with the plug-in as new, an automation lane of
-- PresetSelector holds the same number over the whole session, in Play, and
-- the track holds the same note. Ardour sends a lane's value with every
-- block: the preset loads once and the note plays on, as loud as
-- voxtrel-render plays the file (plan VOXTREL_PLAN.lane).
--
-- With VOXTREL_REOPEN=1 it instead opens that saved session and bounces the
-- track once more (plan VOXTREL_PLAN.reopened): the sound must be the one
-- saved, half an octave up.
--
-- With VOXTREL_EXPORTS=1 it instead makes a new session whose track plays a
-- sound that runs on by itself (the drift, an LFO on the cutoff, a long
-- reverb) and exports the session three times in a row with Ardour's own
-- export (32-bit float WAV, no dither: the export format and preset "Voxtrel
-- exports" in Ardour's config folder). Ardour flushes the plug-in after each
-- export, not before the first: the three must hold the same sound, within
-- rounding (plan VOXTREL_PLAN.exports).
--
-- Environment:
--   VOXTREL_PLUGIN_KIND       LXVST (VST 2.4) or VST3
--   VOXTREL_PLUGIN_NAME       the plug-in's name as the scanner cached it
--   VOXTREL_SESSION_DIR       a new, empty folder for the session (or the saved one)
--   VOXTREL_PLAN              the plan file to write
--   VOXTREL_REOPEN            1: reopen the saved session
--   VOXTREL_PRESET_NUMBER     the library entry PresetSelector chooses
--   VOXTREL_PRESET_FILE       that entry's file in the presets folder
--   VOXTREL_PRESET_NOTE       the note held, KEY:VELOCITY:START:END (seconds)
--   VOXTREL_PRESET_REFERENCE  voxtrel-render's WAV file of the preset and note

local kind = assert(os.getenv("VOXTREL_PLUGIN_KIND"), "VOXTREL_PLUGIN_KIND is not set")
local name = assert(os.getenv("VOXTREL_PLUGIN_NAME"), "VOXTREL_PLUGIN_NAME is not set")
local dir = assert(os.getenv("VOXTREL_SESSION_DIR"), "VOXTREL_SESSION_DIR is not set")
local planPath = assert(os.getenv("VOXTREL_PLAN"), "VOXTREL_PLAN is not set")
local reopen = os.getenv("VOXTREL_REOPEN") == "1"
local exports = os.getenv("VOXTREL_EXPORTS") == "1"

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

-- The plain ranges of the parameters the script sets or reads, as the
-- plug-in declares them. A VST 3 host speaks these values; a VST 2.4 host
-- speaks 0..1 across the range.
local plainRanges = {
  MainTuning_A = { -1, 1 },     -- octaves
  PresetSelector = { -1, 10000 },
  FilterCutoff_A = { 0, 1 },
  ACSCmpDriftAmt = { 0, 1 },
  FilterCutoffModAmt_A = { 0, 1 },
  FXSlot2Selector = { 1, 3 },
  FXSlot2ReverbOffOn = { 0, 1 },
  FXSlot2ReverbDryWet = { 0, 1 },
}

-- The parameter Ardour sets, by name, and the plain value it gets: the
-- tuning of bank A, +1 being an octave up.
local tunedParam = "MainTuning_A"
local tunedValue = 0.5
local tunedRatio = 2 ^ tunedValue

-- The parameter read back after the preset's bounce.
local presetShownParam = "FilterCutoff_A"

-- Beats and ticks of a time in seconds.
local function beatsOf(seconds)
  local total = math.floor(seconds * bpm / 60 * ticks + 0.5)
  return total // ticks, total % ticks
end

-- The track plays its notes from a copy of the playlist that Ardour's butler
-- thread renders after a change (or after loading), some process cycles
-- later. Until then a bounce plays nothing: bounce the bare MIDI until all
-- the notes come back.
local function waitUntilTheTrackPlays(track, length, played)
  local function notesTheTrackPlays()
    local probe = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "probe")
    local count = 0
    for _ in ARDOUR.LuaAPI.note_list(probe:to_midiregion():midi_source(0):model()):iter() do count = count + 1 end
    return count
  end
  local waits = 0
  while notesTheTrackPlays() < #played do
    waits = waits + 1
    assert(waits <= 100, "the track never plays the region's notes")
    ARDOUR.LuaAPI.wait_for_process_callback(4, 1000)
  end
  print(string.format("the track plays its notes after %d waits", waits))
end

-- Bounces the track through the plug-in; returns the bounced region.
local function bounce(track, length)
  -- Ardour's export of a session crashes now and then headless (in Ardour's
  -- export code, with or without a plug-in); the bounce does not.
  local out = track:bounce_range(0, length, ARDOUR.InterThreadInfo(), track:to_route():main_outs(), false, "bounce")
  assert(not out:isnil(), "the bounce made no region")
  return out
end

-- Writes the plan of a bounce: its channels and the given lines of what
-- they should hold.
local function writePlan(path, out, lines)
  local plan = assert(io.open(path, "w"))
  plan:write(string.format("rate %d\n", rate))
  for c = 0, 1 do
    plan:write(string.format("channel %s\n", out:source(c):to_filesource():path()))
  end
  for _, line in ipairs(lines) do plan:write(line .. "\n") end
  plan:close()
end

-- The plan's lines for `notes`: each short note's onset, and each held
-- note's pitch times `ratio`.
local function linesOfNotes(ratio)
  local lines = {}
  for _, n in ipairs(notes) do
    local from = n.beat * samplesPerBeat + n.ticks * samplesPerBeat // ticks
    local to = from + n.lengthTicks * samplesPerBeat // ticks
    if n.onset then lines[#lines + 1] = string.format("onset %d %d", from, to) end
    if n.pitchHz then lines[#lines + 1] = string.format("pitch %d %d %g", from, to, n.pitchHz * ratio) end
  end
  return lines
end

-- A MIDI track named `trackName` that plays `played` from a region of
-- `length` samples, with the plug-in (as new) on it; returns the track and
-- the plug-in's insert.
local function newTrackWithPlugin(trackName, played, length)
  local track = nil
  local list = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, trackName,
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
  for _, n in ipairs(played) do
    command:add(ARDOUR.LuaAPI.new_noteptr(0, Temporal.Beats(n.beat, n.ticks), Temporal.Beats(0, n.lengthTicks),
      n.key, n.velocity or 100))
  end
  model:apply_command(Session, command)
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)

  waitUntilTheTrackPlays(track, length, played)

  local plugin = ARDOUR.LuaAPI.new_plugin(Session, name, ARDOUR.PluginType[kind], "")
  assert(not plugin:isnil(), "Ardour does not know the " .. kind .. " plug-in " .. name .. " (not in the scanner's cache?)")
  assert(track:to_route():add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in does not go on the track")
  return track, track:to_route():nth_plugin(0)
end

-- The index of the plug-in parameter `label` on `insert`, and whether Ardour
-- speaks it in 0..1 (checked against the plain range the script expects).
local function parameterOf(insert, label)
  local plug = insert:to_insert():plugin(0)
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_label(i) == label then
      local _, described = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      local range, plain = described[2], assert(plainRanges[label], "no plain range for " .. label)
      local normalised = kind == "LXVST"
      local lower, upper = normalised and 0 or plain[1], normalised and 1 or plain[2]
      assert(range.lower == lower and range.upper == upper,
        string.format("Ardour gives %s the range %g..%g, not %g..%g", label, range.lower, range.upper, lower, upper))
      return i, plain, normalised
    end
  end
  error("the plug-in has no parameter " .. label)
end

-- A parameter set by Ardour, as its generic view or automation sets it: by
-- the value it speaks for the plug-in's plain value.
local function setParameter(insert, label, value)
  local index, plain, normalised = parameterOf(insert, label)
  if normalised then value = (value - plain[1]) / (plain[2] - plain[1]) end
  assert(ARDOUR.LuaAPI.set_processor_param(insert, index, value), "Ardour could not set " .. label)
end

-- Ardour's value of a parameter, as its generic view shows it, in plain units.
local function parameterValue(insert, label)
  local index, plain, normalised = parameterOf(insert, label)
  local value, ok = ARDOUR.LuaAPI.get_processor_param(insert, index, true)
  assert(ok, "Ardour could not read " .. label)
  if normalised then value = plain[1] + value * (plain[2] - plain[1]) end
  return value
end

local length = lengthBeats * samplesPerBeat

if reopen then
  assert(load_session(dir, "voxtrel"), "could not open the saved session in " .. dir)
  local route = Session:route_by_name("Voxtrel")
  assert(not route:isnil(), "the saved session has no track Voxtrel")
  local track = route:to_track()
  waitUntilTheTrackPlays(track, length, notes)
  writePlan(planPath .. ".reopened", bounce(track, length), linesOfNotes(tunedRatio))
  close_session()
  print("bounced the reopened " .. kind .. " " .. name)
  return
end

if exports then
  -- Two notes at the default velocity (100, which slides in key play): a
  -- plug-in that kept the last note's velocity over its reset would start
  -- the next export's first note otherwise.
  local played = { { key = 45, beat = 2, ticks = 0, lengthTicks = 4 * ticks },
                   { key = 52, beat = 8, ticks = 0, lengthTicks = 2 * ticks } }
  local exportLength = 16 * samplesPerBeat  -- the reverb still rings at the end
  assert(create_session(dir, "voxtrel", rate), "could not create the session in " .. dir)
  local _, insert = newTrackWithPlugin("Voxtrel", played, exportLength)
  for _, setting in ipairs({ { "ACSCmpDriftAmt", 1 }, { "FilterCutoffModAmt_A", 0.8 }, { "FXSlot2Selector", 3 },
                             { "FXSlot2ReverbOffOn", 1 }, { "FXSlot2ReverbDryWet", 0.6 } }) do
    setParameter(insert, setting[1], setting[2])
  end
  -- The values reach a VST 3 plug-in with the next process cycles.
  ARDOUR.LuaAPI.wait_for_process_callback(4, 1000)
  local files = {}
  for n = 1, 3 do
    local export = Session:simple_export()
    assert(export:set_preset("4f1c2d8e-7a3b-4c5d-9e6f-0a1b2c3d4e5f"), "the export preset is not installed")
    export:set_folder(dir)
    export:set_name("export" .. n)
    export:set_range(0, exportLength)
    assert(export:check_outputs(), "the session has no outputs to export")
    assert(export:run_export(), "export " .. n .. " failed")
    files[n] = dir .. "/export" .. n .. ".wav"
    print("exported " .. files[n])
  end
  local plan = assert(io.open(planPath .. ".exports", "w"))
  plan:write(string.format("rate %d\n", rate))
  -- The plug-in's interpolated delay lines round their read position by
  -- how long it has run since its set-up or flush, which the host's idle
  -- cycles before each export decide: a few samples may differ in their
  -- last bits, far below anything audible (-190 dBFS). A tail or a state
  -- carried over from the export before differs by far more.
  plan:write(string.format("same 1e-8 %s\t%s\n", files[1], files[2]))
  plan:write(string.format("same 1e-8 %s\t%s\n", files[2], files[3]))
  plan:close()
  close_session()
  print("exported " .. kind .. " " .. name .. " three times")
  return
end

local presetNumber = assert(tonumber(os.getenv("VOXTREL_PRESET_NUMBER")), "VOXTREL_PRESET_NUMBER is not set")
local presetFile = assert(os.getenv("VOXTREL_PRESET_FILE"), "VOXTREL_PRESET_FILE is not set")
local presetNote = assert(os.getenv("VOXTREL_PRESET_NOTE"), "VOXTREL_PRESET_NOTE is not set")
local presetReference = assert(os.getenv("VOXTREL_PRESET_REFERENCE"), "VOXTREL_PRESET_REFERENCE is not set")

local session = create_session(dir, "voxtrel", rate)
assert(session, "could not create the session in " .. dir)

local track, insert = newTrackWithPlugin("Voxtrel", notes, length)
writePlan(planPath, bounce(track, length), linesOfNotes(1))

setParameter(insert, tunedParam, tunedValue)
writePlan(planPath .. ".set", bounce(track, length), linesOfNotes(tunedRatio))

assert(Session:save_state("", false, false, false, false, false) == 0, "the session was not saved")

-- The preset chosen by number, on a track of its own (not saved). Its note,
-- in voxtrel-render's form, is held from START to END seconds; the bounce
-- runs a second longer, for the release.
local key, velocity, startSeconds, endSeconds = presetNote:match("^(%d+):(%d+):([%d.]+):([%d.]+)$")
assert(key, "VOXTREL_PRESET_NOTE is not KEY:VELOCITY:START:END")
startSeconds, endSeconds = tonumber(startSeconds), tonumber(endSeconds)
local beat, startTicks = beatsOf(startSeconds)
local lengthWhole, lengthRest = beatsOf(endSeconds - startSeconds)
local held = { { key = tonumber(key), velocity = tonumber(velocity), beat = beat, ticks = startTicks,
  lengthTicks = lengthWhole * ticks + lengthRest } }
local presetLength = math.floor((endSeconds + 1) * rate + 0.5)

-- The preset's own value of the parameter read back, from its file.
local file = assert(io.open(presetFile, "r"), "cannot read " .. presetFile)
local text = file:read("a")
file:close()
local presetValue = tonumber(text:match("<" .. presetShownParam .. ">([^<]*)</" .. presetShownParam .. ">"))
assert(presetValue, presetFile .. " sets no " .. presetShownParam)

local presetTrack, presetInsert = newTrackWithPlugin("Preset", held, presetLength)
setParameter(presetInsert, "PresetSelector", presetNumber)
-- The bounce follows at once: the preset must be in place from its first
-- block, whichever thread the value reached the plug-in on (the bounce
-- itself, the engine's process thread, or this one).
local function showsThePreset()
  return math.abs(parameterValue(presetInsert, presetShownParam) - presetValue) <= 1e-4
end
-- Levels over the whole note, and over its last second, where the plug-in's
-- first sound (no preset loaded) has died away.
local from, to = math.floor(startSeconds * rate + 0.5), math.floor(endSeconds * rate + 0.5)
local lines = {
  string.format("level %d %d %s", from, to, presetReference),
  string.format("level %d %d %s", to - rate, to, presetReference),
}
local out = bounce(presetTrack, presetLength)
-- What Ardour shows once the bounce is done.
lines[#lines + 1] = string.format("value %s %.9g %.9g", presetShownParam,
  parameterValue(presetInsert, presetShownParam), presetValue)
writePlan(planPath .. ".preset", out, lines)
print(string.format("Ardour %s the preset's %s after the bounce", showsThePreset() and "shows" or "does not show",
  presetShownParam))

-- The same note on a track whose automation lane of PresetSelector holds
-- the number from the first frame to the last, played (Play) as a song's
-- lane is.
local laneTrack, laneInsert = newTrackWithPlugin("Lane", held, presetLength)
local laneIndex, lanePlain, laneNormalised = parameterOf(laneInsert, "PresetSelector")
local laneValue = presetNumber
if laneNormalised then laneValue = (laneValue - lanePlain[1]) / (lanePlain[2] - lanePlain[1]) end
local lane = ARDOUR.LuaAPI.plugin_automation(laneInsert, laneIndex)
assert(not lane:isnil(), "Ardour gives PresetSelector no automation lane")
lane:clear_list()
lane:add(Temporal.timepos_t(0), laneValue, false, false)
lane:add(Temporal.timepos_t(presetLength), laneValue, false, false)
local laneControl = laneInsert:to_insert():to_automatable():automation_control(
  Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, laneIndex), false)
assert(not laneControl:isnil(), "PresetSelector has no automation control")
laneControl:set_automation_state(ARDOUR.AutoState.Play)
assert(laneControl:automation_state() == ARDOUR.AutoState.Play, "the lane is not in Play")
print("the lane holds PresetSelector at " .. laneValue .. " in Play")
local laneOut = bounce(laneTrack, presetLength)
writePlan(planPath .. ".lane", laneOut, {
  string.format("level %d %d %s", from, to, presetReference),
  string.format("level %d %d %s", to - rate, to, presetReference),
})

close_session()
print("bounced " .. kind .. " " .. name)
