#include "model/material.h"

#include <cmath>
#include <numbers>

namespace rellisk {

namespace {

constexpr Material kBrassMaterial{"brass", 8536, 1e11, 750, {0.95, 0.6, 0.018}, {1.35, 1.35, 0.0675}};
constexpr Material kIronMaterial{"iron", 7850, 2e11, 1100, {1.058, 0.438, 0.029}, {1.589, 0.987, 0.0946}};

// Mass per metre μ and stiffness term K = π³·E·d⁴ / (64·L²), SI units.
struct WireTerms {
  double massPerMetre;
  double stiffness;
};

WireTerms wireTerms(double lengthMm, double diameterMm, int32_t code) {
  const Material& m = material(code);
  double L = lengthMm / 1000, d = diameterMm / 1000;
  constexpr double pi = std::numbers::pi;
  return {m.density * pi * d * d / 4, pi * pi * pi * m.youngsModulus * d * d * d * d / (64 * L * L)};
}

}  // namespace

const Material& material(int32_t code) { return code == 0 ? kBrassMaterial : kIronMaterial; }

StiffString stiffString(double length, double tension, double diameter, int32_t code) {
  WireTerms w = wireTerms(length, diameter, code);
  double L = length / 1000;
  return {std::sqrt(tension / w.massPerMetre) / (2 * L), tension > 0 && L > 0 ? w.stiffness / tension : 0};
}

double partialFrequency(double flexibleFundamental, double inharmonicity, double n) {
  return n * flexibleFundamental * std::sqrt(1 + inharmonicity * n * n);
}

double stringFrequency(double length, double tension, double diameter, int32_t code) {
  return partialFrequency(stiffString(length, tension, diameter, code), 1);
}

double tensionForFrequency(double frequency, double length, double diameter, int32_t code) {
  WireTerms w = wireTerms(length, diameter, code);
  double L = length / 1000;
  return 4 * L * L * w.massPerMetre * frequency * frequency - w.stiffness;
}

double maxTension(int32_t code, double diameter) {
  return material(code).tensileLimit * std::numbers::pi * diameter * diameter / 4;
}

}  // namespace rellisk
