#pragma once
// The reading side of the Audition session import: the document reader, the
// session description, the import report and the conversion's helpers.

#include "wavelark/qel_sesx/convert.hpp"
#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/media.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"
#include "wavelark/qel_sesx/report.hpp"
#include "wavelark/qel_sesx/session.hpp"
#include "wavelark/qel_sesx/spline.hpp"
#include "wavelark/qel_sesx/support.hpp"
#include "wavelark/qel_sesx/xml.hpp"
#include "wavelark/qel_sesx/xmp.hpp"
