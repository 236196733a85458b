// The new-game screen and its map list.
#include "rn_menu_newgame.h"

#include <allegro5/allegro.h>

#include <cstdio>

#include "al5gcn/allegro5image.hpp"
#include "dax2/dax_bitmap.h"
#include "dax2/dax_dialog.h"
#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_mptr.h"
#include "gcn/graphics.hpp"
#include "gcn/key.hpp"
#include "rn_bld_texts.h"
#include "rn_game.h"
#include "rn_menu_game.h"

namespace {

// Text ids of the screen, each used through daxTextOr with the English fallback given beside it.
constexpr int kTextBack = 101;
constexpr int kTextTitle = 1051;
constexpr int kTextStart = 1052;
constexpr int kTextName = 1053;
constexpr int kTextChoose = 1055;
constexpr int kTextStartHover = 1056;
// The name field is made wide enough for a name this long.
const char* const kLongName = "einlangerlangerlangerlangerlangerlangerlangerlangername";

}  // namespace

// The script path is passed on unchanged and the data is marked as a new game.
RnLoadingData rnNewGameLoadingData(const std::string& script_path) {
    RnLoadingData data;
    data.is_new_ = true;
    data.map_file_name_ = script_path;
    return data;
}

// --- map list ------------------------------------------------------------------

const RnMapInfo& RnLoadMapListModel::entryAt(int i) const {
    // Indexes follow the iteration order of the map collection, walked one step at a time; any
    // index outside it, including -1, gets this shared empty entry.
    static const RnMapInfo empty;
    if (i < 0 || static_cast<size_t>(i) >= maps_.maps().size()) return empty;
    auto it = maps_.maps().begin();
    std::advance(it, i);
    return it->second;
}

// For name "Tal", text "Hills", width 64 and script "maps/tal.lua" the element is "Tal    Hills:
// 64   maps/tal.lua"; a positive image text id adds its message in parentheses.
std::string RnLoadMapListModel::getElementAt(int i) {
    const RnMapInfo& e = entryAt(i);
    std::string text = e.name_;
    rnAppendf(text, "    %s: %u   %s", e.text_.c_str(), static_cast<unsigned>(e.image_.w_), e.script_path_.c_str());
    if (e.image_.text_id_ > 0) text += "  (" + rnMsg(e.image_.text_id_) + ")";
    return text;
}

// --- screen --------------------------------------------------------------------

RnNewGameMenu::RnNewGameMenu(int width, int height) {
    setDimension(gcn::Rectangle(0, 0, width, height));
    setBaseColor(dax_config.back_color_);
    setBackgroundColor(dax_config.back_color_);
    setOpaque(true);

    title_.setCaption(daxTextOr(kTextTitle, "New game"));
    if (dax_config.headline_font_) title_.setFont(dax_config.headline_font_.get());
    title_.setAlignment(gcn::Graphics::Center);
    title_.adjustSize();

    list_.setListModel(&model_);
    list_.addSelectionListener(this);
    // At 1024 by 768 the list is 668 wide and the scroll area 384 high, and the preview is a 256
    // square.
    const int list_w = static_cast<int>(width * 0.75 - 100);
    list_.setWidth(list_w);
    scroll_.setContent(&list_);
    scroll_.setSize(list_w, height / 2);
    icon_side_ = width / 4;
    icon_.setSize(icon_side_, icon_side_);
    map_bar_.setSpacingAndMargin(5, 5);
    map_bar_.add(&scroll_);
    map_bar_.add(&icon_);

    name_label_.setCaption(daxTextOr(kTextName, "Town:"));
    name_label_.adjustSize();
    // The field is sized to the long name first, then given the default town name, so it keeps
    // that width.
    name_.setText(kLongName);
    name_.adjustSize();
    name_.setText(kDefaultTownName);
    name_bar_.setSpacingAndMargin(5, 5);
    name_bar_.add(&name_label_);
    name_bar_.add(&name_);

    start_.setCaption(daxTextOr(kTextStart, "Start"));
    start_.adjustSize();
    start_.setBaseColor(dax_config.button_color_);
    start_.addActionListener(this);
    back_.setCaption(daxTextOr(kTextBack, "Back"));
    back_.adjustSize();
    back_.setBaseColor(dax_config.button_color_);
    back_.addActionListener(this);

    // The inner bars are laid out before the outer one, so their sizes are known when bar_ is laid
    // out and centred.
    map_bar_.layout(gcn::kLayoutAll);
    name_bar_.layout(gcn::kLayoutAll);
    bar_.setSpacingAndMargin(10, 5);
    for (gcn::Widget* w : std::initializer_list<gcn::Widget*>{&title_, &map_bar_, &name_bar_, &start_, &back_}) {
        bar_.add(w);
    }
    bar_.layout(gcn::kLayoutAll);
    add(&bar_, (width - bar_.getWidth()) / 2, (height - bar_.getHeight()) / 2);
    overlay_.setOwner(this);
    overlay_.setWidgetText(&start_, kTextStartHover, kDaxOverlayBelow);
}

RnNewGameMenu::~RnNewGameMenu() { overlay_.setOwner(nullptr); }

gcn::Container* RnNewGameMenu::getContainer() {
    // The list is rebuilt and cleared of any selection each time the screen is shown; start stays
    // disabled, reading "Choose a map", until a map is chosen.
    model_.refresh();
    list_.adjustSize();
    list_.setSelected(-1);
    start_.setCaption(daxTextOr(kTextChoose, "Choose a map"));
    start_.setEnabled(false);
    return this;
}

void RnNewGameMenu::keyPressed(gcn::KeyEvent& event) {
    if (event.isConsumed()) return;
    const int key = event.getKey().getValue();
    if (key == gcn::Key::Escape) {
        back_.fireActionAndConsume(event);
    } else if (key == gcn::Key::Enter) {
        start_.fireActionAndConsume(event);
    }
    if (!event.isConsumed()) DaxSubMenuIfc::keyPressed(event);
}

void RnNewGameMenu::valueChanged(const gcn::SelectionEvent& /*event*/) {
    const int selected = list_.getSelected();
    // Without a selection the preview and the start button keep their state.
    if (selected < 0) return;
    const RnMapInfo& e = model_.entryAt(selected);
    // The icon lets go of the old preview before it is freed.
    icon_.setImage(nullptr);
    preview_.reset();
    {
        // The target bitmap set below and the new-bitmap flags are saved for this block.
        DaxAllegroStateSaver state(ALLEGRO_STATE_TARGET_BITMAP | ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        // The image is a world's file like any other: read inside the data
        // folders, sized before it is decoded and decoded within the time
        // limit of the map's scripts.
        ALLEGRO_BITMAP_mptr source;
        std::string why;
        try {
            std::string path;
            RnLuaMapLoader loader;
            loader.init();
            // A null image counts as "not found"; a thrown error gives its own message.
            source.reset(loader.loadImage(e.image_.path_.c_str(), 0, path));
            if (!source) why = "not found";
        } catch (const DaxException& error) {
            why = error.what();
        }
        if (source) {
            // The preview is a display bitmap when there is a display.
            al_set_new_bitmap_flags(al_get_current_display() ? ALLEGRO_VIDEO_BITMAP : ALLEGRO_MEMORY_BITMAP);
            // When the bitmap cannot be made the preview stays empty and nothing is logged.
            ALLEGRO_BITMAP* icon = al_create_bitmap(icon_side_, icon_side_);
            if (icon) {
                al_set_target_bitmap(icon);
                al_clear_to_color(al_map_rgb(0, 0, 0));
                // The map's image rectangle is scaled to the square: a 64 by 64 region becomes 256
                // by 256, four times larger, on black.
                al_draw_scaled_bitmap(source.get(), e.image_.x_, e.image_.y_, e.image_.w_, e.image_.h_, 0, 0,
                                      static_cast<float>(icon_side_), static_cast<float>(icon_side_), 0);
                preview_ = std::make_unique<gcn::Allegro5Image>(icon, true);
            }
        } else {
            // Without its image the map can still be played; the preview stays
            // empty.
            daxLogMessage(1, 1, "no preview of %s: %s: %s", e.name_.c_str(), e.image_.path_.c_str(), why.c_str());
        }
    }
    // The preview may be null, leaving the icon empty at its square size.
    icon_.setImage(preview_.get());
    icon_.setSize(icon_side_, icon_side_);
    start_.setCaption(daxTextOr(kTextStart, "Start"));
    // Start is enabled for any selected map, with or without a preview.
    start_.setEnabled(true);
}

void RnNewGameMenu::action(const gcn::ActionEvent& event) {
    if (!dax_menu_handler) return;
    if (event.getSource() == &back_) {
        dax_menu_handler->requestState(kRnStateMainMenu);
        return;
    }
    if (event.getSource() != &start_) return;
    const int selected = list_.getSelected();
    if (selected < 0) return;
    const RnMapInfo& e = model_.entryAt(selected);
    // The typed town name is passed on as it stands, together with the map's name and script path.
    rnStartLoading(e.name_, name_.getText(), rnNewGameLoadingData(e.script_path_));
}

DaxSubMenuIfc* rnCreateNewGameMenu(int /*id*/) {
    ALLEGRO_DISPLAY* display = al_get_current_display();
    // Without a display the screen is laid out for 1024 by 768.
    return new RnNewGameMenu(display ? al_get_display_width(display) : 1024,
                             display ? al_get_display_height(display) : 768);
}
