#pragma once

#include "filesaver.h"
#include "paramcodec.h"
#include "servoparams.h"

#include <string>

namespace servoprog {
class AdapterSession;
}

namespace servoprog::web {

// The page's editor as the module sees it: the block it shows, the block its change marks
// compare with, and SAVE's downloads. The page holds the values its controls show; the module
// makes every text of them and lays them over blocks.

/// The page's session (pageapi.cpp).
AdapterSession& pageSession();

/// SAVE hands the page the file's bytes to download under the name the user chose.
FileSaver& editorFileSaver();

/// A block for the editor to show (SessionEvents::parametersLoaded).
void editorParametersLoaded(int kind, const ServoParams& block);
/// What the servo holds as far as the session knows (kind KindNone: nothing).
void editorServoBlockChanged(int kind, const ServoParams& block);
/// SAVE stored block, with the settings of kind laid over it.
void editorFileSaved(int kind, const ServoParams& block);

} // namespace servoprog::web
