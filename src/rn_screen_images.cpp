/*
 * Maps each RnScreenImage to the name a script registers it under, where the player sees it and,
 * for the top bar's icons, which button shows it. Every lookup takes the image's first variant
 * from dax_bitmaps. rnScreenImage raises on a missing image. rnMissingScreenImages and
 * rnScreenImageSizeWarnings only return one text per problem, in table order, so a caller can
 * report them all at once.
 */
#include "rn_screen_images.h"

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"

namespace {

// One row per RnScreenImage; button also picks the rows whose size rnScreenImageSizeWarnings
// checks.
struct ScreenImage {
    const char* name;
    const char* use;     // where the player sees it
    const char* button;  // the top-bar button that shows it; null for a marker
};

// Indexed by the enum value, so the rows must stay in the enum's order.
const ScreenImage kImages[kRnScreenImageCount] = {
    {"icon_pause", "the top bar's pause button, 32 x 32 pixels", "pause"},
    {"icon_options", "the top bar's options button, 32 x 32 pixels", "options"},
    {"icon_minimap", "the top bar's mini-map button, 32 x 32 pixels", "mini-map"},
    {"icon_overview", "the top bar's overview button, 32 x 32 pixels", "overview"},
    {"walker_direct_marker", "the marker over a walker on its way to the building under the mouse", nullptr},
    {"walker_second_marker", "the marker over a walker of the building under the mouse", nullptr},
    {"red_alert_marker", "the marker over a building that does not work", nullptr},
    {"orange_alert_marker",
     "the marker over a production building that has its workers but works below full efficiency", nullptr},
    {"people_unhappy_marker", "the marker over a house whose needs are not met", nullptr},
    {"people_yellow_marker", "the marker over a house short of goods or material", nullptr},
    {"no_people_marker", "the marker over a workplace short of workers", nullptr},
    {"no_goods_marker", "the marker over a building short of goods or material", nullptr},
};

// The use texts of the four buttons spell out 32 x 32, so a new button size must change them too;
// this stops the build until it does.
static_assert(kRnTopBarButtonSize == 32, "the top bar's images are named with their size");

}  // namespace

const char* rnScreenImageName(RnScreenImage image) {
    DAX_ASSERT(image >= 0 && image < kRnScreenImageCount);
    return kImages[image].name;
}

std::string rnMissingScreenImageText(RnScreenImage image) {
    // The assert keeps the table index in range for a value cast from an int.
    DAX_ASSERT(image >= 0 && image < kRnScreenImageCount);
    return std::string("image ") + kImages[image].name + " is not registered: " + dax_config.icon_loader_ +
           " must register it (" + kImages[image].use + ")";
}

DaxBitmapIndex rnScreenImage(RnScreenImage image) {
    const DaxBitmapIndex id = dax_bitmaps.findVariant(rnScreenImageName(image), 0);
    // The world's icons script registers them: one missing is the world's
    // trouble, not the program's, so it raises.
    if (id < 0) daxRaiseError("%s", rnMissingScreenImageText(image).c_str());
    return id;
}

// Unlike rnScreenImage it never raises, so every missing image is listed in one pass; an empty
// result means all are registered.
std::vector<std::string> rnMissingScreenImages() {
    std::vector<std::string> missing;
    for (int i = 0; i < kRnScreenImageCount; ++i) {
        const RnScreenImage image = static_cast<RnScreenImage>(i);
        if (dax_bitmaps.findVariant(rnScreenImageName(image), 0) < 0) {
            missing.push_back(rnMissingScreenImageText(image));
        }
    }
    return missing;
}

std::vector<std::string> rnScreenImageSizeWarnings() {
    std::vector<std::string> warnings;
    for (const ScreenImage& image : kImages) {
        // Markers have no button and any size; an unregistered image is left to
        // rnMissingScreenImages.
        if (!image.button) continue;
        const DaxBitmapIndex id = dax_bitmaps.findVariant(image.name, 0);
        if (id < 0) continue;
        const DaxBitmapEntry& e = dax_bitmaps.entry(id);
        if (e.width_ == kRnTopBarButtonSize && e.height_ == kRnTopBarButtonSize) continue;
        // Either side counts: a 16 x 48 image is narrower but taller than 32, so its warning adds
        // that it is cut to the button.
        const bool larger = e.width_ > kRnTopBarButtonSize || e.height_ > kRnTopBarButtonSize;
        warnings.push_back(std::string("image ") + image.name + " is " + std::to_string(e.width_) + " x " +
                           std::to_string(e.height_) + " pixels: the top bar's " + image.button + " button is " +
                           std::to_string(kRnTopBarButtonSize) + " x " + std::to_string(kRnTopBarButtonSize) +
                           " and shows it at its own size, centred" + (larger ? ", cut to the button" : ""));
    }
    return warnings;
}
