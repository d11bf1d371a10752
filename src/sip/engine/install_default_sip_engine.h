#pragma once

// Makes the real SIP engine, loaded from its module (SipEngineModule), the process-wide engine
// channel. Start-up calls it once, before anything talks to the engine; tests install a scripted
// engine instead.
void installDefaultSipEngine();

// Starts loading the installed engine's module, if it is one and loading has not begun. The
// app calls it once its first frame is on the screen.
void preloadDefaultSipEngine();
