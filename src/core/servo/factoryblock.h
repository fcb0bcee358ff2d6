#pragma once

#include "servoparams.h"

namespace servoprog {

/// A servo's block as it leaves the factory, for a servo of kind (KindMain or KindSecond; any
/// other kind gets the KindMain block). Every setting lies within what the editor can set:
/// 500~2500 us, angle 180, neutral 0, damping 200, sensitivity "Low", PWM 100 % in all four
/// sets, overload protection on at 60 % after 1.4 s, 40 % after 5.0 s and the least power
/// the editor sets (29 %, which reads back as 28.6 %) after 10.4 s, "Keep Position" on signal loss,
/// no inversion; a kind-4 servo reads PWM 100 %, ProPTL 1.4 s and no inversion from the same bytes.
/// The name ("SERVO***") and the date (3 May 2021) are placeholders that a real servo replaces with
/// its own.
///
/// What editing without a servo starts from, and the block of a simulated servo.
ServoParams factoryBlock(int kind);

} // namespace servoprog
