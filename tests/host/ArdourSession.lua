-- A headless Ardour session on the dummy engine, whose inputs play a sine: a note through
-- KLOV Synth on a MIDI track, the sine through KLOV Effect on an audio track, both listened to
-- on the tracks' peak meters. Prints one line per check; the last line says whether all held.
local engine = AudioEngine:set_backend ("None (Dummy)", "", "")
engine:set_device_name ("Sine Wave")
AudioEngine:set_sample_rate (48000)
assert (AudioEngine:start (false) == 0, "the dummy engine does not start")
create_session (os.getenv ("HOME") .. "/session", "session", 48000)

local failures = 0
local function check (what, holds, value)
    print (string.format ("%s %s (%.1f dB)", holds and "ok:" or "FAILED:", what, value))
    if not holds then failures = failures + 1 end
end
-- The highest peak of a route's first audio channel over a while, in dB; a NaN stays NaN. A MIDI
-- track's meter counts its MIDI channel first.
local function loudest (route, seconds)
    local channel = route:to_track ():to_midi_track ():isnil () and 0 or 1
    local highest = -math.huge
    for _ = 1, seconds * 20 do
        ARDOUR.LuaAPI.usleep (50000)
        local level = route:peak_meter ():meter_level (channel, ARDOUR.MeterType.MeterPeak)
        if level ~= level then return level end
        highest = math.max (highest, level)
    end
    return highest
end
local function sounds (level) return level == level and level > -40 and level < 20 end

-- Ardour's list holds only the plug-ins whose scan cache it took; a module it lists may still
-- fail to load in the session.
local function listed (name)
    local info = ARDOUR.LuaAPI.new_plugin_info (name, ARDOUR.PluginType.VST3)
    assert (not info:isnil (), "Ardour's plug-in list has no " .. name)
    return info
end
local synthInfo = listed ("KLOV Synth")
listed ("KLOV Effect")
local midi = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
    ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, synthInfo, nil, nil, 1, "Synth",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
assert (not midi:the_instrument ():isnil (), "Ardour cannot load KLOV Synth")
local audio = Session:new_audio_track (1, 2, nil, 1, "Effect", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true, false):front ()
local effect = ARDOUR.LuaAPI.new_plugin (Session, "KLOV Effect", ARDOUR.PluginType.VST3, "")
assert (not effect:isnil (), "Ardour cannot load KLOV Effect")
audio:add_processor_by_index (effect, 0, nil, true)
for _, track in ipairs ({ midi, audio }) do
    track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end

local before = loudest (midi, 1)
check ("KLOV Synth is silent before a note", before < -60, before)
local parser = ARDOUR.RawMidiParser ()
for _, byte in ipairs ({ 0x90, 69, 100 }) do
    if parser:process_byte (byte) then
        midi:to_track ():to_midi_track ():write_immediate_event (Evoral.EventType.MIDI_EVENT,
            parser:buffer_size (), parser:midi_buffer ())
    end
end
local synth = loudest (midi, 1)
check ("KLOV Synth plays the note A4, finite and not silent", sounds (synth), synth)
local resynthesised = loudest (audio, 1)
check ("KLOV Effect sings the sine, finite and not silent", sounds (resynthesised), resynthesised)

print (failures == 0 and "Ardour played both plug-ins" or "Ardour did not play both plug-ins")
