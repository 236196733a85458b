#include "rn_screen_images.h"

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"

namespace {

struct ScreenImage {
    const char* name;
    const char* use;  // where the player sees it
};

const ScreenImage kImages[kRnScreenImageCount] = {
    {"icon_pause", "the top bar's pause button, 32 x 32 pixels"},
    {"icon_options", "the top bar's options button, 32 x 32 pixels"},
    {"icon_minimap", "the top bar's mini-map button, 32 x 32 pixels"},
    {"icon_overview", "the top bar's overview button, 32 x 32 pixels"},
    {"walker_direct_marker", "the marker over a walker on its way to the building under the mouse"},
    {"walker_second_marker", "the marker over a walker of the building under the mouse"},
    {"red_alert_marker", "the marker over a building that does not work"},
    {"orange_alert_marker",
     "the marker over a production building that has its workers but works below full efficiency"},
    {"people_unhappy_marker", "the marker over a house whose needs are not met"},
    {"people_yellow_marker", "the marker over a house short of goods or material"},
    {"no_people_marker", "the marker over a workplace short of workers"},
    {"no_goods_marker", "the marker over a building short of goods or material"},
};

}  // namespace

const char* rnScreenImageName(RnScreenImage image) {
    DAX_ASSERT(image >= 0 && image < kRnScreenImageCount);
    return kImages[image].name;
}

std::string rnMissingScreenImageText(RnScreenImage image) {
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
