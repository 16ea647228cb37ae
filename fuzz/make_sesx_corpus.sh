#!/usr/bin/env bash
# Makes the seed corpus of the session fuzzer: a small session, XML with a
# DOCTYPE and references, an XMP packet and a WAV with a _PMX chunk. The
# first byte of each file picks the entry (see fuzz_sesx.cpp).
#   fuzz/make_sesx_corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make_sesx_corpus.sh OUT_DIR}
mkdir -p "$out"
session='<?xml version="1.0"?><sesx version="1.9"><session sampleRate="48000" duration="96000"><name>S</name><tracks><audioTrack id="1" index="0"><trackParameters trackHue="30"><name>T</name></trackParameters><trackAudioParameters><trackOutput outputID="1" type="trackID"/><component componentID="x" id="trackPan"><parameter index="0" parameterValue="0.5"><parameterKeyframes enableSplines="1"><parameterKeyframe sampleOffset="0" value="0.5"/><parameterKeyframe sampleOffset="480" value="1" type="hold"/></parameterKeyframes></parameter></component></trackAudioParameters><effectsRack><slot slotIndex="1" powered="1"><component componentID="8edcd326-33de-4a4d-985b-f1bf48ed1427"><presetChunkData>AAAA</presetChunkData></component></slot></effectsRack><audioClip id="1" fileID="1" startPoint="0" endPoint="480"><fadeIn startPoint="0" endPoint="48" shape="20"/><channelMap><channel index="0" sourceIndex="0"/></channelMap><clipStretch stretchRatio="1"/></audioClip></audioTrack><masterTrack index="0"/></tracks><xmpMetadata>&lt;x/&gt;</xmpMetadata><sessionState ctiPosition="0"><mixingOptionState panPower="-3"/></sessionState></session><files><file id="1" absolutePath="C:\a\b.wav" relativePath="b.wav"/></files><audioDevice><outputPort id="1" name="Out"/></audioDevice></sesx>'
xml='<!DOCTYPE a [<!ENTITY e "x"><!-- > -->]><a k="&amp;&#x41;&lt;" j='"'"'&e;'"'"'>t&lt;&#65;&e;<![CDATA[c]]><?pi x?><b/><c></d></a>'
xmp='<x:xmpmeta><rdf:RDF><rdf:Description dc:title="T"><dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator><xmpDM:Tracks><rdf:Bag><rdf:li xmpDM:frameRate="f30000s1001"><xmpDM:markers><rdf:Seq><rdf:li xmpDM:startTime="30" xmpDM:duration="5" xmpDM:name="m"/></rdf:Seq></xmpDM:markers></rdf:li></rdf:Bag></xmpDM:Tracks></rdf:Description></rdf:RDF></x:xmpmeta>'
printf '\x00%s' "$session" > "$out/session"
printf '\x01%s' "$xml" > "$out/xml"
printf '\x02%s' "$xmp" > "$out/xmp"
len=$(printf '%s' "$xmp" | wc -c)
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
{ printf '\x03RIFF'; le32 0; printf 'WAVEodd '; le32 3; printf 'abc\x00_PMX'; le32 "$len"; printf '%s' "$xmp"; } > "$out/wav"
# One component per mapped id: pick byte, two parameters (index, double),
# then a preset chunk of a state header and some floats in base64.
for pick in 0 4 13 17 19 23; do
  { printf "\\x04\\x$(printf %02x $pick)\\x02"; printf '\x00\x00\x00\x00\x00\x00\x00\xe0\x3f'; printf '\x03\x00\x00\x00\x00\x00\x00\xd0\x3f';
    printf 'EgAAAAEAAAAAAAAgQQAAoEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=='; } > "$out/component-$pick"
done
