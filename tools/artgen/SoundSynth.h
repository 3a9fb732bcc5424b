#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace art {

constexpr int sampleRate = 22050;

// One overtone of a timbre: frequency as a multiple of the note's, loudness relative to
// the fundamental, and how fast it dies away (per second; bright overtones die first).
struct Partial {
    double ratio, level, decay;
};

struct Timbre {
    QList<Partial> partials;
    double attack = 0.005; // seconds of fade-in, so that no note starts with a click
    double release = 0.03; // seconds of fade-out at the note's end
};

// A note: when it starts, how long it sounds, its pitch (optionally gliding to
// glideTo by its end) and its loudness.
struct Note {
    double start, length, frequency, gain;
    double glideTo = 0;
};

// Mono 16-bit samples at sampleRate, scaled so that the loudest sample sits at peak
// (0..1 of full scale), with the whole clip faded in and out at its edges.
QList<qint16> synthesise(const QList<Note> &notes, const Timbre &timbre, double peak);
QByteArray waveFile(const QList<qint16> &samples); // RIFF/WAVE, PCM, mono, sampleRate

struct SoundFile {
    QString name; // file name under Data/Sounds
    QByteArray data;
};
QList<SoundFile> clientSounds();

} // namespace art
