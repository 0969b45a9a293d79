/*
 * Smooths the absolute level of the hardware and shadow mixes, keeps one smoothed value out of 64,
 * and compares the two histories each time 1024 entries are full. The comparison turns the level
 * ratio and the best correlation over a range of lags into an outcome, which the judge counts as
 * passes or strikes to set or clear the engaged flag. All state between calls lives in the
 * DspShadow record, so it must be initialised before the first frame is judged.
 */
#include "snes/audio_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "snes/dsp_shadow.h"

namespace {

// Each frame closes 0.75% of the gap to the input, a time constant of about 133 frames.
constexpr float kFollowRate = 0.0075f;
constexpr uint32_t kDecimation = 64;
constexpr uint32_t kWindow = 1024;
// In history entries: 56 * 64 = 3584 frames at most.
constexpr uint32_t kLagSkip = 56;
constexpr double kSilence = 0.002;
constexpr double kRatioLow = 0.55, kRatioHigh = 1.6;

// kNone leaves passes and strikes untouched; kLowCorrelation counts as bad but is flagged
// separately.
enum Outcome { kNone, kGood, kBad, kLowCorrelation };

double mean_level(const DspShadowFrame *h) {
  double l = 0, r = 0;
  for (uint32_t i = 0; i < kWindow; i++) {
    l += h[i].left;
    r += h[i].right;
  }
  return (l / kWindow + r / kWindow) / 2.0;
}

// Pearson correlation of x[0..n) and y[0..n); false when either side has
// (almost) no variance.
bool pearson(const float *x, const float *y, size_t stride, uint32_t n, double *out) {
  double mx = 0, my = 0;
  for (uint32_t i = 0; i < n; i++) {
    mx += x[i * stride];
    my += y[i * stride];
  }
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0, syy = 0;
  for (uint32_t i = 0; i < n; i++) {
    const double a = x[i * stride] - mx, b = y[i * stride] - my;
    sxy += a * b;
    sxx += a * a;
    syy += b * b;
  }
  // Written as negated comparisons so that a NaN variance is rejected too.
  if (!(sxx > 1e-12) || !(syy > 1e-12)) return false;
  *out = sxy / std::sqrt(sxx * syy);
  return true;
}

// Ratios of 2.0, 2.1 and 1.9 average 2.0 and lie within 10% of it, so a gain of 1.0 becomes 0.5.
Outcome calibration_step(DspShadow *s, double ratio) {
  if (ratio >= 0.85 && ratio <= 1.15) return kGood;
  if ((ratio >= 0.2 && ratio < 0.85) || (ratio > 1.15 && ratio <= 5.0)) {
    // At most six readings are taken, the last three kept in a ring; after that the wider ratio
    // limits decide.
    if (s->calibrationCount < 6) {
      s->calibration[s->calibrationCount % 3] = float(ratio);
      s->calibrationCount++;
      if (s->calibrationCount >= 3) {
        const double m = (double(s->calibration[0]) + s->calibration[1] + s->calibration[2]) / 3.0;
        bool close = m > 0;
        for (int i = 0; i < 3 && close; i++) close = std::fabs(s->calibration[i] / m - 1.0) < 0.1;
        if (close) {
          double g = s->gain / m;
          if (g < 0.25) g = 0.25;
          if (g > 4.0) g = 4.0;
          s->gain = float(g);
          s->calibrated = 1;
          s->strikes = 0;
        }
      }
      return kNone;
    }
    return (ratio >= kRatioLow && ratio <= kRatioHigh) ? kGood : kBad;
  }
  return kBad;
}

Outcome evaluate(DspShadow *s) {
  const double hwLevel = mean_level(s->hwHistory);
  // Silence gives no outcome, which also keeps the division below away from zero.
  if (hwLevel < kSilence) return kNone;
  const double ratio = mean_level(s->shadowHistory) / hwLevel;
  // Flatness of the hardware followers.
  double ml = 0, mr = 0;
  for (uint32_t i = 0; i < kWindow; i++) {
    ml += s->hwHistory[i].left;
    mr += s->hwHistory[i].right;
  }
  ml /= kWindow;
  mr /= kWindow;
  double var = 0;
  for (uint32_t i = 0; i < kWindow; i++) {
    const double a = s->hwHistory[i].left - ml, b = s->hwHistory[i].right - mr;
    var += a * a + b * b;
  }
  var /= kWindow;
  // A constant level has no shape to correlate, so the ratio alone decides.
  if (var <= 1e-10) {
    s->lastCorrelation = 1.f;
    s->lastRatio = float(ratio);
    if (!s->calibrated) return calibration_step(s, ratio);
    return (ratio >= kRatioLow && ratio <= kRatioHigh) ? kGood : kBad;
  }
  // Lag search: the shadow followers may trail the hardware ones a little.
  bool scored = false;
  double best = -2.0;
  // 968 pairs are compared at every lag, so the shadow start can move back from entry 56 to 0
  // without leaving the history.
  const uint32_t n = kWindow - kLagSkip;
  for (uint32_t lag = 0; lag <= kLagSkip; lag += 2) {
    double sum = 0;
    int counted = 0;
    for (int ch = 0; ch < 2; ch++) {
      const float *x = (ch ? &s->hwHistory[kLagSkip].right : &s->hwHistory[kLagSkip].left);
      const float *y = (ch ? &s->shadowHistory[kLagSkip - lag].right : &s->shadowHistory[kLagSkip - lag].left);
      double c;
      if (pearson(x, y, 2, n, &c)) {
        sum += c;
        counted++;
      }
    }
    if (counted) {
      const double score = sum / counted;
      if (!scored || score > best) best = score;
      scored = true;
    }
  }
  if (!scored) {
    s->lastCorrelation = 0.f;
    s->lastRatio = float(ratio);
    if (ratio < kRatioLow || ratio > kRatioHigh) return kBad;
    return kLowCorrelation;
  }
  s->lastCorrelation = float(best);
  s->lastRatio = float(ratio);
  if (!s->calibrated && best >= 0.7) return calibration_step(s, ratio);
  if (ratio < kRatioLow || ratio > kRatioHigh) return kBad;
  if (best >= 0.5) return kGood;
  return kLowCorrelation;
}

void degrade(DspShadow *s) {
  snprintf(s->message, sizeof(s->message),
           "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
           double(s->lastCorrelation), double(s->lastRatio));
  // Re-engaging gets harder with each failure: 2, 4, 8, then 16 passes. Gain and calibration are
  // kept.
  s->passesNeeded = s->passesNeeded * 2 > 16 ? 16 : s->passesNeeded * 2;
  s->engaged = 0;
  s->passes = 0;
  s->strikes = 0;
  s->degradeCount++;
}

}  // namespace

void shadow_verifier_init(DspShadow *s) {
  const uint32_t armed = s->armed;
  memset(s, 0, sizeof(*s));
  s->armed = armed;
  s->gain = 1.0f;
  s->passesNeeded = 1;
}

int shadow_verifier_judge(DspShadow *s, float hwL, float hwR, float shL, float shR) {
  const float in[4] = {hwL, hwR, shL, shR};
  for (int i = 0; i < 4; i++) s->followers[i] += (std::fabs(in[i]) - s->followers[i]) * kFollowRate;
  if (++s->decimation < kDecimation) return kShadowNoVerdict;
  s->decimation = 0;
  s->hwHistory[s->historyCount] = DspShadowFrame{s->followers[0], s->followers[1]};
  s->shadowHistory[s->historyCount] = DspShadowFrame{s->followers[2], s->followers[3]};
  if (++s->historyCount < kWindow) return kShadowNoVerdict;
  s->historyCount = 0;
  const Outcome o = evaluate(s);
  switch (o) {
    case kNone:
      return kShadowNoVerdict;
    case kGood:
      if (s->engaged) {
        // A good window takes back one strike, so bad, bad, good, bad, bad counts 1, 2, 1, 2, 3
        // and degrades.
        if (s->strikes) s->strikes--;
      } else if (++s->passes >= s->passesNeeded) {
        s->engaged = 1;
        s->strikes = 0;
      }
      s->lastLowCorrelation = 0;
      return kShadowGood;
    default:
      if (s->engaged) {
        if (++s->strikes >= 3) degrade(s);
      } else {
        // Before engaging, a bad window restarts the count of passes.
        s->passes = 0;
      }
      s->lastLowCorrelation = o == kLowCorrelation ? 1 : 0;
      return kShadowBad;
  }
}
