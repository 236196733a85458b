// The program's version text: the project's version and the day it was
// built, as the build names them (cmake/ZorBuildDate.cmake).
#include "rn_gui_startup.h"
#include "zor_version.h"

const char* const kRnVersionText = ZOR_VERSION " \"" ZOR_BUILD_DATE "\"";
