#pragma once

// Makes the real SIP engine (LinphoneSipEngine) the process-wide engine channel. Start-up calls
// it once, before anything talks to the engine; tests install a scripted engine instead.
void installDefaultSipEngine();
