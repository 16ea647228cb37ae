/*
 * Holds the catalogues as JSON text compiled into the program; catalogue.cpp parses each one when
 * its list is first asked for. The texts are tied together by id: a template names an export
 * preset in `export` and an effect chain in `chain`. The reader takes those ids as plain texts
 * without looking them up, so renaming one means changing each place that names it.
 */
#pragma once
// The three catalogue texts as the program carries them. Edited here only:
// the tests read every one of them.

#include <string_view>

namespace wavelark::presets::texts {

// The order here is the order of the list. `sample_rate` must be written without a fraction, since
// 48000.0 does not read, while `bit_depth` is a text. The null loudness of "film-handoff" reads
// the same as an absent key, and one misspelt required key would empty the whole list.
inline constexpr std::string_view export_presets = R"json([
  {"id": "youtube-wav", "name_th": "YouTube: WAV 48 kHz 24 บิต, -14 LUFS",
   "name_en": "YouTube: WAV 48 kHz 24-bit, -14 LUFS",
   "format": "wav", "bit_depth": "24", "sample_rate": 48000, "loudness": "youtube"},
  {"id": "podcast", "name_th": "พอดแคสต์: WAV 48 kHz 24 บิต, -16 LUFS",
   "name_en": "Podcast: WAV 48 kHz 24-bit, -16 LUFS",
   "format": "wav", "bit_depth": "24", "sample_rate": 48000, "loudness": "podcast",
   "later": "MP3 128 kbps when MP3 export lands (W1.5)"},
  {"id": "film-handoff", "name_th": "ส่งต่อ Tovrin Film: WAV 48 kHz 24 บิต, ไม่ปรับความดัง",
   "name_en": "Tovrin Film handoff: WAV 48 kHz 24-bit, no loudness change",
   "format": "wav", "bit_depth": "24", "sample_rate": 48000, "loudness": null},
  {"id": "review", "name_th": "ไฟล์ตรวจงาน: WAV 16 บิต, -16 LUFS",
   "name_en": "Review copy: WAV 16-bit, -16 LUFS",
   "format": "wav", "bit_depth": "16", "sample_rate": 48000, "loudness": "podcast",
   "later": "MP3 when MP3 export lands (W1.5)"}
]
)json";

// `inserts` keeps its written order. `params` does not: it is read into a map sorted by name, and
// its numbers become single-precision floats, so 80 and 80.0 are the same. Its keys are not
// checked against the plugin when read.
inline constexpr std::string_view effect_chains = R"json([
  {"id": "podcast-voice", "name_th": "เสียงพูดพอดแคสต์", "name_en": "Podcast Voice",
   "about_th": "ตัดเสียงต่ำกว่า 80 Hz, ลดเสียงซ่า, บีบเสียงเบาๆ 3:1, เน้นความชัด 3 kHz, กันพีกที่ -1 dB",
   "inserts": [
     {"plugin": "eq_1band", "params": {"type": 3, "freq": 80, "q": 0.707}},
     {"plugin": "de_esser", "params": {"freq": 6500, "range": 6, "threshold": -30}},
     {"plugin": "compressor", "params": {"threshold": -22, "ratio": 3, "attack": 8, "release": 120, "knee": 6, "makeup": 4}},
     {"plugin": "eq_7band", "params": {"low_mid_freq": 300, "low_mid_gain": -2, "low_mid_q": 1.0,
                                       "high_mid_freq": 3000, "high_mid_gain": 2.5, "high_mid_q": 0.9,
                                       "high_shelf_freq": 10000, "high_shelf_gain": 1.5}},
     {"plugin": "maximizer", "params": {"threshold": -2, "ceiling": -1.0, "release": 60}}
   ]},
  {"id": "voice-over", "name_th": "เสียงพากย์", "name_en": "Voice-over",
   "about_th": "ตัดเสียงต่ำกว่า 100 Hz, ลดเสียงซ่ามากขึ้น, บีบเสียงแน่น 4:1, ลดเสียงอู้ 250 Hz, เพิ่มความใส 4 kHz และ 12 kHz, กันพีกที่ -1 dB",
   "inserts": [
     {"plugin": "eq_1band", "params": {"type": 3, "freq": 100, "q": 0.707}},
     {"plugin": "de_esser", "params": {"freq": 7000, "range": 9, "threshold": -32}},
     {"plugin": "compressor", "params": {"threshold": -24, "ratio": 4, "attack": 4, "release": 80, "knee": 4, "makeup": 6}},
     {"plugin": "eq_7band", "params": {"low_mid_freq": 250, "low_mid_gain": -3, "low_mid_q": 1.2,
                                       "high_mid_freq": 4000, "high_mid_gain": 3, "high_mid_q": 0.8,
                                       "high_shelf_freq": 12000, "high_shelf_gain": 2}},
     {"plugin": "maximizer", "params": {"threshold": -4, "ceiling": -1.0, "release": 40}}
   ]}
]
)json";

// Group members repeat the track names letter for letter. The backslashes before the inner quotes
// belong to JSON, because a raw literal passes them on, and the parser turns them into plain
// quotes. A track without `volume_db` has no value, which is not the same as 0 dB; an empty
// `groups` equals leaving it out.
inline constexpr std::string_view session_templates = R"json([
  {"id": "velm-podcast", "name_th": "พอดแคสต์ 2 คน", "name_en": "Podcast, 2 hosts",
   "about_th": "พิธีกรและแขกรับเชิญ (โมโน ใส่ชุดเอฟเฟกต์เสียงพูดพอดแคสต์), ดนตรี, เสียงประกอบ และกลุ่มแก้ไข \"รายการ\" ที่ตัดทุกแทร็กไปพร้อมกัน",
   "export": "podcast",
   "tracks": [
     {"name": "พิธีกร", "format": "mono", "chain": "podcast-voice"},
     {"name": "แขกรับเชิญ", "format": "mono", "chain": "podcast-voice"},
     {"name": "ดนตรี", "format": "stereo", "volume_db": -18},
     {"name": "เสียงประกอบ", "format": "stereo", "volume_db": -8}
   ],
   "groups": [
     {"name": "รายการ", "members": ["พิธีกร", "แขกรับเชิญ", "ดนตรี", "เสียงประกอบ"], "edit": true, "mix": false}
   ]},
  {"id": "velm-vo", "name_th": "เสียงพากย์ + เพลงรอง", "name_en": "Voice-over + music bed",
   "about_th": "เสียงพากย์ (โมโน ใส่ชุดเอฟเฟกต์เสียงพากย์) และเพลงรองที่เบากว่าเสียงพากย์",
   "export": "youtube-wav",
   "tracks": [
     {"name": "เสียงพากย์", "format": "mono", "chain": "voice-over"},
     {"name": "เพลงรอง", "format": "stereo", "volume_db": -20}
   ],
   "groups": []}
]
)json";

}  // namespace wavelark::presets::texts
