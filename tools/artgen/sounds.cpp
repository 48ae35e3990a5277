// The seven recordings: the ball rolling on wood (132) and the pins crashing (133..138).
#include "artwork.h"
#include "catalogue.h"

#include <algorithm>
#include <cmath>

namespace artgen {

namespace {

constexpr double RATE = 11025.0;

// One-pole filters.
struct LowPass {
    double a, y = 0;
    explicit LowPass(double cutoff) : a(1 - std::exp(-2 * M_PI * cutoff / RATE)) {}
    double operator()(double x) { return y += a * (x - y); }
};

struct HighPass {
    LowPass low;
    explicit HighPass(double cutoff) : low(cutoff) {}
    double operator()(double x) { return x - low(x); }
};

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Fades both ends to silence, scales the peak to `peak` of full scale, and packs unsigned bytes.
std::vector<std::uint8_t> finish(std::vector<double> s, double fadeIn, double fadeOut,
                                 double peak) {
    const std::size_t n = s.size();
    const auto in = static_cast<std::size_t>(fadeIn * RATE);
    const auto out = static_cast<std::size_t>(fadeOut * RATE);
    for (std::size_t i = 0; i < in && i < n; ++i) {
        s[i] *= 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / static_cast<double>(in));
    }
    for (std::size_t i = 0; i < out && i < n; ++i) {
        s[n - 1 - i] *=
            0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / static_cast<double>(out));
    }
    double top = 1e-9;
    for (double v : s) {
        top = std::max(top, std::fabs(v));
    }
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = s[i] / top * peak * 127.0;
        bytes[i] =
            static_cast<std::uint8_t>(std::clamp(128 + static_cast<int>(std::lround(v)), 1, 255));
    }
    bytes.front() = 128;
    bytes.back() = 128;
    return bytes;
}

// The ball rolling on wood: a low rumble that builds, throbbing with the ball's turns, over the
// soft ticks of the board seams.
std::vector<std::uint8_t> rolling(std::size_t n) {
    Random random(132);
    std::vector<double> s(n);
    LowPass body1(180), body2(180), seamTone(900);
    HighPass dc(28), seamHigh(250);
    double brown = 0;
    double phase = 0;
    double seamLevel = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double u = static_cast<double>(i) / static_cast<double>(n);
        brown = 0.985 * brown + random.range(-1, 1);
        double rumble = body2(body1(brown));
        // The ball turns faster as it gathers speed.
        phase += 2 * M_PI * (4.5 + 3.0 * u) / RATE;
        rumble *= 1.0 + 0.32 * std::sin(phase) + 0.12 * std::sin(2.03 * phase + 1.0);
        const double hum = 0.35 * std::sin(2 * M_PI * 62 * t + 0.4 * std::sin(phase)) +
                           0.18 * std::sin(2 * M_PI * 97 * t);
        // Board seams: a faint tick about every 18 ms.
        if (i % 199 == 0) {
            seamLevel = random.range(0.6, 1.0);
        }
        seamLevel *= 0.965;
        const double seam = seamHigh(seamTone(seamLevel * random.range(-1, 1))) * 0.9;
        const double build = 0.18 + 0.82 * smoothstep(0.0, 0.85, u);
        s[i] = dc((rumble * 0.09 + hum * 0.22 + seam * 0.25) * build);
    }
    return finish(std::move(s), 0.03, 0.07, 0.86);
}

struct Hit {
    double time;  // seconds
    double level; // relative loudness
    int kind;     // 0 ball on pin, 1 pin on pin, 2 pin on the deck or the kickback
};

// A hollow wooden knock: a few damped modes and a short burst of noise.
void addHit(std::vector<double>& s, const Hit& hit, Random& random) {
    struct Mode {
        double f, decay, level;
    };
    std::vector<Mode> modes;
    double noiseLevel = 0.0, noiseDecay = 0.003;
    switch (hit.kind) {
    case 0:
        modes = {{random.range(230, 290), 0.055, 0.7},
                 {random.range(480, 560), 0.045, 0.7},
                 {random.range(900, 1100), 0.030, 0.45},
                 {random.range(1700, 2000), 0.020, 0.3}};
        noiseLevel = 1.2;
        noiseDecay = 0.006;
        break;
    case 1:
        modes = {{random.range(650, 900), 0.040, 1.0},
                 {random.range(1350, 1700), 0.030, 0.9},
                 {random.range(2300, 2900), 0.020, 0.7},
                 {random.range(3300, 4200), 0.012, 0.45}};
        noiseLevel = 1.1;
        noiseDecay = 0.0025;
        break;
    default:
        modes = {{random.range(170, 240), 0.060, 0.55},
                 {random.range(420, 560), 0.045, 0.6},
                 {random.range(900, 1250), 0.030, 0.5},
                 {random.range(1900, 2500), 0.015, 0.35}};
        noiseLevel = 0.7;
        noiseDecay = 0.004;
        break;
    }
    std::vector<double> phases;
    for (std::size_t m = 0; m < modes.size(); ++m) {
        phases.push_back(random.range(0, 2 * M_PI));
    }
    const auto start = static_cast<std::size_t>(hit.time * RATE);
    const auto length = static_cast<std::size_t>(0.35 * RATE);
    HighPass crisp(900);
    for (std::size_t k = 0; k < length && start + k < s.size(); ++k) {
        const double t = static_cast<double>(k) / RATE;
        const double attack = std::min(1.0, t / 0.0006);
        double v = 0;
        for (std::size_t m = 0; m < modes.size(); ++m) {
            v += modes[m].level * std::exp(-t / modes[m].decay) *
                 std::sin(2 * M_PI * modes[m].f * t + phases[m]);
        }
        v += noiseLevel * std::exp(-t / noiseDecay) * crisp(random.range(-1, 1));
        s[start + k] += hit.level * attack * v;
    }
}

// Pins crashing: `pins` pins fall; more pins give more and denser collisions.
std::vector<std::uint8_t> crash(int id, std::size_t n, int pins) {
    Random random(static_cast<std::uint64_t>(id) * 7919);
    const double duration = static_cast<double>(n) / RATE;
    std::vector<Hit> hits;
    const double impact = 0.012;
    hits.push_back({impact, 1.0, 0});
    // Pin on pin: bursts right after the impact, spreading out.
    const int clacks = pins <= 1 ? 0 : pins * 3 + (pins >= 10 ? 12 : 0);
    const double spread = 0.10 + 0.025 * pins;
    for (int i = 0; i < clacks; ++i) {
        const double u = random.uniform();
        const double t = impact + 0.004 + spread * std::pow(u, 1.7);
        hits.push_back({t, random.range(0.35, 0.85) * (1.0 - 0.5 * u), 1});
    }
    // Pins landing on the deck, bouncing, and knocking on the kickbacks later on.
    const int falls = pins + pins / 2 + 2;
    for (int i = 0; i < falls; ++i) {
        const double u = random.uniform();
        const double t = impact + 0.08 + (duration * 0.62 - 0.08) * std::pow(u, 1.3);
        hits.push_back(
            {t, random.range(0.25, 0.7) * (1.0 - 0.6 * u), random.uniform() < 0.7 ? 2 : 1});
    }
    // A few late rattles.
    const int rattles = 1 + pins / 2;
    for (int i = 0; i < rattles; ++i) {
        const double t = duration * random.range(0.45, 0.8);
        hits.push_back({t, random.range(0.1, 0.25), 1});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.time < b.time; });
    std::vector<double> s(n, 0.0);
    for (const Hit& h : hits) {
        addHit(s, h, random);
    }
    // The crowd of a full rack: a wash of noise under the first collisions.
    if (pins >= 7) {
        LowPass shape(3000);
        HighPass floor(500);
        const double wash = pins >= 10 ? 0.55 : 0.3;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / RATE - impact;
            if (t < 0) {
                continue;
            }
            const double env = std::min(1.0, t / 0.004) * std::exp(-t / 0.11);
            s[i] += wash * env * floor(shape(random.range(-1, 1)));
        }
    }
    // Gentle saturation keeps dense crashes loud without a hard edge.
    for (double& v : s) {
        v = std::tanh(v * 0.9);
    }
    HighPass dc(30);
    for (double& v : s) {
        v = dc(v);
    }
    return finish(std::move(s), 0.004, 0.06, 0.9);
}

} // namespace

std::vector<std::uint8_t> synthesiseSound(int id) {
    const auto n = static_cast<std::size_t>(soundSampleBytes(id));
    switch (id) {
    case 132:
        return rolling(n);
    case 133:
        return crash(id, n, 1);
    case 134:
        return crash(id, n, 2);
    case 135:
        return crash(id, n, 4);
    case 136:
        return crash(id, n, 6);
    case 137:
        return crash(id, n, 8);
    case 138:
        return crash(id, n, 10);
    default:
        return {};
    }
}

} // namespace artgen
