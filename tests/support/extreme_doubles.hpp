#pragma once
// Data near the largest double, for the tests of windows onto the doubles
// (plot axes, the annotator's value axis): reproducible random data sets of
// the kinds on which plain window arithmetic rounds past the largest double,
// and the check that a window still moves under one notch of zoom and one
// pixel of pan.

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mosaro/core/axis_window.hpp"

namespace mosaro::window_checks {

inline constexpr double LARGEST_DOUBLE = std::numeric_limits<double>::max();

// Each call gives a set of 1 to 8 finite values of one of five kinds, in turn:
//   spread    uniform in [-u * max, u * max], u in [0.5, 1)
//   anywhere  any sign and binary exponent, subnormals included
//   edge      next to the largest double (of one sign, or of both)
//   constant  one random double, repeated
//   extremes  drawn from -max, max, 0 and +-0.99999 max
class ExtremeData {
public:
    explicit ExtremeData(unsigned long long seed) : _rng(seed) {}

    std::vector<double> next() {
        std::vector<double> out(std::uniform_int_distribution<int>(1, 8)(_rng));
        switch (_kind++ % 5) {
            case 0: {
                const double u = std::uniform_real_distribution<double>(0.5, 1.0)(_rng);
                for (double& v : out) v = std::uniform_real_distribution<double>(-1.0, 1.0)(_rng) * u * LARGEST_DOUBLE;
                break;
            }
            case 1:
                for (double& v : out) v = anywhere();
                break;
            case 2: {
                const bool both_signs = coin();
                const double sign = coin() ? 1.0 : -1.0;
                for (double& v : out) {
                    const int k = std::uniform_int_distribution<int>(1, 60)(_rng);
                    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(_rng);
                    v = (both_signs && coin() ? -sign : sign) * LARGEST_DOUBLE * (1.0 - std::ldexp(r, -k));
                }
                break;
            }
            case 3: {
                const double v = anywhere();
                for (double& w : out) w = v;
                break;
            }
            default: {
                static constexpr double PICKS[] = {-LARGEST_DOUBLE, LARGEST_DOUBLE, 0.0, 0.99999 * LARGEST_DOUBLE,
                                                   -0.99999 * LARGEST_DOUBLE};
                for (double& v : out) v = PICKS[std::uniform_int_distribution<int>(0, 4)(_rng)];
            }
        }
        return out;
    }

private:
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(_rng) == 1; }
    double anywhere() {
        const double m = std::uniform_real_distribution<double>(1.0, 2.0)(_rng);
        const int e = std::uniform_int_distribution<int>(-1074, 1023)(_rng);
        return (coin() ? -1.0 : 1.0) * std::ldexp(m, e);
    }

    std::mt19937_64 _rng;
    unsigned _kind = 0;
};

// n samples of amplitude * sin(0.05 i + phase).
inline std::vector<double> sine(double amplitude, double phase, int n = 1000) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = amplitude * std::sin(i * 0.05 + phase);
    return out;
}

struct NamedData {
    const char* name;
    std::vector<double> values;
};
// Data on which plain window arithmetic went past the largest double.
inline std::vector<NamedData> named_extremes() {
    return {
        {"a sine of amplitude the largest double", sine(LARGEST_DOUBLE, 0.0)},
        {"a sine of amplitude 0.99999 largest", sine(0.99999 * LARGEST_DOUBLE, 1.88)},
        {"-0.99999 largest and largest", {-0.99999 * LARGEST_DOUBLE, LARGEST_DOUBLE}},
        {"+-largest", {LARGEST_DOUBLE, -LARGEST_DOUBLE}},
        {"0 and largest", {0.0, LARGEST_DOUBLE}},
        {"half the largest and largest", {0.5 * LARGEST_DOUBLE, LARGEST_DOUBLE}},
        {"constant largest", {LARGEST_DOUBLE, LARGEST_DOUBLE}},
        {"constant lowest", {-LARGEST_DOUBLE}},
    };
}

// How many of `sets` data sets have a fault (fault_of gives a non-empty
// text), and the first fault with its data; empty when none has.
inline std::string faults_over(ExtremeData& data, int sets,
                               const std::function<std::string(const std::vector<double>&)>& fault_of) {
    int faults = 0;
    std::ostringstream first;
    for (int set = 0; set < sets; ++set) {
        const std::vector<double> values = data.next();
        const std::string fault = fault_of(values);
        if (fault.empty() || ++faults > 1) continue;
        first.precision(17);
        first << fault << " (data";
        for (const double v : values) first << " " << v;
        first << ")";
    }
    return faults == 0 ? "" : std::to_string(faults) + " of " + std::to_string(sets) + " sets, first: " + first.str();
}

struct ValueWindow {
    double lo = 0, hi = 0;
};

// What a window does under input, as a layer works it out.
struct WindowSteps {
    std::function<ValueWindow(ValueWindow, double at, double wheel)> zoom;  // wheel > 0 zooms in
    std::function<ValueWindow(ValueWindow, double up)> pan;                 // the window moves up by `up`
};
// As the plot's axes work them out: axis_window's zoom by 0.85 a notch, and move.
inline WindowSteps axis_window_steps() {
    return {[](ValueWindow w, double at, double wheel) {
                const axis_window::Window z = axis_window::zoomed({w.lo, w.hi}, at, std::pow(0.85, wheel));
                return ValueWindow{z.lo, z.hi};
            },
            [](ValueWindow w, double up) {
                const axis_window::Window z = axis_window::shifted({w.lo, w.hi}, up);
                return ValueWindow{z.lo, z.hi};
            }};
}

// What is wrong with window w under one notch of zoom either way about its
// middle and a pan of one pixel (of `pixels`) either way; empty when
// nothing. Every result is usable (finite ends in order, a finite width as
// computed); a zoom changes the width as asked (a zoom out up to the largest
// double); a pan keeps the width and moves the window unless it already
// touches the largest double on that side. Only a window narrower than a
// trillionth of its ends' size, or than 1e-300, may stay where it is under a
// notch or a pixel.
inline std::string window_fault(ValueWindow w, const WindowSteps& steps, double pixels = 500.0) {
    std::ostringstream fault;
    fault.precision(17);
    auto usable = [](ValueWindow v) {
        return std::isfinite(v.lo) && std::isfinite(v.hi) && v.lo < v.hi && std::isfinite(v.hi - v.lo);
    };
    if (!usable(w)) {
        fault << "window (" << w.lo << ", " << w.hi << ") is not usable";
        return fault.str();
    }
    const double width = w.hi - w.lo;
    const double middle = w.lo * 0.5 + w.hi * 0.5;
    // Widths come out as exact as the doubles at the window's ends allow.
    const double far = std::fmax(std::fabs(w.lo), std::fabs(w.hi));
    const double ends_spacing = 4 * (far - std::nextafter(far, 0.0));
    auto check = [&](const char* what, ValueWindow got, bool must_move, double want_width) {
        if (!fault.str().empty()) return;
        const bool still = got.lo == w.lo && got.hi == w.hi;
        if (!usable(got)) {
            fault << what << " gave (" << got.lo << ", " << got.hi << ")";
        } else if (still) {
            if (must_move) fault << what << " left it where it was";
        } else if (std::fabs((got.hi - got.lo) - want_width) > want_width * 1e-9 + ends_spacing) {
            fault << what << " made it " << (got.hi - got.lo) << " wide, not " << want_width;
        }
        if (!fault.str().empty()) fault << ", from (" << w.lo << ", " << w.hi << ")";
    };
    // Narrower than a trillionth of its ends' size (or than 1e-300, where
    // the doubles thin out), a window may refuse to zoom in (the plot's tick
    // labels would no longer tell its ends apart), and a notch or a pixel
    // may be lost in the spacing of the doubles.
    const bool roomy = width > std::fmax(far * 1e-12, 1e-300);
    check("a notch of zoom in", steps.zoom(w, middle, 1.0), roomy, width * 0.85);
    check("a notch of zoom out", steps.zoom(w, middle, -1.0), roomy && width < LARGEST_DOUBLE * 0.85,
          std::fmin(width / 0.85, LARGEST_DOUBLE));
    check("a pixel of pan up", steps.pan(w, width / pixels), roomy && w.hi < LARGEST_DOUBLE, width);
    check("a pixel of pan down", steps.pan(w, -width / pixels), roomy && w.lo > -LARGEST_DOUBLE, width);
    return fault.str();
}

}  // namespace mosaro::window_checks
