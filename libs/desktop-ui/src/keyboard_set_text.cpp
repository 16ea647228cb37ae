// The default keyboard set as data: the rows' text, parsed once.

#include "wavelark/desktop_ui/keyboard_set.hpp"

namespace wavelark::desktop_ui {

// clang-format off
const std::string_view keyboard_set_text =
    R"keys(# The default keyboard set: one row per key.
# Columns: command <TAB> keys <TAB> context <TAB> target <TAB> params
# context: Global and Multitrack keys work in the Edit and Mix windows, Waveform keys only in the Edit window.
# target: a command id, an interface action (@name), or - when the program has no such feature.
# params: a JSON object of arguments; for - the reason in words.
# The first row that fits a key press wins.
Switch to the audio file editor	1	Global	-	Tovrin Audio has no separate Waveform Editor
Play or stop	Space	Global	transport.toggle	{}
Go to the session start	Home	Global	transport.rtz	{}
Go to the session end	End	Global	transport.go_to_end	{}
Playhead to the previous edge	Ctrl+Left	Global	@edge	{"dir":-1}
Playhead to the next edge	Ctrl+Right	Global	@edge	{"dir":1}
Playhead returns to its start on stop	Shift+X	Global	options.insertion_follows_playback	{}
Zoom in on time	=	Global	view.zoom_in	{}
Zoom in vertically	Alt+=	Global	view.waveform_zoom	{"factor":2}
Zoom out on time	-	Global	view.zoom_out	{}
Zoom out vertically	Alt+-	Global	view.waveform_zoom	{"factor":0.5}
Add a marker	M	Global	markers.add	{}
Add a marker (keypad)	*	Global	-	the interface toolkit has no * key event; M adds a marker
Go to the previous marker	Ctrl+Alt+Left	Global	markers.previous	{}
Go to the next marker	Ctrl+Alt+Right	Global	markers.next	{}
Repeat the last command	Shift+R	Waveform	-	no Repeat Previous Command
Repeat the last command	Ctrl+R	Waveform	-	no Repeat Previous Command
Convert the sample type	Shift+T	Waveform	-	no Convert Sample Type
Capture a noise print	Shift+P	Waveform	qel.noise_print.capture	{}
Channel editing	Up	Waveform	-	no per-channel editing
Channel editing	Down	Waveform	-	no per-channel editing
Spectral view	Ctrl+Alt+Up	Waveform	-	no spectral display
Spectral view	Ctrl+Alt+Down	Waveform	-	no spectral display
Spectral view	Ctrl+Alt+PageUp	Waveform	-	no spectral display
Spectral view	Ctrl+Alt+PageDown	Waveform	-	no spectral display
Spectral view	Ctrl+Shift+Up	Waveform	-	no spectral display
Spectral view	Ctrl+Shift+Down	Waveform	-	no spectral display
Nudge clips left	Alt+,	Multitrack	edit.nudge	{"direction":-1}
Nudge clips right	Alt+.	Multitrack	edit.nudge	{"direction":1}
Move clips to the track above	Alt+Up	Multitrack	@clip_track	{"dir":-1}
Move clips to the track below	Alt+Down	Multitrack	@clip_track	{"dir":1}
Shuttle backward	J	Global	@shuttle	{"dir":-1}
Stop	K	Global	transport.stop	{}
Shuttle forward	L	Global	@shuttle	{"dir":1}
Show the multitrack editor	0	Global	waveform.mode	{"waveform":false}
Save the session	Ctrl+S	Global	session.save	{}
Copy	Ctrl+C	Global	edit.copy	{}
Paste	Ctrl+V	Global	edit.paste	{}
Close the session	Ctrl+W	Global	session.close	{}
Maximize the panel	`	Global	-	no panel maximize
Select the next clip	.	Multitrack	@next_clip	{}
Select the track above	Up	Multitrack	@track	{"dir":-1}
Select the track below	Down	Multitrack	@track	{"dir":1}
Select everything	Ctrl+A	Global	edit.select_all	{}
Preferences	Ctrl+,	Global	-	no Preferences window
Add a stereo audio track	Alt+A	Multitrack	track.new	{"count":1,"format":"stereo"}
Choose a clipboard	Ctrl+1	Global	-	one clipboard only
Choose a clipboard	Ctrl+2	Global	-	one clipboard only
Choose a clipboard	Ctrl+3	Global	-	one clipboard only
Choose a clipboard	Ctrl+4	Global	-	one clipboard only
Choose a clipboard	Ctrl+5	Global	-	one clipboard only
Rename a marker	/	Global	-	no marker rename prompt
Rename a marker	Num/	Global	-	no marker rename prompt
Add a cart timer marker	C	Global	-	no cart timer markers
Clear the time selection	G	Global	@clear_selection	{}
Set the selection start	I	Global	@in_out	{"edge":"start"}
Set the selection end	O	Global	@in_out	{"edge":"end"}
Turn snapping on or off	S	Global	@snap	{}
Group or ungroup clips	Ctrl+G	Multitrack	@group	{}
Import audio files	Ctrl+I	Global	file.import_audio	{}
Minimize the window	Ctrl+M	Global	-	window manager key
Open a session	Ctrl+O	Global	session.open	{}
Reset the vertical zoom	Shift+/	Global	view.waveform_zoom	{"value":1}
Copy or paste to a new file	Alt+Shift+C	Waveform	-	no single-file documents
Channel editing	Ctrl+Shift+F	Waveform	-	no per-channel editing
Clip gain	Shift+G	Multitrack	-	no clip gain prompt
Selection start to the left	Shift+H	Global	@adjust	{"edge":"start","dir":-1}
Selection start to the right	Shift+J	Global	@adjust	{"edge":"start","dir":1}
Selection end to the left	Shift+K	Global	@adjust	{"edge":"end","dir":-1}
Selection end to the right	Shift+L	Global	@adjust	{"edge":"end","dir":1}
Zero crossings inward	Shift+I	Global	@adjust	{"edge":"both","dir":1}
Zero crossings outward	Shift+O	Global	@adjust	{"edge":"both","dir":-1}
Zoom to the selection	Shift+S	Global	view.zoom_to_selection	{}
Repeat the last command	F2	Waveform	-	no Repeat Previous Command
)keys"
    R"keys(Repeat the last command	F3	Waveform	-	no Repeat Previous Command
Add a marker	F8	Global	markers.add	{}
Convert the sample type	F11	Waveform	-	no Convert Sample Type
New session	Ctrl+N	Global	session.new	{}
New audio file	Ctrl+Shift+N	Global	waveform.new	{}
Cut	Ctrl+X	Global	edit.cut	{}
Undo	Ctrl+Z	Global	edit.undo	{}
Redo	Ctrl+Y	Global	edit.redo	{}
Preferences	F4	Global	-	no Preferences window
Spectral view	Shift+Z	Waveform	-	no spectral display
Help	F1	Global	-	no built-in help
Meter the input	F10	Global	-	no global input metering switch
Spectral selection tools	[	Waveform	-	no spectral selection tools
Spectral selection tools	]	Waveform	-	no spectral selection tools
Spectral selection tools	Alt+[	Waveform	-	no spectral selection tools
Spectral selection tools	Alt+]	Waveform	-	no spectral selection tools
Spectral selection tools	B	Waveform	-	no spectral selection tools
Spectral selection tools	D	Waveform	-	no spectral selection tools
Spectral selection tools	E	Waveform	-	no spectral selection tools
Spectral selection tools	P	Waveform	-	no spectral selection tools
Razor tool	R	Multitrack	@razor	{}
Time selection tool	T	Global	edit.tool	{"tool":"selector"}
Move tool	V	Multitrack	edit.tool	{"tool":"grabber"}
Slip tool	Y	Multitrack	-	no Slip tool
Channel editing	Ctrl+B	Waveform	-	no per-channel editing
Deselect everything	Ctrl+D	Global	edit.select_none	{}
Edit the original	Ctrl+E	Multitrack	-	no link to a video project
Show the metadata	Ctrl+P	Global	window.metadata	{}
Trim to the selection	Ctrl+T	Global	edit.trim_to_selection	{}
Spectral view	Shift+D	Waveform	-	no spectral display
Export the mix	Ctrl+Shift+E	Global	file.bounce_mix	{}
Copy or paste to a new file	Alt+Shift+V	Global	-	no single-file documents
Toggle an option	Ctrl+Shift+Y	Global	-	no such option
Rewind	PageUp	Global	transport.rewind	{}
Fast forward	PageDown	Global	transport.fast_forward	{}
Playhead to the selection start	Q	Global	@go	{"edge":"start"}
Playhead to the selection end	W	Global	@go	{"edge":"end"}
Record	Shift+Space	Global	transport.record	{}
Pause	Ctrl+Shift+Space	Global	transport.pause	{}
Split at the playhead	Ctrl+K	Multitrack	@split	{}
Loop playback	Ctrl+L	Global	options.loop_playback	{}
Quit	Ctrl+Q	Global	app.quit	{}
Playhead to the next edge	Alt+Right	Global	@edge	{"dir":1}
Playhead to the previous edge	Alt+Left	Global	@edge	{"dir":-1}
Show the effects rack	Alt+0	Global	window.clip_effects	{}
Show the editor	Alt+1	Global	window.edit	{}
Show the mixer	Alt+2	Multitrack	window.mix	{}
Show the properties	Alt+3	Global	window.session_info	{}
Show loudness matching	Alt+5	Global	-	loudness targets are in the Bounce dialog, not a panel
Show the selection and view	Alt+6	Global	dock:selection_view	{}
Show the meters	Alt+7	Global	dock:levels	{}
Show the markers	Alt+8	Global	window.memory_locations	{}
Show the files	Alt+9	Global	window.clip_list	{}
Show the multitrack editor	Num0	Global	waveform.mode	{"waveform":false}
Switch to the audio file editor	Num1	Global	-	Tovrin Audio has no separate Waveform Editor
Switch to the audio file editor	F12	Global	-	Tovrin Audio has no separate Waveform Editor
Show the audio file editor	9	Global	waveform.mode	{"waveform":true}
Show the audio file editor	Num9	Global	waveform.mode	{"waveform":true}
Zoom out on time	Num-	Global	view.zoom_out	{}
Zoom in on time	Num+	Global	view.zoom_in	{}
Zoom in vertically	Alt+Num+	Global	view.waveform_zoom	{"factor":2}
Zoom to the whole session	\	Global	view.zoom_fit	{}
Zoom to the whole session	Ctrl+\	Global	view.zoom_fit	{}
Heal the selection	Ctrl+U	Waveform	-	no Auto Heal
Show the heads-up display	Shift+U	Global	-	no heads-up display
Spectral view	F9	Waveform	-	no spectral display
Move the track up	Ctrl+-	Multitrack	@track_move	{"dir":-1}
Move the track down	Ctrl+=	Multitrack	@track_move	{"dir":1}
Delete	Delete	Global	edit.clear	{}
Punch and roll recording	Alt+Shift+Space	Waveform	-	Punch and Roll is a Waveform Editor recording mode; Tovrin Audio punches in with DidodUvuzo and Pre/Post-Roll (Options menu)
Ripple delete the selected clips	Shift+Delete	Multitrack	@ripple	{}
Deselect everything	Ctrl+Shift+A	Global	edit.select_none	{}
Clear the time selection	Escape	Global	@clear_selection	{}
Redo	Ctrl+Shift+Z	Global	edit.redo	{}
Import a movie with its picture	Ctrl+Alt+Shift+I	Global	file.import_video	{}
)keys";
// clang-format on

}  // namespace wavelark::desktop_ui
