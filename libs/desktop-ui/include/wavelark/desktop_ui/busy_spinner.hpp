#pragma once
// The turning arc that shows a request in flight, one text line tall; the
// caller keeps frames coming while it should turn.

namespace wavelark::desktop_ui {

void busy_spinner();

}  // namespace wavelark::desktop_ui
