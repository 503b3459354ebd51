#pragma once
// The wire materials and the relations between a string's tension and its pitch, shared by the
// synthesis, the case geometry, retuning and the inspector. Pure functions, any thread.

#include <cstdint>

namespace rellisk {

struct Material {
  const char* name;        // as written in voicing files
  double density;          // kg/m³
  double youngsModulus;    // Pa
  double tensileLimit;     // N/mm²
  double slowLoss[3];      // decay of a partial, 1/s: constant, sqrt(f / 1 kHz) and (f / 1 kHz)² terms
  double fastLoss[3];      // its second, slightly sharper polarization
};

// Code 0 is brass; every other code counts as iron.
const Material& material(int32_t code);

// A stiff string: the fundamental it would have without bending stiffness, sqrt(T/μ) / 2L in Hz, and
// its inharmonicity B = π³·E·d⁴ / (64·T·L²); length and diameter in mm, tension in N. B is 0 when the
// tension or the length is not above 0.
struct StiffString {
  double flexibleFundamental;
  double inharmonicity;
};
StiffString stiffString(double length, double tension, double diameter, int32_t code);
// Partial n of a string of flexible fundamental f1 and inharmonicity B: n·f1·sqrt(1 + B·n²) in Hz.
double partialFrequency(double flexibleFundamental, double inharmonicity, double n);
inline double partialFrequency(const StiffString& string, double n) {
  return partialFrequency(string.flexibleFundamental, string.inharmonicity, n);
}

// Fundamental in Hz including bending stiffness (partial 1 of the stiff string); length and diameter in mm, tension in N. Not a
// positive number when the string cannot sound (callers treat that as no value).
double stringFrequency(double length, double tension, double diameter, int32_t code);
// The tension in N that gives `frequency` (the inverse of stringFrequency).
double tensionForFrequency(double frequency, double length, double diameter, int32_t code);
// The largest safe tension in N: tensile limit × π·d²/4, d in mm.
double maxTension(int32_t code, double diameter);

}  // namespace rellisk
