#!/usr/bin/env python3
"""The python3-mido side of the MIDI file checks.

  mido_peer.py fixtures DIR   writes the files mido makes for the reader tests
  mido_peer.py dump FILE      prints what mido reads in FILE, one event a line,
                              at absolute file ticks, texts as hex bytes
  mido_peer.py bench DIR      makes DIR/big.mid (1,000,000 events, 16 tracks)
                              once, then times mido reading it and saving it
                              (processor time); prints "read SECONDS",
                              "save SECONDS"
  mido_peer.py count FILE     prints the number of note-ons with velocity > 0

The fixture contents are mirrored by the expectations in peer_test.cpp.
"""
import os
import sys
import time

try:
    import mido
except ImportError:
    mido = None


def msg(kind, **kw):
    return mido.Message(kind, **kw)


def meta(kind, **kw):
    return mido.MetaMessage(kind, **kw)


def fixtures(out):
    os.makedirs(out, exist_ok=True)

    # Type 0 at 480 per quarter; the chord and its ends run under running status.
    f = mido.MidiFile(type=0, ticks_per_beat=480)
    t = mido.MidiTrack()
    f.tracks.append(t)
    t += [
        meta('track_name', name='Lead', time=0),
        meta('set_tempo', tempo=500000, time=0),
        meta('time_signature', numerator=3, denominator=4, time=0),
        meta('key_signature', key='D', time=0),
        meta('marker', text='Intro', time=0),
        msg('program_change', channel=0, program=5, time=0),
        msg('note_on', channel=0, note=60, velocity=100, time=0),
        msg('note_on', channel=0, note=64, velocity=90, time=0),
        msg('note_on', channel=0, note=60, velocity=0, time=240),
        msg('note_off', channel=0, note=64, velocity=30, time=0),
        msg('control_change', channel=0, control=7, value=99, time=0),
        msg('pitchwheel', channel=0, pitch=-2000, time=120),
        msg('note_on', channel=1, note=67, velocity=70, time=120),
        msg('note_off', channel=1, note=67, velocity=0, time=480),
    ]
    f.save(os.path.join(out, 'type0_480.mid'))

    # Type 1 at 480 per quarter with a conductor track.
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor, piano, bass = mido.MidiTrack(), mido.MidiTrack(), mido.MidiTrack()
    f.tracks += [conductor, piano, bass]
    conductor += [
        meta('set_tempo', tempo=500000, time=0),
        meta('time_signature', numerator=6, denominator=8, time=0),
        meta('key_signature', key='Bbm', time=0),
        meta('marker', text='Verse', time=960),
        meta('set_tempo', tempo=400000, time=960),
    ]
    piano += [
        meta('track_name', name='Piano', time=0),
        msg('note_on', note=60, velocity=100, time=0),
        msg('note_off', note=60, velocity=64, time=480),
        msg('note_on', note=62, velocity=80, time=0),
        msg('note_off', note=62, velocity=64, time=480),
    ]
    bass += [
        meta('track_name', name='Bass', time=0),
        msg('control_change', channel=1, control=64, value=127, time=0),
        msg('note_on', channel=1, note=36, velocity=127, time=0),
        msg('note_off', channel=1, note=36, velocity=0, time=960),
    ]
    f.save(os.path.join(out, 'type1_480.mid'))

    # SMPTE time, 25 frames of 40 ticks (division bytes E7 28): 1000 ticks a second.
    f = mido.MidiFile(type=0, ticks_per_beat=0xE728 - 0x10000)
    t = mido.MidiTrack()
    f.tracks.append(t)
    t += [
        msg('note_on', note=60, velocity=100, time=0),
        msg('note_on', note=60, velocity=0, time=1000),
        msg('control_change', control=1, value=2, time=1000),
    ]
    f.save(os.path.join(out, 'smpte_25x40.mid'))

    # The same division with a Set Tempo of 60 bpm, which changes no time in
    # SMPTE time: the note lies at 1.0 s and lasts 0.5 s.
    f = mido.MidiFile(type=0, ticks_per_beat=0xE728 - 0x10000)
    t = mido.MidiTrack()
    f.tracks.append(t)
    t += [
        meta('set_tempo', tempo=1000000, time=0),
        meta('time_signature', numerator=3, denominator=4, time=0),
        msg('note_on', note=64, velocity=90, time=1000),
        msg('note_off', note=64, velocity=40, time=500),
    ]
    f.save(os.path.join(out, 'smpte_25x40_tempo.mid'))


def hexed(text):
    return text.encode('latin1').hex() or '-'


def dump(path):
    f = mido.MidiFile(path)
    print('header', f.type, f.ticks_per_beat, len(f.tracks))
    for track in f.tracks:
        print('track')
        now = 0
        for m in track:
            now += m.time
            k = m.type
            if k in ('note_on', 'note_off'):
                print(k, now, m.channel, m.note, m.velocity)
            elif k == 'control_change':
                print(k, now, m.channel, m.control, m.value)
            elif k == 'pitchwheel':
                print(k, now, m.channel, m.pitch)
            elif k == 'program_change':
                print(k, now, m.channel, m.program)
            elif k == 'aftertouch':
                print(k, now, m.channel, m.value)
            elif k == 'polytouch':
                print(k, now, m.channel, m.note, m.value)
            elif k == 'set_tempo':
                print(k, now, m.tempo)
            elif k == 'time_signature':
                print(k, now, m.numerator, m.denominator)
            elif k == 'key_signature':
                print(k, now, m.key)
            elif k in ('marker', 'track_name'):
                print(k, now, hexed(m.text if k == 'marker' else m.name))
            elif k == 'end_of_track':
                print(k, now)
            else:
                print('other', now, k)


def big_file(path):
    # 16 tracks of 31250 notes each: 1,000,000 note-ons and note-offs.
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    for n in range(16):
        t = mido.MidiTrack()
        f.tracks.append(t)
        t.append(meta('track_name', name='Track %d' % (n + 1), time=0))
        channel = n % 16
        for i in range(31250):
            pitch = 36 + (i * 7 + n) % 60
            t.append(msg('note_on', channel=channel, note=pitch, velocity=1 + (i % 127), time=0 if i == 0 else 60))
            t.append(msg('note_off', channel=channel, note=pitch, velocity=64, time=60 + (i % 3)))
    f.save(path)


def bench(out):
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, 'big.mid')
    if not os.path.exists(path):
        big_file(path + '.tmp')
        os.replace(path + '.tmp', path)
    start = time.process_time()
    f = mido.MidiFile(path)
    read = time.process_time() - start
    start = time.process_time()
    f.save(os.path.join(out, 'mido_saved.mid'))
    save = time.process_time() - start
    print('read', read)
    print('save', save)


def count(path):
    f = mido.MidiFile(path)
    print(sum(1 for t in f.tracks for m in t if m.type == 'note_on' and m.velocity > 0))


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    command, target = argv[1], argv[2]
    if mido is None:
        if command == 'fixtures':
            # The build goes on; the tests report the missing peer.
            os.makedirs(target, exist_ok=True)
            with open(os.path.join(target, 'stamp'), 'w') as s:
                s.write('python3-mido is not installed\n')
            return 0
        print('python3-mido is not installed', file=sys.stderr)
        return 3
    if command == 'fixtures':
        fixtures(target)
        with open(os.path.join(target, 'stamp'), 'w') as s:
            s.write('ok\n')
    elif command == 'dump':
        dump(target)
    elif command == 'bench':
        bench(target)
    elif command == 'count':
        count(target)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
