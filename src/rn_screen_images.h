// The images the game screen looks up by name: the top bar's buttons and
// the markers the main map draws over walkers and buildings. A world's
// icons script registers them; the loader refuses a world that lacks one
// as the icons step ends, the world checker reports each one missing, and
// the screens take them from here.
#pragma once

#include <string>
#include <vector>

#include "dax2/dax_bitmap.h"

enum RnScreenImage : int {
    kRnIconPause,
    kRnIconOptions,
    kRnIconMiniMap,
    kRnIconOverview,
    // The markers, in the order the main map keeps them.
    kRnMarkerWalkerDirect,
    kRnMarkerWalkerSecond,
    kRnMarkerRedAlert,
    kRnMarkerOrangeAlert,
    kRnMarkerPeopleUnhappy,
    kRnMarkerPeopleYellow,
    kRnMarkerNoPeople,
    kRnMarkerNoGoods,
    kRnScreenImageCount,
};
constexpr int kRnFirstMarker = kRnMarkerWalkerDirect;
constexpr int kRnMarkerCount = kRnScreenImageCount - kRnFirstMarker;

// The name a script registers the image under ("icon_pause").
const char* rnScreenImageName(RnScreenImage image);

// What the player loses without the image and which script must register
// it, for the world's author: "image icon_pause is not registered:
// load_icons.lua must register it (the top bar's pause button, 32 x 32
// pixels)".
std::string rnMissingScreenImageText(RnScreenImage image);

// The registry id of the image's first variant, as the screens draw it.
// Raises rnMissingScreenImageText when none is registered.
DaxBitmapIndex rnScreenImage(RnScreenImage image);

// rnMissingScreenImageText of each image the registry lacks, in the order
// of the list.
std::vector<std::string> rnMissingScreenImages();

// The side of the top bar's buttons, which show their images at their own
// size, centred: a smaller one leaves the button's face around it, a
// larger one is cut to the button.
constexpr int kRnTopBarButtonSize = 32;

// For each registered image of a top-bar button that is not of the
// button's size, what the game shows of it: "image icon_pause is 16 x 16
// pixels: the top bar's pause button is 32 x 32 and shows it at its own
// size, centred". The game logs them as warnings once the icons ran.
std::vector<std::string> rnScreenImageSizeWarnings();
