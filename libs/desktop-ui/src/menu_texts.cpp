// The menu bar and context menu texts, kept as data so that the menus are
// drawn from one parsed tree; see menu_tree.hpp for the line format.
// Each top menu is its own literal so that no literal grows too long.

#include "wavelark/desktop_ui/menu_tree.hpp"

namespace wavelark::desktop_ui {

// clang-format off
const std::string_view menu_bar_text =
    R"menu(# The main window's menu bar: one item per line, two spaces of indentation per level.
# Fields: label <TAB> target <TAB> params <TAB> keys; a leading + marks an item of our own, ---- a separator.
# Targets: a command id, - (not built yet), @action, dock:panel, host:request, more:menu, list:generated.
# Lines with children are submenus and carry no target.
File
  New
    Multitrack Session...	session.new	{}	Ctrl+N
    Audio File...	waveform.new	{}	Ctrl+Shift+N
  Open...	session.open	{}	Ctrl+O
  +Open from Tovrin Cloud...	host:cloud.open
  +Open from Link...	host:cloud.open_link
  Open Append
    To New...	-	{}
    To Current...	-	{}
  Open Recent
    Clear Recent	-	{}
  ----
  Extract Audio from CD...	-	{}
  ----
  Close	session.close	{}	Ctrl+W
  Close All	session.close	{}
  Close Unused Media	-	{}
  Close Session and its Media	session.close	{}
  ----
  Save	session.save	{}	Ctrl+S
  Save As...	session.save_as	{}	Ctrl+Shift+S
  +Share...	host:cloud.share
  Save Selection As...	-	{}	Ctrl+Alt+S
  Save All	session.save	{}	Ctrl+Alt+Shift+S
  Save All Audio as Batch Process...	-	{}
  ----
  Import
    File...	file.import_audio	{}	Ctrl+I
    +Video...	file.import_video	{}
    ----
    Raw Data...	-	{}
    Application Settings...	-	{}
    Markers from File...	-	{}
  Export
    File...	-	{}	Ctrl+Shift+E
    Audio within Range Markers...	-	{}
    Selected Markers to CSV...	-	{}
    ----
    Multitrack Mixdown
      Time Selection...	@mixdown	{"range":"selection"}
      Entire Session...	@mixdown	{"range":"session"}
      Selected Clips...	@mixdown	{"range":"clips"}
    ----
    Export to Video Editor...	-	{}
    Export with Media Encoder...	-	{}
    ----
    Session...	session.save_copy	{}
    Session as Template...	session.save_template	{}
    FCP XML Interchange Format...	-	{}
    OMF...	-	{}
    ----
    Application Settings...	-	{}
  ----
  Browse and Run Script...	-	{}
  ----
  Reveal in Media Browser	-	{}
  Reveal in Explorer	-	{}
  +----
  +More File Commands	more:File
  ----
  Exit	app.quit	{}	Ctrl+Q
)menu"
    R"menu(Edit
  Undo	edit.undo	{}	Ctrl+Z
  Redo	edit.redo	{}	Ctrl+Shift+Z
  Repeat Last Command	-	{}	Ctrl+R
  ----
  Tools
    Move	edit.tool	{"tool":"grabber"}	V
    Razor	@razor	{}	R
    Slip	-	{}	Y
    Time Selection	edit.tool	{"tool":"selector"}	T
    Marquee Selection	-	{}	E
    Lasso Selection	-	{}	D
    Paintbrush Selection	-	{}	P
    Spot Healing Brush	-	{}	B
    +----
    +Zoom Tool	edit.tool	{"tool":"zoom"}
    +Trim Tool	edit.tool	{"tool":"trim"}
    +Scrub Tool	edit.tool	{"tool":"scrubber"}
    +Pencil Tool	edit.tool	{"tool":"pencil"}
    +Smart Tool	edit.tool	{"tool":"smart"}
  ----
  Enable Channels
    All Channels	-	{}	Ctrl+Shift+B
  ----
  Set Current Clipboard
    Clipboard 1 (empty)	-	{}	Ctrl+1
    Clipboard 2 (empty)	-	{}	Ctrl+2
    Clipboard 3 (empty)	-	{}	Ctrl+3
    Clipboard 4 (empty)	-	{}	Ctrl+4
    Clipboard 5 (empty)	-	{}	Ctrl+5
  Cut	edit.cut	{}	Ctrl+X
  Copy	edit.copy	{}	Ctrl+C
  Copy to New	-	{}	Alt+Shift+C
  Paste	edit.paste	{}	Ctrl+V
  Paste to New	-	{}	Ctrl+Alt+V
  Mix Paste...	-	{}	Ctrl+Shift+V
  Delete	edit.clear	{}	Delete
  Ripple Delete
    Selected Clips	@ripple	{}	Shift+Backspace
    Time Selection in Selected Clips	-	{}	Alt+Backspace
    Time Selection in All Tracks	-	{}	Ctrl+Shift+Backspace
    Time Selection in Selected Track	-	{}
    Gap in Selected Track	-	{}
  ----
  Rename	clip.rename	{}
  ----
  Crop	edit.trim_to_selection	{}	Ctrl+T
  ----
  Select
    Select All	edit.select_all	{}	Ctrl+A
    Deselect All	edit.select_none	{}	Ctrl+Shift+A
    ----
    All Clips in Selected Track	@select_track_clips	{}
    Next Clip in Selected Track	@next_clip	{}	.
    Clips to End of Selected Track	@select_clips_to_end	{}	Ctrl+Alt+T
    ----
    Clips to Start of Session	-	{}
    Clips to End of Session	-	{}
    ----
    Clips of Audio Type
      Dialogue	-	{}
      Music	-	{}
      Sound Effects	-	{}
      Ambience	-	{}
    ----
    Select Current View Time	@select_view	{}
    Select All Time	@select_all_time	{}
    Select Time around Selected Clips	@select_around_clips	{}
    Clear Time Selection	@clear_selection	{}	G
    ----
    Select Inverse	-	{}
  Insert
    Into Multitrack Session
      New Multitrack Session...	-	{}
    ----
    Silence...	edit.insert_silence	{}
  Marker
    Add Cue Marker	markers.add	{}	M
    Add Subclip Marker	-	{}
    Add Cart Timer Marker	-	{}	C
    Rename Selected Marker	-	{}	/
    ----
    Delete Selected Markers	-	{}	Ctrl+0
    Delete All Markers	-	{}	Ctrl+Alt+0
    ----
    Move Playhead to Next	@edge	{"dir":1}	Alt+Right
    Move Playhead to Previous	@edge	{"dir":-1}	Alt+Left
  Zero Crossings
    Adjust Selection Inward	@adjust	{"edge":"both","dir":1}	Shift+I
    Adjust Selection Outward	@adjust	{"edge":"both","dir":-1}	Shift+O
    Adjust Left Side to Left	@adjust	{"edge":"start","dir":-1}	Shift+H
    Adjust Left Side to Right	@adjust	{"edge":"start","dir":1}	Shift+J
    Adjust Right Side to Left	@adjust	{"edge":"end","dir":-1}	Shift+K
    Adjust Right Side to Right	@adjust	{"edge":"end","dir":1}	Shift+L
  Snapping
    Enabled	@snap	{}	S
    ----
    Snap to Markers	-	{}
    Snap to Ruler (Coarse)	-	{}
    Snap to Ruler (Fine)	-	{}
    Snap to Clips	-	{}
    Snap to Loops	-	{}
    Snap to Zero Crossings	-	{}
    Snap to Frames	-	{}
    +----
    +Shuffle Mode	edit.mode	{"mode":"shuffle"}
    +Slip Mode	edit.mode	{"mode":"slip"}
    +Spot Mode	edit.mode	{"mode":"spot"}
    +Grid Mode	edit.mode	{"mode":"grid"}
    +Relative Grid Mode	edit.mode	{"mode":"relative_grid"}
    +Grid Value	list:grid
    +Show Grid Lines	view.grid_lines	{}
  ----
  Batch Process	-	{}
  Extract Channels to Mono Files	-	{}
  Frequency Band Splitter...	-	{}
  ----
  Convert Sample Type...	-	{}	Shift+T
  Interpret Sample Rate...	-	{}
  ----
  Edit Original	-	{}	Ctrl+E
  ----
  Keyboard Shortcuts...	window.shortcuts	{}	Alt+K
  +Full Screen (all Audition keys)	host:qel.fullscreen
  +Commands Keyboard Focus	options.keyboard_focus	{}
  Preferences
    General...	-	{}	Ctrl+Shift+K
    ----
    Appearance...	window.ui_customization	{}
    Audio Channel Mapping...	window.io_setup	{}
    Audio Hardware...	window.playback_engine	{}
    Auto Save...	-	{}
    Control Surface...	-	{}
    Data...	-	{}
    Effects...	-	{}
    Markers & Metadata...	-	{}
    Media & Disk Cache...	-	{}
    Memory...	-	{}
    Multitrack...	-	{}
    Multitrack Clips...	-	{}
    Playback and Recording...	-	{}
    Spectral Displays...	-	{}
    Time Display...	-	{}
    Video...	-	{}
    +----
    +Language	list:language
    +Keyboard Shortcut Set	list:keys
  +----
  +More Edit Commands	more:Edit
  +Options	more:Options
  +Mirrored MIDI Editing	options.mirrored_midi	{}
  +Setup	more:Setup
)menu"
    R"menu(Multitrack
  Tracks
    Add Mono Audio Track	track.new	{"count":1,"format":"mono"}
    Add Stereo Audio Track	track.new	{"count":1,"format":"stereo"}	Alt+A
    Add 5.1 Audio Track	track.new	{"count":1,"format":"5.1"}
    ----
    Add Mono Bus Track	track.new	{"count":1,"kind":"aux","format":"mono"}
    Add Stereo Bus Track	track.new	{"count":1,"kind":"aux","format":"stereo"}	Alt+B
    Add 5.1 Bus Track	track.new	{"count":1,"kind":"aux","format":"5.1"}
    ----
    Add Video Track	track.new	{"count":1,"kind":"video"}
    ----
    Add Tracks...	ui.new_tracks_dialog	{}	Shift+A
    Delete Empty Tracks	@delete_empty_tracks	{}	Shift+E
    ----
    Duplicate Selected Track	track.duplicate	{}
    Delete Selected Track	track.delete	{}	Ctrl+Alt+Backspace
  ----
  Insert Files...	file.import_audio	{}
  ----
  Mixdown Session to New File
    Time Selection	-	{}
    Entire Session	-	{}
    Selected Clips	-	{}
  ----
  Bounce to New Track
    Selected Track	track.bounce	{}
    Time Selection	-	{}
    Selected Clips in Time Selection	-	{}
    Selected Clips Only	-	{}
  Export to Video Editor...	-	{}
  ----
  Metronome
    Enable Metronome	options.click	{}
    Edit Pattern...	-	{}
    Change Sound Type
      African 1	-	{}
      African 2	-	{}
      Beeps	-	{}
      Cymbals	-	{}
      Kit	-	{}
      Latin 1	-	{}
      Latin 2	-	{}
      Latin 3	-	{}
      Sticks	-	{}
      Tabla	-	{}
    +----
    +Count Off	options.countoff	{}
  ----
  Enable Clip Keyframe Editing	-	{}
  ----
  Track Visibility
    Track Visibility Settings Apply to Mixer	-	{}
    ----
    Track Load
      Preset 1	-	{}	Shift+1
      Preset 2	-	{}	Shift+2
      Preset 3	-	{}	Shift+3
      Preset 4	-	{}	Shift+4
      Preset 5	-	{}	Shift+5
      Preset 6	-	{}
      Preset 7	-	{}
      Preset 8	-	{}
      Preset 9	-	{}
    Track Save
      Preset 1	-	{}	Alt+Shift+1
      Preset 2	-	{}	Alt+Shift+2
      Preset 3	-	{}	Alt+Shift+3
      Preset 4	-	{}	Alt+Shift+4
      Preset 5	-	{}	Alt+Shift+5
      Preset 6	-	{}
      Preset 7	-	{}
      Preset 8	-	{}
      Preset 9	-	{}
    ----
    Hide Selected Track	track.hide	{"hidden":true}	Alt+H
    ----
    Show All Tracks	@show_all_tracks	{}	Alt+Shift+A
    Show Only Audio Tracks	-	{}
    Show Only Bus Tracks	-	{}
    Show Only Tracks with Clips	-	{}
    Show Only Tracks with Clips within Time Selection	-	{}
    Show Only Tracks with Clips at CTI	-	{}
  +----
  +More Track Commands	more:Track
  +Event	more:Event
)menu"
    R"menu(Clip
  Edit Source File	-	{}
  ----
  Split	@split	{}	Ctrl+K
  Split All Clips under Playhead	@split_all	{}	Ctrl+Alt+Shift+K
  Merge Clips	edit.consolidate	{}
  Convert to Unique Copy	-	{}
  Silence Time Selection in Selected Clips	edit.clear	{}
  Match Clip Loudness...	-	{}
  Automatic Speech Alignment...	-	{}
  ----
  Clip Gain	-	{}	Shift+G
  Clip/Group Color...	window.color_palette	{}
  Lock in Time	clip.time_lock	{}
  Loop	clip.loop	{}
  Mute	edit.mute_clips	{}
  ----
  Groups
    Group Clips	@group	{}	Ctrl+G
    Suspend Groups	-	{}	Ctrl+Shift+G
    Remove Focus Clip from Group	-	{}
    Ungroup Selected Clips	clip.ungroup	{}
  Stretch
    Enable Global Clip Stretching	-	{}
    Realtime All Stretched Clips	-	{}
    Render All Stretched Clips	-	{}
    ----
    Stretch Mode
      Off	-	{}
      Realtime	-	{}
      Rendered	-	{}
    Stretch Properties...	-	{}
  Remix
    Enable Remix	-	{}
    Split Remixed Clip into Segments	-	{}
    Revert Remix	-	{}
    ----
    Remix Properties...	-	{}
  ----
  Fade In
    No Fade	-	{}
    Fade In	-	{}
    Crossfade	-	{}
    ----
    Symmetrical	-	{}
    Asymmetrical	-	{}
    ----
    Linear	-	{}
    Cosine	-	{}
  Fade Out
    No Fade	-	{}
    Fade Out	-	{}
    Crossfade	-	{}
    ----
    Symmetrical	-	{}
    Asymmetrical	-	{}
    ----
    Linear	-	{}
    Cosine	-	{}
  Automatic Crossfades Enabled	-	{}
  ----
  Trim
    Trim to Time Selection	edit.trim_to_selection	{}	Alt+T
    Trim In Point to Playhead	edit.trim_start_to_insertion	{}
    Trim Out Point to Playhead	edit.trim_end_to_insertion	{}
  Nudge Left	edit.nudge	{"direction":-1}	Alt+,
  Nudge Right	edit.nudge	{"direction":1}	Alt+.
  Nudge Up	@clip_track	{"dir":-1}	Alt+Up
  Nudge Down	@clip_track	{"dir":1}	Alt+Down
  Bring Clip to Front	clip.bring_to_front	{}
  Send Clip to Back	clip.send_to_back	{}
  +Nudge Value	list:nudge
  ----
  Reveal Clips In Files Panel	-	{}
  Link Media...	qel.relink_media	{}
  +----
  +More Clip Commands	more:Clip
)menu"
    R"menu(Effects
  Show Effects Rack	dock:effects_rack	{}	Alt+0
  Edit Clip Effects in Effects Rack	window.clip_effects	{}
  Edit Track Effects in Effects Rack	dock:effects_rack
  ----
  Invert	darurovido.process	{"process":"invert"}
  Reverse	darurovido.process	{"process":"reverse"}
  Silence	-	{}
  Generate
    Noise...	darurovido.process	{"process":"signal_generator"}
    Speech...	-	{}
    Tones...	darurovido.process	{"process":"signal_generator"}
  ----
  Match Loudness	-	{}
  Auto Heal Selection	-	{}	Ctrl+U
  ----
  Amplitude and Compression
    Amplify...	mix.insert	{"plugin":"gain"}
    Channel Mixer...	-	{}
    DeEsser...	mix.insert	{"plugin":"de_esser"}
    Dynamics...	mix.insert	{"plugin":"expander_gate"}
    Dynamics Processing...	-	{}
    Fade Envelope (process)...	-	{}
    Gain Envelope (process)...	-	{}
    Hard Limiter...	mix.insert	{"plugin":"maximizer"}
    Multiband Compressor...	-	{}
    Normalize (process)...	darurovido.process	{"process":"normalize"}
    Single-band Compressor...	mix.insert	{"plugin":"compressor"}
    Speech Volume Leveler...	-	{}
    Tube-modeled Compressor...	-	{}
  Delay and Echo
    Analog Delay...	-	{}
    Delay...	mix.insert	{"plugin":"mod_delay"}
    Echo...	mix.insert	{"plugin":"qel_echo"}
  Diagnostics
    DeClicker (process)	-	{}
    DeClipper (process)	-	{}
    Delete Silence (process)	qel.delete_silence	{}
    Mark Audio (process)	-	{}
  Filter and EQ
    FFT Filter...	-	{}
    Graphic Equalizer (10 Bands)...	-	{}
    Graphic Equalizer (20 Bands)...	-	{}
    Graphic Equalizer (30 Bands)...	-	{}
    Notch Filter...	-	{}
    Parametric Equalizer...	mix.insert	{"plugin":"eq_7band"}
    Scientific Filter...	-	{}
  Modulation
    Chorus...	mix.insert	{"plugin":"chorus"}
    Chorus/Flanger...	-	{}
    Flanger...	mix.insert	{"plugin":"flanger"}
    Phaser...	mix.insert	{"plugin":"phaser"}
  Noise Reduction / Restoration
    Capture Noise Print	qel.noise_print.capture	{}	Shift+P
    Noise Reduction (process)...	darurovido.process	{"process":"qel_noise_reduction"}	Ctrl+Shift+P
    ----
    Learn Sound Model	-	{}
    Sound Remover (process)...	-	{}
    ----
    Click/Pop Eliminator (process)...	-	{}
    Hiss Reduction (process)...	-	{}
    ----
    DeNoise...	mix.insert	{"plugin":"qel_noise_reduction"}
    Adaptive Noise Reduction...	-	{}
    Automatic Click Remover...	-	{}
    Automatic Phase Correction...	-	{}
    DeHummer...	mix.insert	{"plugin":"qel_dehum"}
    DeReverb...	-	{}
  Reverb
    Convolution Reverb...	-	{}
    Full Reverb...	mix.insert	{"plugin":"plate_reverb"}
    Reverb...	-	{}
    Studio Reverb...	mix.insert	{"plugin":"room_reverb"}
    Surround Reverb...	-	{}
  Special
    Distortion...	mix.insert	{"plugin":"qel_distortion"}
    Doppler Shifter (process)...	-	{}
    Guitar Suite...	-	{}
    Mastering...	-	{}
    Loudness Meter...	-	{}
    Loudness Radar Meter...	-	{}
    Vocal Enhancer...	-	{}
  Stereo Imagery
    Center Channel Extractor...	-	{}
    Graphic Phase Shifter...	-	{}
    Stereo Expander...	-	{}
  Time and Pitch
    Automatic Pitch Correction...	-	{}
    Manual Pitch Correction (process)...	-	{}
    Pitch Bender (process)...	-	{}
    Pitch Shifter...	mix.insert	{"plugin":"pitch_shifter"}
    Stretch and Pitch (process)...	darurovido.process	{"process":"time_stretch"}
  ----
  VST	-	{}
  VST 3	-	{}
  Audio Plug-In Manager...	-	{}
  +----
  +DarurOvido	more:DarurOvido
)menu"
    R"menu(Favorites
  Auto Heal	-	{}
  Convert to 5.1	-	{}
  Convert to Mono	-	{}
  Convert to Stereo	-	{}
  De-Esser	-	{}
  De-Noise	-	{}
  De-Reverb	-	{}
  Fade In	waveform.fade_in	{}
  Fade Out	waveform.fade_out	{}
  Hard Limit to -0.1 dB	-	{}
  Lower Pitch	-	{}
  Normalize to -0.1 dB	-	{}
  Normalize to -3 dB	-	{}
  Raise Pitch	-	{}
  Remove 60 Hz Hum	-	{}
  Remove Vocals	-	{}
  Repair DC Offset	-	{}
  Telephone Voice	-	{}
  Voice-Over Compressor	-	{}
  ----
  Delete Favorite...	-	{}
  Edit Favorites...	-	{}
  +----
  +Apply Effect Chain...	qel.chain_apply	{}
  ----
  Start Recording Favorite...	-	{}
  Stop Recording Favorite...	-	{}
)menu"
    R"menu(View
  Multitrack Editor	waveform.mode	{"waveform":false}	0
  Waveform Editor	waveform.mode	{"waveform":true}	9
  ----
  Show Spectral Frequency Display	-	{}	Shift+D
  Show Spectral Pitch Display	-	{}
  ----
  Show Preview Editor	-	{}
  ----
  Show HUD	-	{}	Shift+U
  Show Editor Panel Controls	-	{}
  ----
  Show Clip Volume Envelopes	-	{}
  Show Clip Pan Envelopes	-	{}
  Show Clip Effect Envelopes	-	{}
  Show Clip Gain Controls	-	{}
  ----
  Hide All Rack Effect Windows	window.hide_floating	{}	Ctrl+Shift+H
  ----
  Zoom
    Zoom In (Time)	view.zoom_in	{}	=
    Zoom Out (Time)	view.zoom_out	{}	-
    Zoom Reset (Time)	view.zoom_fit	{}	\
    Zoom To Selected Clips	-	{}
    Zoom In Full (Selected Track)	track.height	{"height":"extreme"}	Shift+/
    Zoom Out Full (Selected Track)	-	{}	Shift+\
    Zoom Out Full (All Tracks)	-	{}
    Zoom Out Full (All Axes)	view.zoom_fit	{}	Ctrl+\
    +----
    +Zoom to Selection	view.zoom_to_selection	{}
    +Zoom In Vertically	view.waveform_zoom	{"factor":2}
    +Zoom Out Vertically	view.waveform_zoom	{"factor":0.5}
    +Zoom Presets	list:zoom_presets
  Time Display
    Synchronize with Time Display Preferences	-	{}
    ----
    Decimal (mm:ss.ddd)	view.main_counter	{"format":"min_secs"}
    SMPTE 59.94 fps	@smpte	{"rate":"59.94"}
    SMPTE 59.94 fps Drop	@smpte	{"rate":"59.94 Drop"}
    SMPTE 30 fps	@smpte	{"rate":"30"}
    SMPTE 29.97 fps	@smpte	{"rate":"29.97"}
    SMPTE 29.97 fps Drop	@smpte	{"rate":"29.97 Drop"}
    SMPTE 25 fps (EBU)	@smpte	{"rate":"25"}
    SMPTE 24 fps (Film)	@smpte	{"rate":"24"}
    SMPTE 23.976 fps	@smpte	{"rate":"23.976"}
    Samples	view.main_counter	{"format":"samples"}
    Bars and Beats	view.main_counter	{"format":"bars_beats"}
    Custom (12 fps)	-	{}
    +Feet+Frames	view.main_counter	{"format":"feet_frames"}
    ----
    Edit Custom Frame Rate...	-	{}
    Edit Tempo...	window.tempo_ops	{}
  +Rulers	list:rulers
  Video Display
    200% Scaling	-	{}
    100% Scaling	-	{}
    50% Scaling	-	{}
    25% Scaling	-	{}
    Best Fit Scaling	-	{}
    ----
    Full Resolution	-	{}
    1/2 Resolution	-	{}
    1/4 Resolution	-	{}
    1/8 Resolution	-	{}
    ----
    Full Resolution on Stop	-	{}
    ----
    Mirror Full Screen
      Enable Full Screen	-	{}	Ctrl+`
  Waveform Channels
    Layered	-	{}
    Uniquely Colored	-	{}
  Status Bar
    Show	@status_bar	{"part":"show"}
    ----
    Data Under Cursor	-	{}
    Video Frame Rate	-	{}
    File Status	-	{}
    Sample Type	@status_bar	{"part":"sample_type"}
    Uncompressed Audio Size	@status_bar	{"part":"size"}
    Duration	@status_bar	{"part":"duration"}
    Free Space	-	{}
    Free Space (Time)	-	{}
    Detect Dropped Samples	-	{}
  Metering
    Meter Input Signal	-	{}	Alt+I
    ----
    Reset Indicators	track.clear_clip_indicators	{}
    Show Valleys	-	{}
    Show Color Gradient	-	{}
    Show LED Meters	-	{}
    ----
    120 dB Range	-	{}
    96 dB Range	-	{}
    72 dB Range	-	{}
    60 dB Range	-	{}
    48 dB Range	-	{}
    24 dB Range	-	{}
    ----
    Dynamic Peaks	-	{}
    Static Peaks	-	{}
  +----
  +More View Commands	more:View
)menu"
    R"menu(Window
  Workspace
    Advanced Mixing	-	{}
    Classic	-	{}
    Default	ui.dock.reset	{}
    Edit Audio to Video	-	{}
    Essential Video Mixing	-	{}
    Loudness	-	{}
    Mastering and Analysis	-	{}
    Maximum Editing (Dual Monitor)	-	{}
    Radio Production	-	{}
    Restoration	-	{}
    Simple Editing	-	{}
    ----
    Reset to Saved Layout	ui.dock.reset	{}
    Save Changes to this Workspace	-	{}
    Save as New Workspace...	-	{}
    ----
    Edit Workspaces...	-	{}
  Minimize	-	{}	Ctrl+M
  ----
  Find Extensions on Exchange...	-	{}
  Extensions
    Tovrin Audio Portal	-	{}
  ----
  Amplitude Statistics	-	{}
  Batch Process	-	{}
  Diagnostics	-	{}
  Editor	window.edit	{}	Alt+1
  Effects Rack	dock:effects_rack	{}	Alt+0
  Essential Sound	dock:essential_sound
  Events	-	{}
  Favorites	dock:favorites
  Files	window.clip_list	{}	Alt+9
  Frequency Analysis	-	{}	Alt+Z
  History	window.undo_history	{}
  Level Meters	dock:levels	{}	Alt+7
  Markers	window.memory_locations	{}	Alt+8
  Match Loudness	-	{}	Alt+5
  Media Browser	dock:media_browser
  Metadata	window.metadata	{}	Ctrl+P
  Mixer	window.mix	{}	Alt+2
  Phase Analysis	-	{}
  Phase Meter	-	{}	Alt+X
  Playlist	-	{}
  Properties	window.session_info	{}	Alt+3
  Selection/View	dock:selection_view	{}	Alt+6
  Time	window.big_counter	{}
  Tools	@toolbar	{}
  Track Panner	-	{}
  Tracks	window.track_list	{}
  Transport	window.transport	{}
  Video	dock:video
  Zoom	-	{}
  +----
  +Session Audio Health	window.audio_health	{}
  +More Windows	more:Window
)menu"
    R"menu(Help
  Tovrin Audio Help...	-	{}	F1
  Tovrin Audio Support Center...	-	{}
  Keyboard Shortcuts...	window.shortcuts	{}
  Tovrin Audio Learn...	-	{}
  ----
  Download Sound Effects and More...	-	{}
  ----
  Tovrin Audio User Forums...	-	{}
  Reveal Log Files...	-	{}
  Provide Feedback...	-	{}
  ----
  Developer Center...	-	{}
  ----
  About Tovrin Audio...	window.about	{}
  ----
  Manage My Account...	-	{}
  Sign Out...	-	{}
  Updates...	host:help.updates
  +Report a Problem…	host:help.report_problem
  +My Reports…	host:help.my_reports
  +AI Assistant…	host:help.aiAssistant
  +Chat Connection…	host:help.aiAssistantConnection
)menu";

// The adjacent literals join into one text at compile time, so each piece but the last relies on
// its closing newline to put the next root on its own line. Fields are parted by tabs and depth by
// two spaces: "Cue" in the Marker menu has four spaces, which makes it a child of "Change Marker
// Type", a line without a target. Root labels are what a menu is opened by, so renaming one
// affects whoever opens it. Many entries repeat those of menu_bar_text, and a changed target or
// key has to be edited in both texts and in every root that lists it.
const std::string_view context_menu_text =
    R"menu(# The context menus of the edit area, one root per menu, opened by the root's label.
# Fields: label <TAB> target <TAB> params <TAB> keys; a leading + marks an item of our own, ---- a separator.
# Targets as in the menu bar; lines with children are submenus.
Clip
  Edit Source File	-	{}
  ----
  Cut	edit.cut	{}	Ctrl+X
  Copy	edit.copy	{}	Ctrl+C
  Paste	edit.paste	{}	Ctrl+V
  Delete	edit.clear	{}	Delete
  Ripple Delete
    Selected Clips	@ripple	{}	Shift+Backspace
    Time Selection in Selected Clips	-	{}	Alt+Backspace
    Time Selection in All Tracks	-	{}	Ctrl+Shift+Backspace
    Time Selection in Selected Track	-	{}
  Trim
    Trim to Time Selection	edit.trim_to_selection	{}	Alt+T
    Trim In Point to Playhead	edit.trim_start_to_insertion	{}
    Trim Out Point to Playhead	edit.trim_end_to_insertion	{}
  Bring Clip to Front	clip.bring_to_front	{}
  Send Clip to Back	clip.send_to_back	{}
  ----
  Split	@split	{}	Ctrl+K
  Split All Clips under Playhead	@split_all	{}	Ctrl+Alt+Shift+K
  Merge Clips	edit.consolidate	{}
  Convert To Unique Copy	-	{}
  Silence Time Selection in Selected Clips	edit.clear	{}
  Match Clip Loudness...	-	{}
  Automatic Speech Alignment...	-	{}
  ----
  Rename	clip.rename	{}
  Clip Gain	-	{}	Shift+G
  Clip/Group Color...	window.color_palette	{}
  Lock in Time	clip.time_lock	{}
  Loop	clip.loop	{}
  Mute	edit.mute_clips	{}
  +Edit Lock/Unlock	clip.edit_lock	{}
  +Quantize to Grid	clip.quantize_to_grid	{}
  +Render Clip Gain	clip.gain_render	{}
  ----
  Reveal Clips In Files Panel	-	{}
  Link Media...	qel.relink_media	{}
  ----
  Select
    Select All	edit.select_all	{}	Ctrl+A
    Deselect All	edit.select_none	{}	Ctrl+Shift+A
    ----
    All Clips in Track	@select_track_clips	{}
    Next Clip in Selected Track	@next_clip	{}	.
    Clips to End of Track	@select_clips_to_end	{}	Ctrl+Alt+T
    ----
    Clips to Start of Session	-	{}
    Clips to End of Session	-	{}
    ----
    Clips of Audio Type
      Dialogue	-	{}
      Music	-	{}
      SFX	-	{}
      Ambience	-	{}
    ----
    Select Current View Time	@select_view	{}
    Select All Time	@select_all_time	{}
    Select Time around Selected Clips	@select_around_clips	{}
    Clear Time Selection	@clear_selection	{}	G
  ----
  Groups
    Group Clips	@group	{}	Ctrl+G
    Suspend Groups	-	{}	Ctrl+Shift+G
    Remove Focus Clip from Group	-	{}
    Ungroup Selected Clips	clip.ungroup	{}
  Stretch
    Stretch Mode
      Off	-	{}
      Realtime	-	{}
      Rendered	-	{}
    Stretch Properties...	-	{}
  Remix
    Enable Remix	-	{}
    Split Remixed Clip into Segments	-	{}
    Revert Remix	-	{}
    ----
    Remix Properties...	-	{}
  ----
  Track
    Add Mono Audio Track	track.new	{"count":1,"format":"mono"}
    Add Stereo Audio Track	track.new	{"count":1,"format":"stereo"}	Alt+A
    Add 5.1 Audio Track	track.new	{"count":1,"format":"5.1"}
    ----
    Add Mono Bus Track	track.new	{"count":1,"kind":"aux","format":"mono"}
    Add Stereo Bus Track	track.new	{"count":1,"kind":"aux","format":"stereo"}	Alt+B
    Add 5.1 Bus Track	track.new	{"count":1,"kind":"aux","format":"5.1"}
    ----
    Add Video Track	track.new	{"count":1,"kind":"video"}
    ----
    Add Tracks...	ui.new_tracks_dialog	{}	Shift+A
    Delete Empty Tracks	@delete_empty_tracks	{}	Shift+E
    ----
    Delete Selected Track	track.delete	{}	Ctrl+Alt+Backspace
    Duplicate Selected Track	track.duplicate	{}
  ----
  Mixdown Session to New File
    Time Selection	-	{}
    Entire Session	-	{}
    Selected Clips	-	{}
  Export Mixdown
    Time Selection...	@mixdown	{"range":"selection"}
    Entire Session...	@mixdown	{"range":"session"}
    Selected Clips...	@mixdown	{"range":"clips"}
  ----
  Bounce To New Track
    Selected Track	track.bounce	{}
    Time Selection	-	{}
    Selected Clips in Time Selection	-	{}
    Selected Clips Only	-	{}
  ----
  Clip Properties...	-	{}
  Session Properties...	window.session_info	{}
)menu"
    R"menu(Track Area
  Paste	edit.paste	{}	Ctrl+V
  Ripple Delete
    Selected Clips	@ripple	{}	Shift+Backspace
    Time Selection in Selected Clips	-	{}	Alt+Backspace
    Time Selection in All Tracks	-	{}	Ctrl+Shift+Backspace
    Time Selection in Selected Track	-	{}
  ----
  Select
    Select All	edit.select_all	{}	Ctrl+A
    Deselect All	edit.select_none	{}	Ctrl+Shift+A
    ----
    Clips to Start of Session	-	{}
    Clips to End of Session	-	{}
    ----
    Clips of Audio Type
      Dialogue	-	{}
      Music	-	{}
      SFX	-	{}
      Ambience	-	{}
    ----
    Select Current View Time	@select_view	{}
    Select All Time	@select_all_time	{}
    Select Time around Selected Clips	@select_around_clips	{}
    Clear Time Selection	@clear_selection	{}	G
  ----
  Groups
    Group Clips	@group	{}	Ctrl+G
    Suspend Groups	-	{}	Ctrl+Shift+G
    Remove Focus Clip from Group	-	{}
    Ungroup Selected Clips	clip.ungroup	{}
  ----
  Track
    Add Mono Audio Track	track.new	{"count":1,"format":"mono"}
    Add Stereo Audio Track	track.new	{"count":1,"format":"stereo"}	Alt+A
    Add 5.1 Audio Track	track.new	{"count":1,"format":"5.1"}
    ----
    Add Mono Bus Track	track.new	{"count":1,"kind":"aux","format":"mono"}
    Add Stereo Bus Track	track.new	{"count":1,"kind":"aux","format":"stereo"}	Alt+B
    Add 5.1 Bus Track	track.new	{"count":1,"kind":"aux","format":"5.1"}
    ----
    Add Video Track	track.new	{"count":1,"kind":"video"}
    ----
    Add Tracks...	ui.new_tracks_dialog	{}	Shift+A
    Delete Empty Tracks	@delete_empty_tracks	{}	Shift+E
    ----
    Delete Selected Track	track.delete	{}	Ctrl+Alt+Backspace
    Duplicate Selected Track	track.duplicate	{}
  ----
  Insert
    Silence...	edit.insert_silence	{}
    ----
    Files...	file.import_audio	{}
    ----
    +Session Files	list:session_files
  ----
  Marker
    Add Cue Marker	markers.add	{}	M
    Add Subclip Marker	-	{}
    Add Cart Timer Marker	-	{}	C
  ----
  Mixdown Session to New File
    Time Selection	-	{}
    Entire Session	-	{}
    Selected Clips	-	{}
  Export Mixdown
    Time Selection...	@mixdown	{"range":"selection"}
    Entire Session...	@mixdown	{"range":"session"}
    Selected Clips...	@mixdown	{"range":"clips"}
  ----
  Bounce Bus To New Track	-	{}
  ----
  Session Properties...	window.session_info	{}
)menu"
    R"menu(Time Selection
  Paste	edit.paste	{}	Ctrl+V
  Ripple Delete
    Selected Clips	@ripple	{}	Shift+Backspace
    Time Selection in Selected Clips	-	{}	Alt+Backspace
    Time Selection in All Tracks	-	{}	Ctrl+Shift+Backspace
    Time Selection in Selected Track	-	{}
  ----
  Select
    Select All	edit.select_all	{}	Ctrl+A
    Deselect All	edit.select_none	{}	Ctrl+Shift+A
    ----
    Clips to Start of Session	-	{}
    Clips to End of Session	-	{}
    ----
    Clips of Audio Type
      Dialogue	-	{}
      Music	-	{}
      SFX	-	{}
      Ambience	-	{}
    ----
    Select Current View Time	@select_view	{}
    Select All Time	@select_all_time	{}
    Select Time around Selected Clips	@select_around_clips	{}
    Clear Time Selection	@clear_selection	{}	G
  ----
  Groups
    Group Clips	@group	{}	Ctrl+G
    Suspend Groups	-	{}	Ctrl+Shift+G
    Remove Focus Clip from Group	-	{}
    Ungroup Selected Clips	clip.ungroup	{}
  Stretch
    Stretch Mode
      Off	-	{}
      Realtime	-	{}
      Rendered	-	{}
    Stretch Properties...	-	{}
  Remix
    Enable Remix	-	{}
    Split Remixed Clip into Segments	-	{}
    Revert Remix	-	{}
    ----
    Remix Properties...	-	{}
  ----
  Track
    Add Mono Audio Track	track.new	{"count":1,"format":"mono"}
    Add Stereo Audio Track	track.new	{"count":1,"format":"stereo"}	Alt+A
    Add 5.1 Audio Track	track.new	{"count":1,"format":"5.1"}
    ----
    Add Mono Bus Track	track.new	{"count":1,"kind":"aux","format":"mono"}
    Add Stereo Bus Track	track.new	{"count":1,"kind":"aux","format":"stereo"}	Alt+B
    Add 5.1 Bus Track	track.new	{"count":1,"kind":"aux","format":"5.1"}
    ----
    Add Video Track	track.new	{"count":1,"kind":"video"}
    ----
    Add Tracks...	ui.new_tracks_dialog	{}	Shift+A
    Delete Empty Tracks	@delete_empty_tracks	{}	Shift+E
    ----
    Delete Selected Track	track.delete	{}	Ctrl+Alt+Backspace
    Duplicate Selected Track	track.duplicate	{}
  ----
  Insert
    Silence...	edit.insert_silence	{}
    ----
    Files...	file.import_audio	{}
    ----
    +Session Files	list:session_files
  ----
  Marker
    Add Cue Marker	markers.add	{}	M
    Add Subclip Marker	-	{}
    Add Cart Timer Marker	-	{}	C
  ----
  Mixdown Session to New File
    Time Selection	-	{}
    Entire Session	-	{}
    Selected Clips	-	{}
  Export Mixdown
    Time Selection...	@mixdown	{"range":"selection"}
    Entire Session...	@mixdown	{"range":"session"}
    Selected Clips...	@mixdown	{"range":"clips"}
  ----
  Bounce Bus To New Track	-	{}
  ----
  Clip Properties...	-	{}
  Session Properties...	window.session_info	{}
)menu"
    R"menu(Time Ruler
  Time Display
    Synchronize with Time Display Preferences	-	{}
    ----
    Decimal (mm:ss.ddd)	view.main_counter	{"format":"min_secs"}
    SMPTE 59.94 fps	@smpte	{"rate":"59.94"}
    SMPTE 59.94 fps Drop	@smpte	{"rate":"59.94 Drop"}
    SMPTE 30 fps	@smpte	{"rate":"30"}
    SMPTE 29.97 fps	@smpte	{"rate":"29.97"}
    SMPTE 29.97 fps Drop	@smpte	{"rate":"29.97 Drop"}
    SMPTE 25 fps (EBU)	@smpte	{"rate":"25"}
    SMPTE 24 fps (Film)	@smpte	{"rate":"24"}
    SMPTE 23.976 fps	@smpte	{"rate":"23.976"}
    Samples	view.main_counter	{"format":"samples"}
    Bars and Beats	view.main_counter	{"format":"bars_beats"}
    Custom (12 fps)	-	{}
    +Feet+Frames	view.main_counter	{"format":"feet_frames"}
    ----
    Edit Custom Frame Rate...	-	{}
    Edit Tempo...	window.tempo_ops	{}
  Snapping
    Enabled	@snap	{}	S
    ----
    Snap to Markers	-	{}
    Snap to Ruler (Coarse)	-	{}
    Snap to Ruler (Fine)	-	{}
    Snap to Clips	-	{}
    Snap to Loops	-	{}
    Snap to Zero Crossings	-	{}
    Snap to Frames	-	{}
  Zooming
    Zoom In (Time)	view.zoom_in	{}
    Zoom Out (Time)	view.zoom_out	{}
    Zoom Reset (Time)	view.zoom_fit	{}
    Zoom To Selection	view.zoom_to_selection	{}
    Zoom In at In Point	@zoom_at	{"edge":"start"}
    Zoom In at Out Point	@zoom_at	{"edge":"end"}
  ----
  Clear Time Selection	@clear_selection	{}	G
  +----
  +Rulers	list:rulers
)menu"
    R"menu(Marker
  Delete Marker	@marker_delete	{}
  Rename Marker	@marker_rename	{}
  Show in Markers Panel	@marker_show	{}
  ----
  Insert into Playlist	-	{}
  ----
  Convert to Range	-	{}
  Change Marker Type
    Cue	@marker_cue	{}
    Subclip	-	{}
    Cart Timer	-	{}
)menu"
    R"menu(File
  Edit File	-	{}
  ----
  Insert into Multitrack
    New Multitrack Session...	-	{}
    ----
    +This Session	list:this_session
    +Place on New Track	@file_place	{"new":true}
    +Place on Selected Track	@file_place	{}
  ----
  Close Selected Files	@file_close	{}
  Close All	session.close	{}
  ----
  Link Media...	qel.relink_media	{}
  ----
  Dismiss Error Messages for Selected Files	-	{}
  Dismiss Error Messages for All Files	-	{}
  ----
  Cancel Running Operations for Selected Files	-	{}
  Cancel Running Operations for All Files	-	{}
  ----
  Extract Channels to Mono Files	-	{}
  ----
  Reveal in Media Browser	-	{}
  Reveal in Explorer	-	{}
)menu"
    R"menu(Effects Rack Slot
  Edit Selected Effect	@fx_edit	{}
  ----
  Remove Selected Effects	@fx_remove	{}
  Remove All Effects	@fx_remove_all	{}
  ----
  Toggle Power State of Selected Effects	@fx_power	{}
  Toggle Power State of Effects Rack	@fx_rack_power	{}
  +----
  +Replace Effect	list:replace_effect
)menu"
    R"menu(Fader
  Zero	@fader_zero	{}
)menu";
// clang-format on

}  // namespace wavelark::desktop_ui
