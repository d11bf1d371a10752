#pragma once

// A widget across the top of the window that holds controls and is no AppBar (the shell's
// tabs, the phone's status row) carries this property, true. Message banners lie below the
// AppBars and the marked widgets that they would reach from the window's top edge, never over
// their controls.
inline constexpr const char *topBarMarkerProperty = "appTopBar";
