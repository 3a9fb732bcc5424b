#include "SoundSynth.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace art {

QList<qint16> synthesise(const QList<Note> &notes, const Timbre &timbre, double peak)
{
    double end = 0;
    for (const Note &n : notes)
        end = std::max(end, n.start + n.length);
    const int count = int(std::ceil(end * sampleRate));
    std::vector<double> mix(count, 0.0);

    for (const Note &n : notes) {
        const int first = int(std::lround(n.start * sampleRate));
        const int len = int(std::lround(n.length * sampleRate));
        std::vector<double> phase(timbre.partials.size(), 0.0);
        for (int i = 0; i < len && first + i < count; ++i) {
            const double t = double(i) / sampleRate;
            const double f = n.glideTo > 0 ? n.frequency + (n.glideTo - n.frequency) * t / n.length
                                           : n.frequency;
            double envelope = std::min(1.0, t / timbre.attack)
                              * std::min(1.0, (n.length - t) / timbre.release);
            envelope = std::max(0.0, envelope);
            double v = 0;
            for (int k = 0; k < timbre.partials.size(); ++k) {
                const Partial &pt = timbre.partials[k];
                const double pf = f * pt.ratio;
                if (pf >= sampleRate / 2.0)
                    continue;
                phase[k] += 2 * M_PI * pf / sampleRate;
                v += pt.level * std::exp(-pt.decay * t) * std::sin(phase[k]);
            }
            mix[first + i] += n.gain * envelope * v;
        }
    }

    double loudest = 1e-9;
    for (double v : mix)
        loudest = std::max(loudest, std::abs(v));
    const int edge = std::min(count / 4, int(0.004 * sampleRate));
    QList<qint16> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        double v = mix[i] / loudest * peak;
        if (i < edge)
            v *= double(i) / edge;
        if (count - 1 - i < edge)
            v *= double(count - 1 - i) / edge;
        out << qint16(std::clamp(std::lround(v * 32767), -32767L, 32767L));
    }
    return out;
}

QByteArray waveFile(const QList<qint16> &samples)
{
    const quint32 dataBytes = quint32(samples.size()) * 2;
    QByteArray f;
    auto u32 = [&f](quint32 v) { char b[4]; qToLittleEndian(v, b); f.append(b, 4); };
    auto u16 = [&f](quint16 v) { char b[2]; qToLittleEndian(v, b); f.append(b, 2); };
    f.append("RIFF", 4);
    u32(36 + dataBytes);
    f.append("WAVE", 4);
    f.append("fmt ", 4);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(sampleRate);
    u32(sampleRate * 2); // bytes per second
    u16(2);              // bytes per frame
    u16(16);             // bits per sample
    f.append("data", 4);
    u32(dataBytes);
    for (qint16 s : samples)
        u16(quint16(s));
    return f;
}

namespace {

// Pitches of the equal-tempered scale, A4 = 440 Hz.
double note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }
const double C5 = note(3), E5 = note(7), G5 = note(10), A5 = note(12), C6 = note(15),
             D6 = note(17), E6 = note(19), G6 = note(22), C7 = note(27), B3 = note(-10),
             E4 = note(-5);

const Timbre soft{{{1, 1, 7}, {2, 0.18, 12}, {3, 0.05, 18}}, 0.006, 0.04};
const Timbre bell{{{1, 1, 5}, {2.0, 0.35, 9}, {3.0, 0.12, 14}, {4.2, 0.06, 20}}, 0.003, 0.05};
const Timbre chime{{{1, 1, 6}, {2.76, 0.32, 11}, {5.4, 0.12, 18}}, 0.002, 0.05};
const Timbre buzz{{{1, 1, 3}, {2, 0.3, 4}, {3, 0.45, 5}, {4, 0.15, 6}, {5, 0.25, 7}, {7, 0.1, 9}},
                  0.006,
                  0.05};
const Timbre blip{{{1, 1, 10}, {2, 0.1, 20}}, 0.004, 0.03};

} // namespace

QList<SoundFile> clientSounds()
{
    return {
        // a message: two soft notes stepping up
        {"Message.wav", waveFile(synthesise({{0, 0.16, A5, 0.8}, {0.11, 0.21, D6, 0.9}}, soft, 0.55))},
        // something went wrong: a low buzz falling away
        {"Error.wav", waveFile(synthesise({{0, 0.17, E4, 1, note(-6)}, {0.16, 0.24, B3, 1, note(-11)}},
                                          buzz, 0.5))},
        // connected: a rising major arpeggio
        {"Complete.wav", waveFile(synthesise({{0, 0.3, C5, 0.8}, {0.08, 0.3, E5, 0.8}, {0.16, 0.3, G5, 0.8}, {0.24, 0.31, C6, 0.9}},
                                             bell, 0.55))},
        // disconnected: the same two notes falling
        {"Offline.wav", waveFile(synthesise({{0, 0.22, G5, 0.9}, {0.17, 0.28, C5, 1}}, soft, 0.55))},
        // a server line: a single clear chime with its fifth
        {"Server.wav", waveFile(synthesise({{0, 0.45, A5, 1}, {0.09, 0.4, E6, 0.6}}, chime, 0.5))},
        // a client notice: a quick sparkle up the octave
        {"Zarnik.wav", waveFile(synthesise({{0, 0.3, C6, 0.8}, {0.06, 0.3, G6, 0.7}, {0.12, 0.33, C7, 0.6}},
                                           chime, 0.45))},
        // the user list: a door bell, ding-dong
        {"ContactNew.wav", waveFile(synthesise({{0, 0.3, E5, 1}, {0.25, 0.35, C5, 1}}, bell, 0.55))},
        // sent: one short rising blip
        {"Send.wav", waveFile(synthesise({{0, 0.1, 700, 1, 1150}}, blip, 0.45))},
    };
}

} // namespace art
