// Value curves: the mappings from a stored parameter value (mostly 0..1) to an engine or display
// quantity, shared by the set-parameter dispatcher and the value texts.
#pragma once

namespace obel {

// Every curve is a pure function: no state, no allocation, safe on any thread. Table curves answer
// their first point below 0 (and for NaN) and their last point from 1 up; in between they
// interpolate linearly between equally spaced points.

float curvePwmDepth(float x);        // LFO pulse-width depth, 0..1
float curvePulseWidth(float x);      // oscillator pulse width, 0.48 down to 0.1
float curveSubSpeedHz(float x);      // sub-oscillator speed, Hz
float curveLfoSpeedHz(float x);      // LFO speed, Hz
float curveSubDepth(float x);        // sub-oscillator depths to VCO and VCF
float curveMasterLevel(float x);     // general level, gain 0..3
float curveEgAttackLevel(float x);   // filter envelope attack level
float curveEgInitialLevel(float x);  // filter envelope initial level
float curveGlobalTrim(float x);      // global brilliance and resonance, +1 down to -1
float curveCutoffHz(float x);        // filter cutoffs, 20 Hz to 20 kHz
float curveResonance(float x);       // filter resonances, 0 to 6 x 1.769
float curveRingSpeedHz(float x);     // ring-modulator speed, Hz
float curveRingAttackMs(float x);    // ring-modulator attack, ms
float curveRingDecayMs(float x);     // ring-modulator decay, ms
float curveEgAttackMs(float x);      // envelope attack times, ms
float curveEgDecayMs(float x);       // envelope decay times, ms
float curveEgReleaseMs(float x);     // envelope release times, ms
float curvePortamentoMs(float x);    // portamento time, ms
float curveSustainTimeMs(float x);   // sustain time, ms
float curveNoiseLevel(float x);      // noise level, gain
float curveSineLevel(float x);       // sine level, gain
float curveLineLevel(float x);       // VCF and VCA levels, gain
float curveFilterLevel(float x);     // filter level as the dispatcher applies it, gain

// Modulation-matrix amount, -1..+1, symmetric about 0.5: the table for 0 <= x < 1, its last point at
// exactly 1 and from there up, the table mirrored (-curveModAmount(-x)) below 0. The destination
// choice is part of the call but does not change the answer.
float curveModAmount(float x, int destinationChoice = 0);

float curveDetune(float x);         // pitch factor near 1: 0.97 at 0, about 0.99932 at 0.5, 1.032 at 1
float curveChorusSpeedHz(float x);  // chorus speed, Hz
float curveDelayTimeMs(float x);    // delay time (and free arpeggiator period), ms
float curveVoiceLevel(float x);     // voice level, gain; the two branches do not meet at 63x = 45

// Which formula of a piecewise law whose formulas do not meet x falls on, counted from 0 at the low
// end. The law's answer jumps where it switches formulas, so two values on either side of a switch
// reach the sound differently however close they lie. (The chorus speed's and the delay time's
// formulas meet at their switches.)
int detuneBranch(float x);      // curveDetune: 0-4, switching at 63x = 2, 21, 42 and 61
int voiceLevelBranch(float x);  // curveVoiceLevel: 0 up to 63x = 45, 1 above

// Tempo-sync ratios on sixteen equal steps of x, whole numbers held in a float. A negative answer r
// means |r| beats per period, a positive one 1/r of a beat; neither answers 0 or -1.
float curveTempoRatio(float x);     // -8 ... -2, 1 ... 9
float curveArpTempoRatio(float x);  // 8 ... 1, -2 ... -9

// Truncation toward zero that saturates instead of overflowing (NaN gives 0): the int conversions
// of stored values must stay defined whatever a preset or chunk holds.
int truncateToInt(double value);

}  // namespace obel
