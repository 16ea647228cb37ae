// The built-in menu layout and the menu-path lookup.
//
// Sections:
//   1. the menu paths, grouped by top menu: File 30, Edit 98, View 112,
//      Track 71, Clip 29, Event 32, DarurOvido 28, Options 41, Setup 19,
//      Window 52 (512 lines, 16,624 bytes)
//   2. the alias tables
//   3. lookup and the parity report

#include "wavelark/engine/menu_paths.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/values.hpp"

namespace wavelark::engine {

// ---- 1. the menu paths --------------------------------------------------------

// Kept as one text because the interface builds its menu bar from it too.
const std::string_view menu_paths = R"menu(File > New...
File > Open > Session...
File > Open > Project...
File > Open > Sketch...
File > Dashboard...
File > Close Session
File > Save Session
File > Save Session As...
File > Save Session Copy In...
File > Save As Template...
File > Revert Session to Saved...
File > Start Collaboration...
File > Send To... > Sibelius
File > Bounce Mix...
File > Import > Session Data...
File > Import > Audio...
File > Import > MIDI...
File > Import > Video...
File > Import > Clip Groups...
File > Import > VENUE Channel Names as Track Names
File > Export > Selected Tracks as New AAF/OMF...
File > Export > Selected Tracks as New Session...
File > Export > Selected Tracks as New Media Composer Compatible Session...
File > Export > MIDI...
File > Export > Sibelius...
File > Export > Session Info as Text...
File > Get Info...
File > Score Setup...
File > Print Score...
File > Sign In
Edit > Can't Undo
Edit > Can't Redo
Edit > Restore Last Selection
Edit > Cut
Edit > Copy
Edit > Paste
Edit > Clear
Edit > Cut Special > Clip Gain
Edit > Cut Special > Clip Effects
Edit > Cut Special > All Automation
Edit > Cut Special > Pan Automation
Edit > Cut Special > Plugin Automation
Edit > Copy Special > Clip Gain
Edit > Copy Special > Clip Effects
Edit > Copy Special > All Automation
Edit > Copy Special > Pan Automation
Edit > Copy Special > Plugin Automation
Edit > Copy Special > Audio as MIDI
Edit > Paste Special > Merge MIDI
Edit > Paste Special > Merge Markers
Edit > Paste Special > Repeat to Fill Selection
Edit > Paste Special > To Current Automation Type
Edit > Clear Special > Clip Gain
Edit > Clear Special > Clip Effects
Edit > Clear Special > All Automation
Edit > Clear Special > Pan Automation
Edit > Clear Special > Plugin Automation
Edit > Select All
Edit > Selection > Change Timeline to Match Edit
Edit > Selection > Change Edit to Match Timeline
Edit > Selection > Play Edit
Edit > Selection > Play Timeline
Edit > Selection > Move Edit Left
Edit > Selection > Move Edit Right
Edit > Selection > Halve Edit
Edit > Selection > Double Edit
Edit > Selection > Duplicate and Extend Edit
Edit > Selection > Extend Edit Up
Edit > Selection > Extend Edit Down
Edit > Selection > Extend Edit Up to Members
Edit > Selection > Extend Edit Down to Members
Edit > Selection > Remove Edit from Top
Edit > Selection > Remove Edit from Bottom
Edit > Selection > Move Edit Selection To Marker Lane Above
Edit > Selection > Move Edit Selection To Marker Lane Below
Edit > Selection > Extend Edit Selection To Marker Lane Above
Edit > Selection > Extend Edit Selection To Marker Lane Below
Edit > Duplicate
Edit > Repeat...
Edit > Shift...
Edit > Space Clips…
Edit > Insert Silence
Edit > Snap to > Next
Edit > Snap to > Previous
Edit > Trim > To Selection
Edit > Trim > Start to Insertion
Edit > Trim > End to Insertion
Edit > Trim > Start to Fill Selection
Edit > Trim > End to Fill Selection
Edit > Trim > To Fill Selection
Edit > Trim > To File Start
Edit > Trim > To File End
Edit > Trim > To File Boundaries
Edit > Separate > At Selection
Edit > Separate > On Grid
Edit > Separate > At Transients
Edit > Heal Separation
Edit > Consolidate
Edit > Mute
Edit > Copy Selection to... > Target Playlist
Edit > Copy Selection to... > New Playlist
Edit > Copy Selection to... > Duplicate of Main Playlist
Edit > Move Selection to... > Target Playlist
Edit > Move Selection to... > New Playlist
Edit > Move Selection to... > Duplicate of Main Playlist
Edit > Strip Silence
Edit > TCE Edit to Timeline Selection
Edit > Automation > Copy to Send...
Edit > Automation > Thin
Edit > Automation > Thin All
Edit > Automation > Convert Volume Automation to Clip Gain
Edit > Automation > Convert Clip Gain to Volume Automation
Edit > Automation > Coalesce Volume Automation to Clip Gain
Edit > Automation > Coalesce Clip Gain to Volume Automation
Edit > Automation > Write to Current
Edit > Automation > Write to All Enabled
Edit > Automation > Trim to Current
Edit > Automation > Trim to All Enabled
Edit > Automation > Glide to Current
Edit > Automation > Glide to All Enabled
Edit > Automation > Glide Pan Only
Edit > Automation > Duplicate Dolby Atmos Plugin Automation to Pan Automation
Edit > Automation > Duplicate Pan Automation to Dolby Atmos Plugin Automation
Edit > Automation > Coalesce Pan Guide Automation
Edit > Fades > Create...
Edit > Fades > Delete
Edit > Fades > Fade to Start
Edit > Fades > Fade to End
View > Mix Window Views > Mic Preamps
View > Mix Window Views > Instruments
View > Mix Window Views > HEAT
View > Mix Window Views > Inserts A-E
View > Mix Window Views > Inserts F-J
View > Mix Window Views > Sends A-E
View > Mix Window Views > Sends F-J
View > Mix Window Views > EQ Curve
View > Mix Window Views > I/O
View > Mix Window Views > Object
View > Mix Window Views > Meters and Faders
View > Mix Window Views > Delay Compensation
View > Mix Window Views > Track Color
View > Mix Window Views > Comments
View > Mix Window Views > All
View > Mix Window Views > Minimal
View > Narrow Mix
View > Edit Window Views > Comments
View > Edit Window Views > Mic Preamps
View > Edit Window Views > Instruments
View > Edit Window Views > Inserts A-E
View > Edit Window Views > Inserts F-J
View > Edit Window Views > Sends A-E
View > Edit Window Views > Sends F-J
View > Edit Window Views > I/O
View > Edit Window Views > Object
View > Edit Window Views > Real-Time Properties
View > Edit Window Views > Track Color
View > Edit Window Views > Marker Controls
View > Edit Window Views > All
View > Edit Window Views > Minimal
View > Edit Window Views > Pinned Tracks
View > Rulers > Bars|Beats
View > Rulers > Min:Secs
View > Rulers > Timecode
View > Rulers > Timecode 2
View > Rulers > Feet+Frames
View > Rulers > Samples
View > Rulers > Tempo > Tempo Editor
View > Rulers > Meter
View > Rulers > Key Signature > Key Signature Staff
View > Rulers > Chord Symbols
View > Rulers > Markers
View > Rulers > Markers 2
View > Rulers > Markers 3
View > Rulers > Markers 4
View > Rulers > Markers 5
View > Rulers > All Marker Rulers
View > Rulers > All
View > Rulers > Minimal
View > Marker Displays > Track Lane
View > Marker Displays > Ruler Lines
View > Marker Displays > Folder Lines
View > Marker Displays > Ruler Lane Color
View > Marker Displays > Track Lane Color
View > Other Displays > Universe
View > Other Displays > Track List
View > Other Displays > Clip List
View > Other Displays > MIDI Input Display
View > Other Displays > Lower Dock > MIDI Editor > Clip Effects
View > Clip > Sync Point
View > Clip > Processing State
View > Clip > Name
View > Clip > Channel Name
View > Clip > Scene And Take
View > Clip > Rating
View > Clip > Overlap Shadows
View > Clip > Transparency
View > Clip > Overwrite Indicator
View > Clip > Copy/Move Indicators
View > Clip > Clip Gain Line
View > Clip > Clip Gain Info
View > Clip > Clip Effects Status
View > Clip > ARA Note Overlay
View > Clip > Current Time
View > Clip > Original Time Stamp
View > Clip > User Time Stamp
View > Clip > No Time
View > Clip > Display on All Channels
View > Waveforms > Peak
View > Waveforms > Power
View > Waveforms > Rectified
View > Waveforms > Outlines
View > Waveforms > Overlapped Crossfades
View > Automation > Trim Playlist
View > Automation > Composite Playlist
View > Expanded Sends > All
View > Expanded Sends > None
View > Expanded Sends > Send A
View > Expanded Sends > Send B
View > Expanded Sends > Send C
View > Expanded Sends > Send D
View > Expanded Sends > Send E
View > Expanded Sends > Send F
View > Expanded Sends > Send G
View > Expanded Sends > Send H
View > Expanded Sends > Send I
View > Expanded Sends > Send J
View > Track Number
View > Track Transcription Lane
View > Dropped Video Frame Indicator
View > Transport > Counters
View > Transport > MIDI Controls
View > Transport > Synchronization
View > Transport > Ableton Link
View > Transport > Output Meters
View > Transport > Expanded
View > Main Counter > Bars|Beats
View > Main Counter > Min:Secs
View > Main Counter > Timecode
View > Main Counter > Feet+Frames
View > Main Counter > Samples
Track > New...
Track > Group...
Track > Duplicate...
Track > Split into Mono
Track > Make Inactive
Track > Move to New Folder...
Track > Convert Aux to Routing Folder
Track > Change Track Width > Mono
Track > Change Track Width > Stereo
Track > Change Track Width > LCR
Track > Change Track Width > Quad
Track > Change Track Width > LCRS
Track > Change Track Width > 5.0
Track > Change Track Width > 5.1
Track > Change Track Width > 6.0
Track > Change Track Width > 6.1
Track > Change Track Width > 7.0 SDDS
Track > Change Track Width > 7.1 SDDS
Track > Change Track Width > 7.0
Track > Change Track Width > 7.1
Track > Change Track Width > 7.0.2
Track > Change Track Width > 7.1.2
Track > Change Track Width > 1st Order Ambisonics
Track > Change Track Width > 2nd Order Ambisonics
Track > Change Track Width > 3rd Order Ambisonics
Track > Change Track Width > 4th Order Ambisonics
Track > Change Track Width > 5th Order Ambisonics
Track > Change Track Width > 6th Order Ambisonics
Track > Change Track Width > 7th Order Ambisonics
Track > Change Track Width > 5.0.2
Track > Change Track Width > 5.1.2
Track > Change Track Width > 5.0.4
Track > Change Track Width > 5.1.4
Track > Change Track Width > 7.0.4
Track > Change Track Width > 7.1.4
Track > Change Track Width > 7.0.6
Track > Change Track Width > 7.1.6
Track > Change Track Width > 9.0.4
Track > Change Track Width > 9.1.4
Track > Change Track Width > 9.0.6
Track > Change Track Width > 9.1.6
Track > Change Track Width > Show / Hide...
Track > Delete
Track > Freeze
Track > Commit...
Track > Bounce...
Track > Extract MIDI to New Track
Track > ARA Plugins > Melodyne
Track > Save Track Preset...
Track > Bypass Inserts > All
Track > Bypass Inserts > Inserts A-E
Track > Bypass Inserts > Inserts F-J
Track > Bypass Inserts > EQ
Track > Bypass Inserts > Dynamics
Track > Bypass Inserts > Reverb
Track > Bypass Inserts > Delay
Track > Bypass Inserts > Modulation
Track > Mute Sends > All
Track > Mute Sends > Sends A-E
Track > Mute Sends > Sends F-J
Track > Write MIDI Real-Time Properties
Track > Set Record Tracks to Input Only
Track > Scroll to Track...
Track > Clear All Clip Indicators
Track > Coalesce VCA Controller Automation
Track > Coalesce Trim Automation
Track > Clear Trim Automation
Track > Designate as Target Playlist
Track > Show Target Playlist
Track > Toggle Recent Playlist
Track > Create Click Track
Clip > Edit Lock/Unlock
Clip > Time Lock/Unlock
Clip > Send to Back
Clip > Bring to Front
Clip > Rating > none
Clip > Rating > 1
Clip > Rating > 2
Clip > Rating > 3
Clip > Rating > 4
Clip > Rating > 5
Clip > Group
Clip > Ungroup
Clip > Ungroup All
Clip > Regroup
Clip > Loop...
Clip > Unloop...
Clip > Capture...
Clip > Rename...
Clip > Identify Sync Point
Clip > Quantize to Grid
Clip > Clip Gain > Bypass
Clip > Clip Gain > Render
Clip > Clip Effects > Bypass
Clip > Clip Effects > Render
Clip > ARA Plugins > Melodyne
Clip > Elastic Properties
Clip > Conform to Tempo
Clip > Remove Warp
Clip > Remove Pitch Shift
Event > Time Operations > Time Operations Window
Event > Time Operations > Change Meter...
Event > Time Operations > Insert Time...
Event > Time Operations > Cut Time...
Event > Time Operations > Move Song Start...
Event > Tempo Operations > Tempo Operations Window
Event > Tempo Operations > Constant...
Event > Tempo Operations > Linear...
Event > Tempo Operations > Parabolic...
Event > Tempo Operations > S-Curve...
Event > Tempo Operations > Scale...
Event > Tempo Operations > Stretch...
Event > MIDI Operations > MIDI Operations Window
Event > MIDI Operations > Quantize...
Event > MIDI Operations > Change Velocity...
Event > MIDI Operations > Change Duration...
Event > MIDI Operations > Transpose...
Event > MIDI Operations > Select/Split Notes...
Event > MIDI Operations > Input Quantize...
Event > MIDI Operations > Step Input...
Event > MIDI Operations > Restore Performance...
Event > MIDI Operations > Flatten Performance...
Event > MIDI Track Offsets
Event > MIDI Real-Time Properties
Event > Remove Duplicate Notes
Event > Add Key Change...
Event > Extract Chords from Selection
Event > Zidu Zaravodor
Event > Identify Beat...
Event > Renumber Bars...
Event > All MIDI Notes Off
Event > Retrospective Record
DarurOvido > EQ > Channel Strip
DarurOvido > EQ > EQ3 1-Band
DarurOvido > EQ > EQ3 7-Band
DarurOvido > Dynamics > BF-76
DarurOvido > Dynamics > Channel Strip
DarurOvido > Dynamics > Dyn3 Compressor/Limiter
DarurOvido > Dynamics > Dyn3 De-Esser
DarurOvido > Dynamics > Dyn3 Expander/Gate
DarurOvido > Dynamics > Maxim
DarurOvido > Pitch Shift > Pitch II
DarurOvido > Pitch Shift > Pitch Shift Legacy
DarurOvido > Pitch Shift > Time Shift
DarurOvido > Pitch Shift > Vari-Fi
DarurOvido > Reverb > D-Verb
DarurOvido > Delay > Mod Delay III
DarurOvido > Modulation > Sci-Fi
DarurOvido > Harmonic > Eleven Lite
DarurOvido > Harmonic > Lo-Fi
DarurOvido > Harmonic > Recti-Fi
DarurOvido > Harmonic > SansAmp PSA-1
DarurOvido > Other > DC Offset Removal
DarurOvido > Other > Duplicate
DarurOvido > Other > Gain
DarurOvido > Other > Invert
DarurOvido > Other > Normalize
DarurOvido > Other > Reverse
DarurOvido > Other > Signal Generator
DarurOvido > Other > Time Compression Expansion
Options > Destructive Record
Options > Loop Record
Options > DidodUvuzo
Options > TrackPunch
Options > DestructivePunch
Options > Prepare DPE Tracks
Options > Transport Online
Options > Video Track Online
Options > Pre/Post-Roll
Options > Loop Playback
Options > Dynamic Transport
Options > Edit Window Scrolling > No Scrolling
Options > Edit Window Scrolling > After Playback
Options > Edit Window Scrolling > Page
Options > Edit Window Scrolling > Continuous
Options > Edit Window Scrolling > Center Playhead
Options > Link Timeline and Edit Selection
Options > Link Track and Edit Selection
Options > Insertion Follows Playback
Options > Tab to Transient
Options > Mirrored MIDI Editing
Options > Automation Follows Edit
Options > Markers Follow Edit
Options > Marker Target Follows First Selected Track
Options > Layered Editing
Options > Click
Options > MIDI Thru
Options > Auto-Spot Clips
Options > Pre-Fader Metering
Options > Solo Mode > SIP (Solo In Place)
Options > Solo Mode > AFL (After Fader Listen)
Options > Solo Mode > PFL (Pre Fader Listen)
Options > Solo Mode > Latch
Options > Solo Mode > X-OR (Cancels Previous Solo)
Options > Solo Mode > Momentary
Options > Edit/Tool Mode Keyboard Lock
Options > Calibration Mode
Options > Delay Compensation
Options > MIDI Live Mode
Options > Activate HEAT
Options > Low Latency Monitoring
Setup > Hardware...
Setup > Playback Engine...
Setup > Disk Allocation...
Setup > Peripherals...
Setup > I/O...
Setup > Machine Track Arming Profiles...
Setup > Video Sync Offset...
Setup > Session
Setup > Current Feet+Frames Position...
Setup > Current Timecode Position...
Setup > External Timecode Offset...
Setup > Transcription Settings...
Setup > MIDI > MIDI Studio...
Setup > MIDI > MIDI Beat Clock...
Setup > MIDI > MIDI Input Filter...
Setup > MIDI > MIDI Input Devices...
Setup > Click/Countoff...
Setup > Keyboard Shortcuts...
Setup > Preferences...
Window > Configurations > Window Configuration List
Window > Configurations > New Configuration...
Window > Configurations > Update Active Configuration
Window > Configurations > Auto-Update Active Configuration
Window > Arrange > Tile
Window > Arrange > Tile Horizontal
Window > Arrange > Tile Vertical
Window > Arrange > Cascade
Window > Hide All Floating Windows
Window > Close Window
Window > Mix
Window > Edit
Window > Sketch to Front
Window > MIDI Editor
Window > Score Editor
Window > MIDI Event List
Window > MIDI Editors > Bring to Front
Window > MIDI Editors > Send to Back
Window > MIDI Keyboard
Window > Clip List
Window > Clip Effects
Window > ARA Plugins
Window > Splice
Window > Learn
Window > SoundFlow
Window > Task Manager
Window > New Workspace > Default
Window > New Workspace > Ziruzizaz
Window > New Workspace > Track Presets
Window > Workspaces > Bring to Front
Window > Workspaces > Send to Back
Window > Workspaces > Close All Workspaces
Window > Transport
Window > Big Counter
Window > Automation
Window > Memory Locations
Window > Machine Track Arming
Window > Video Universe
Window > Video
Window > Color Palette
Window > UI Customization
Window > Metadata Inspector
Window > Undo History
Window > Transcript
Window > Doz Arize Search
Window > Renderer
Window > Trim and Downmix
Window > Collaboration > Doz Arize Projects
Window > Collaboration > Find Talent
Window > Collaboration > Messages
Window > Disk Usage
Window > System Usage
)menu";

// ---- 2. the alias tables --------------------------------------------------------

namespace {

// Rows give a full menu path and the command name it resolves to. They cover labels the catalog
// comparison by title cannot settle alone, above all several labels that share one command: the
// six entries under Clip > Rating, from none to 5, each give clip.rating. The answer carries the
// command name and nothing about the variant picked, so a caller that needs the rating itself must
// take it from the path. Keys are compared byte for byte, so the trailing dots in "File > Open >
// Session..." are part of the key.
constexpr MenuAlias menu_alias_rows[] = {
    {"File > Open > Session...", "session.open"},
    {"Edit > Can't Undo", "edit.undo"},
    {"Edit > Can't Redo", "edit.redo"},
    {"Edit > Selection > Play Edit", "transport.play_selection"},
    {"Edit > Selection > Change Timeline to Match Edit", "edit.selection_to_timeline"},
    {"Edit > Selection > Change Edit to Match Timeline", "edit.timeline_to_selection"},
    {"Edit > Copy Selection to... > New Playlist", "edit.copy_to_new_playlist"},
    {"Edit > Paste Special > Repeat to Fill Selection", "edit.paste_repeat_to_fill"},
    {"Edit > Trim > Start to Fill Selection", "edit.trim_to_fill_selection"},
    {"Edit > Trim > End to Fill Selection", "edit.trim_to_fill_selection"},
    {"Edit > Trim > To File Start", "edit.trim_to_file_boundaries"},
    {"Edit > Trim > To File End", "edit.trim_to_file_boundaries"},
    {"Edit > Automation > Glide to Current", "automation.write_range"},
    {"Edit > Automation > Trim to Current", "automation.write_to_current"},
    {"Track > Bypass Inserts > All", "track.bypass_inserts"},
    {"Track > Mute Sends > All", "track.mute_sends"},
    {"Clip > Rating > none", "clip.rating"},
    {"Clip > Rating > 1", "clip.rating"},
    {"Clip > Rating > 2", "clip.rating"},
    {"Clip > Rating > 3", "clip.rating"},
    {"Clip > Rating > 4", "clip.rating"},
    {"Clip > Rating > 5", "clip.rating"},
    {"Clip > Clip Gain > Bypass", "clip.gain_bypass"},
    {"Clip > Clip Gain > Render", "clip.gain_render"},
    {"Event > Time Operations > Change Meter...", "event.meter"},
    {"Event > Tempo Operations > Constant...", "event.tempo_constant"},
    {"Event > Tempo Operations > Scale...", "event.tempo_scale"},
    {"Options > Solo Mode > SIP (Solo In Place)", "options.solo_mode"},
    {"Options > Solo Mode > AFL (After Fader Listen)", "options.solo_mode"},
    {"Options > Solo Mode > PFL (Pre Fader Listen)", "options.solo_mode"},
    {"Options > Solo Mode > X-OR (Cancels Previous Solo)", "options.solo_mode"},
    {"Options > Solo Mode > Latch", "options.solo_mode"},
    {"Options > Solo Mode > Momentary", "options.solo_mode"},
    {"Options > Edit Window Scrolling > No Scrolling", "options.scrolling"},
    {"Options > Edit Window Scrolling > After Playback", "options.scrolling"},
    {"Options > Edit Window Scrolling > Page", "options.scrolling"},
    {"Options > Edit Window Scrolling > Continuous", "options.scrolling"},
    {"Options > Edit Window Scrolling > Center Playhead", "options.scrolling"},
    {"View > Main Counter > Bars|Beats", "view.main_counter"},
    {"View > Main Counter > Min:Secs", "view.main_counter"},
    {"View > Main Counter > Timecode", "view.main_counter"},
    {"View > Main Counter > Feet+Frames", "view.main_counter"},
    {"View > Main Counter > Samples", "view.main_counter"},
    {"View > Rulers > Bars|Beats", "view.ruler"},
    {"View > Rulers > Min:Secs", "view.ruler"},
    {"View > Rulers > Timecode", "view.ruler"},
    {"View > Rulers > Feet+Frames", "view.ruler"},
    {"View > Rulers > Samples", "view.ruler"},
    {"View > Rulers > Meter", "view.ruler"},
    {"View > Rulers > Markers", "view.ruler"},
    {"View > Rulers > Chord Symbols", "view.ruler"},
};

// Channel formats get a table of their own, in which each row resolves to track.change_width. The
// rows mirror the format entries under Track > Change Track Width in the menu text; "Show /
// Hide..." in that submenu has no row here and goes on to the later lookup steps. A format added
// to the menu text needs a row with the same spelling here, or its path is left to the extra
// aliases and the catalog.
constexpr MenuAlias track_width_alias_rows[] = {
    {"Track > Change Track Width > Mono", "track.change_width"},
    {"Track > Change Track Width > Stereo", "track.change_width"},
    {"Track > Change Track Width > LCR", "track.change_width"},
    {"Track > Change Track Width > Quad", "track.change_width"},
    {"Track > Change Track Width > LCRS", "track.change_width"},
    {"Track > Change Track Width > 5.0", "track.change_width"},
    {"Track > Change Track Width > 5.1", "track.change_width"},
    {"Track > Change Track Width > 6.0", "track.change_width"},
    {"Track > Change Track Width > 6.1", "track.change_width"},
    {"Track > Change Track Width > 7.0 SDDS", "track.change_width"},
    {"Track > Change Track Width > 7.1 SDDS", "track.change_width"},
    {"Track > Change Track Width > 7.0", "track.change_width"},
    {"Track > Change Track Width > 7.1", "track.change_width"},
    {"Track > Change Track Width > 7.0.2", "track.change_width"},
    {"Track > Change Track Width > 7.1.2", "track.change_width"},
    {"Track > Change Track Width > 1st Order Ambisonics", "track.change_width"},
    {"Track > Change Track Width > 2nd Order Ambisonics", "track.change_width"},
    {"Track > Change Track Width > 3rd Order Ambisonics", "track.change_width"},
    {"Track > Change Track Width > 4th Order Ambisonics", "track.change_width"},
    {"Track > Change Track Width > 5th Order Ambisonics", "track.change_width"},
    {"Track > Change Track Width > 6th Order Ambisonics", "track.change_width"},
    {"Track > Change Track Width > 7th Order Ambisonics", "track.change_width"},
    {"Track > Change Track Width > 5.0.2", "track.change_width"},
    {"Track > Change Track Width > 5.1.2", "track.change_width"},
    {"Track > Change Track Width > 5.0.4", "track.change_width"},
    {"Track > Change Track Width > 5.1.4", "track.change_width"},
    {"Track > Change Track Width > 7.0.4", "track.change_width"},
    {"Track > Change Track Width > 7.1.4", "track.change_width"},
    {"Track > Change Track Width > 7.0.6", "track.change_width"},
    {"Track > Change Track Width > 7.1.6", "track.change_width"},
    {"Track > Change Track Width > 9.0.4", "track.change_width"},
    {"Track > Change Track Width > 9.1.4", "track.change_width"},
    {"Track > Change Track Width > 9.0.6", "track.change_width"},
    {"Track > Change Track Width > 9.1.6", "track.change_width"},
};

}  // namespace

// The span takes its length from the array, so adding a row needs no count changed anywhere. The
// array has static storage, which keeps the returned view valid for the whole run of the program,
// and callers may hold on to it.
std::span<const MenuAlias> menu_aliases() { return menu_alias_rows; }
// Kept apart from the general aliases so that callers can ask for the width rows by themselves;
// the lookup below searches both tables. As above, the view refers to a static array and owns
// nothing.
std::span<const MenuAlias> track_width_aliases() { return track_width_alias_rows; }

// ---- 3. lookup and the parity report ----------------------------------------------

namespace {

// The blanks on both sides belong to the separator, so a bare ">" inside a label does not split
// it. Both the path splitter and the parity report cut on this constant, and the menu text and
// alias keys are written with it, so a change here has to be made in all of them together.
constexpr std::string_view separator = " > ";

// A linear scan that answers with an owned copy of the command name, so the result does not depend
// on the alias table staying alive. That matters for extra aliases, whose storage belongs to the
// caller. The match is exact: case, blanks and dots all count, and nothing is trimmed or
// normalised first.
std::optional<std::string> find_alias(std::span<const MenuAlias> aliases, std::string_view path) {
    // The first matching row wins, so a second row with the same path in one table would never be
    // reached. Comparing sizes first rejects most rows without looking at their characters and
    // does not change the outcome.
    for (const auto& [alias_path, command] : aliases)
        if (alias_path.size() == path.size() && alias_path == path) return std::string(command);
    // An empty optional means this table has no such row, which lets the caller go on to its next
    // source. An empty table, such as a call with no extra aliases, ends here at once.
    return std::nullopt;
}

// Pieces are kept as they are, empty ones included.
std::vector<std::string_view> split_path(std::string_view path) {
    // The pieces are views into the characters behind the path argument, not copies, so they may
    // be used only while that text is alive. The lookup below uses them within its own call, where
    // the caller's text still exists.
    std::vector<std::string_view> pieces;
    // Each round cuts one piece off the front. "File > Open > Session..." gives "File", then
    // "Open", then "Session...". The loop ends because each round that does not return shortens
    // the path by at least the three characters of the separator.
    for (;;) {
        const auto at = path.find(separator);
        // When no separator is left, the position is npos and substr takes the whole remainder, so
        // the last piece needs no special case. The push comes before the exit test, so the result
        // holds at least one piece even for an empty path, and the lookup below depends on that.
        pieces.push_back(path.substr(0, at));
        // A path that ends in a separator is not cut short: "File > " first yields "File", leaves
        // an empty remainder, and returns with an empty second piece.
        if (at == std::string_view::npos) return pieces;
        // Skips the piece and the separator after it. For "File > Open > Session..." the separator
        // is at 4, so 4 + 3 = 7 characters go and "Open > Session..." remains. This moves only the
        // local view; the caller's path is unchanged.
        path.remove_prefix(at + separator.size());
    }
}

}  // namespace

// Resolves a path in a fixed order: the general aliases, the track widths, the caller's extra
// aliases, then the command catalog. The first source with a match decides. An alias target is
// returned as written, without being looked up in the catalog, so a row must spell the command
// name exactly. A path that no source knows gives an empty optional rather than an error.
std::optional<std::string> menu_path_to_command(std::string_view path, std::span<const MenuAlias> extra_aliases) {
    if (auto hit = find_alias(menu_aliases(), path)) return hit;
    if (auto hit = find_alias(track_width_aliases(), path)) return hit;
    // Extra aliases come after the built-in tables and before the catalog. A caller can therefore
    // add paths or redirect one that the catalog would have answered, but an extra row for "Edit >
    // Can't Undo" has no effect, because the built-in row has already returned edit.undo.
    if (auto hit = find_alias(extra_aliases, path)) return hit;
    // From here on the path is compared by its parts: the last piece is the item's label, and the
    // pieces before it are the menus leading to it. "Edit > Trim > To Selection" becomes the label
    // "To Selection" under the menus "Edit" and "Trim".
    const std::vector<std::string_view> pieces = split_path(path);
    // Calling back() needs a vector that is not empty, which the splitter guarantees by pushing a
    // piece before it can return.
    const std::string_view label = pieces.back();
    // A view of all pieces but the last, with no copying. The subtraction cannot wrap, since there
    // is at least one piece. For a path with no separator, such as "Cut", the span is empty and
    // can match only a command that has no menu names. The span points into the vector, so the
    // vector must stay unchanged while the loop runs.
    const std::span<const std::string_view> menus(pieces.data(), pieces.size() - 1);
    // The catalog is searched in its own order and the first entry that fits is returned, so if
    // two entries had the same title and menus, the earlier one would win.
    for (const CommandSpec& spec : command_catalog()) {
        // The title test comes first because it is cheap and spares fetching the menu names for
        // the many entries that cannot match. It is exact too: the menu text writes "Space Clips…"
        // with a single ellipsis character, so a title ending in three dots would not equal it.
        if (spec.title != label) continue;
        // Holding the names in one local makes begin and end below belong to the same vector.
        const std::vector<std::string_view> names = spec.menu_names();
        // The title alone is not enough: "Bring to Front" appears under Clip, under Window > MIDI
        // Editors and under Window > Workspaces. The form of std::equal with four iterators also
        // compares lengths, so the menus "Window" and "MIDI Editors" do not match an entry that
        // lists only "Window". With the form that takes three iterators, such a prefix would pass,
        // and a longer list would read past the end of the span.
        if (std::equal(names.begin(), names.end(), menus.begin(), menus.end())) return std::string(spec.name);
    }
    return std::nullopt;
}

// Runs each line of the built-in menu text through the same lookup that resolves single paths, and
// counts the hits overall and for each top menu. Implemented here means that the path resolves to
// a command name; no command is run. Extra aliases can raise the count for paths in the menu text,
// while rows for other paths change nothing, since the total comes from the text alone.
Json parity_report(std::span<const MenuAlias> extra_aliases) {
    // An ordered map, so the menus reach the row builder sorted by name, Clip before Edit before
    // File, and not in the order of the menu bar.
    std::map<std::string, MenuCount> menus;
    // Created as an array from the start because a default JSON value is null. With nothing
    // missing, the report then holds an empty list, not a null.
    Json missing = Json::array();
    std::uint64_t total = 0;
    std::uint64_t implemented = 0;
    for (std::string_view line : non_blank_lines(menu_paths)) {
        // The text before the first separator is the key: "File > Sign In" has it at 4 and counts
        // under "File". A line without a separator would be its own key, because substr with npos
        // takes everything. The first line of a menu creates its entry and later lines add to it
        // through the reference.
        MenuCount& count = menus[std::string(line.substr(0, line.find(separator)))];
        ++count.total;
        ++total;
        // The optional is used only as a yes or no, and the command name is dropped. Lines that
        // share a command each count: the six ratings add six to the implemented figure, not one.
        if (menu_path_to_command(line, extra_aliases)) {
            ++count.implemented;
            ++implemented;
        } else {
            // The full path goes in, in the order of the menu text, and JSON makes its own copy of
            // the string. Each line either raises the implemented count or lands here, so that
            // count plus the length of this list equals the total.
            missing.push_back(line);
        }
    }
    // Rounds to one decimal by scaling by ten, rounding and scaling back: 2 of 3 gives 66.67, then
    // 666.7, then 667, and ends as 66.7. The casts come before the division, since whole numbers
    // would cut 200 / 3 down to 66. The test for zero avoids 0 / 0, which is not a number and
    // would be written to JSON as null.
    const double percent =
        total == 0 ? 0.0 : std::round(static_cast<double>(implemented) * 100.0 / static_cast<double>(total) * 10.0) / 10.0;
    Json report = Json::object();
    report["total"] = total;
    report["implemented"] = implemented;
    report["percent"] = percent;
    // The counts of the separate menus add up to the two totals above, because each line raises
    // its menu's entry and the overall figures in the same pass.
    report["per_menu"] = parity_menu_rows(menus);
    // Moved to avoid copying the list of paths. The local is not read again after this line, and
    // any new use of it belongs above.
    report["missing"] = std::move(missing);
    return report;
}

}  // namespace wavelark::engine
