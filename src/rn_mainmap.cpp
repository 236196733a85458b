// The main map's geometry and input.
#include "rn_mainmap.h"

#include <allegro5/allegro.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dax2/dax_bitmap.h"
#include "dax2/dax_dialog_ifc.h"
#include "dax2/dax_error.h"
#include "dax2/dax_gameloop.h"
#include "rn.h"
#include "rn_bld_generic.h"
#include "rn_bld_texts.h"
#include "rn_game.h"
#include "rn_game_infostr.h"
#include "rn_mainmap_mini.h"
#include "rn_map.h"

RnMainMap* grn_pmainmap = nullptr;

// Registers the widget as its own mouse listener and as the message manager's goto callback, so
// jumps requested through messages arrive at gotoPosition.
RnMainMap::RnMainMap(int width, int height) : view_w_(width), view_h_(height) {
    addMouseListener(this);
    setBaseColor(gcn::Color(0));
    setSize(width, height);
    dax_msgmgr.setGotoCallback(this);
}

// Each hook is cleared only while it still points at this map, so a map created later keeps its
// registration.
RnMainMap::~RnMainMap() {
    if (dax_msgmgr.gotoCallback() == this) dax_msgmgr.setGotoCallback(nullptr);
    if (grn_pmainmap == this) grn_pmainmap = nullptr;
}

// Sets tile size and origin directly without calling updateView, so the visible tile range and the
// clamped centre are not recomputed here. Halving is integer: a tile width of 63 gives hw_ 31.
void RnMainMap::setGeometry(int tile_w, int tile_h, int ox, int oy) {
    tw1_ = tile_w;
    th1_ = tile_h;
    hw_ = tile_w / 2;
    hh_ = tile_h / 2;
    ox_ = ox;
    oy_ = oy;
}

// Must run after the tile bitmaps and the map are loaded. It centres the view on the middle of the
// map, clamps that centre through updateView, and then seeds the mouse tile.
void RnMainMap::initView() {
    tw1_ = dax_bitmaps.tileWidth();
    th1_ = dax_bitmaps.tileHeight();
    map_n_ = grn_map.size();
    hw_ = tw1_ / 2;
    hh_ = th1_ / 2;
    if (tw1_ <= 0 || th1_ <= 0) daxRaiseError("tile width not set");
    // Integer halving first: a map of 101 tiles centres at 50.
    cx_ = static_cast<float>(map_n_ / 2);
    cy_ = static_cast<float>(map_n_ / 2);
    updateView();
    // A negative mouse position means the mouse is off the map, and mouseTile then reports no
    // tile.
    mx_ = my_ = -1.0f;
    // Without an Allegro system, mouse or current display, the mouse stays marked as off the map.
    if (al_is_system_installed() && al_is_mouse_installed() && al_get_current_display()) {
        ALLEGRO_MOUSE_STATE state;
        al_get_mouse_state(&state);
        int wx = 0;
        int wy = 0;
        getAbsolutePosition(wx, wy);
        // The mouse state is in display pixels, so it is tested against the widget's absolute
        // rectangle and made widget-relative before conversion.
        if (state.x >= wx && state.y >= wy && state.x < wx + getWidth() && state.y < wy + getHeight()) {
            screenToMap(mx_, my_, state.x - wx, state.y - wy);
        }
    }
}

void RnMainMap::updateView() {
    DAX_ASSERT(tw1_>0 && th1_>0);
    // The margin is the number of tiles that fit in half the view along its tighter axis, plus 3.
    // For example, height 600 with th 32 gives 9, and width 800 with tw 64 gives 6, so m is 9. On
    // a 100-tile map the centre then stays within 9..90.
    const int m = std::min(getHeight() / (2 * th1_), getWidth() / (2 * tw1_)) + 3;
    const float lo = static_cast<float>(m);
    const float hi = static_cast<float>(map_n_ - m - 1);
    // The upper bound last: on a map too small for the margins both axes end
    // at hi.
    cx_ = std::max(cx_, lo);
    if (hi <= cx_) cx_ = hi;
    cy_ = std::max(cy_, lo);
    if (hi <= cy_) cy_ = hi;
    // The origin is chosen so that mapToScreen(cx_, cy_) lands on the middle of the view. With
    // view_w_ 800 and cx_ equal to cy_, ox_ is 400.
    ox_ = static_cast<int>(static_cast<float>(view_w_ / 2) - (cx_ - cy_) * static_cast<float>(hw_));
    oy_ = static_cast<int>(static_cast<float>(view_h_ / 2) - (cx_ + cy_) * static_cast<float>(hh_));

    // The bounding box of the view in map coordinates.
    const float a = static_cast<float>(view_w_ / 2 - ox_) / static_cast<float>(hw_);
    const float t = static_cast<float>(th1_) / static_cast<float>(tw1_) * 0.5f * static_cast<float>(view_w_);
    const float b = -static_cast<float>(static_cast<int>(t) + oy_) / static_cast<float>(hh_);
    const float c = static_cast<float>(static_cast<int>(t + static_cast<float>(view_h_)) - oy_) / static_cast<float>(hh_);
    // The range is clamped to the map, and the end values are exclusive, hence the +1 before
    // truncation.
    first_x_ = std::max(0, static_cast<int>((a + b) * 0.5f));
    first_y_ = std::max(0, static_cast<int>((b - a) * 0.5f));
    end_x_ = std::min(map_n_, static_cast<int>((a + c) * 0.5f + 1.0f));
    end_y_ = std::min(map_n_, static_cast<int>((c - a) * 0.5f + 1.0f));

    // Keeps the minimap's view marker on the same centre.
    if (grn_pminimap) grn_pminimap->setViewCentre(cx_, cy_);
}

// Inverse of mapToScreen: X is x−y and Y is x+y, both in half tiles. With hw 32, hh 16, origin
// (400, 0), screen point (432, 48) gives X 1 and Y 3, so x is 2 and y is 1.
void RnMainMap::screenToMap(float& x, float& y, int sx, int sy) const {
    const float X = static_cast<float>(sx - ox_) / static_cast<float>(hw_);
    const float Y = static_cast<float>(sy - oy_) / static_cast<float>(hh_);
    x = (Y + X) * 0.5f;
    y = (Y - X) * 0.5f;
}

void RnMainMap::mapToScreen(float& sx, float& sy, float x, float y) const {
    sx = (x - y) * static_cast<float>(hw_) + static_cast<float>(ox_);
    sy = (x + y) * static_cast<float>(hh_) + static_cast<float>(oy_);
}

// The requested centre is clamped by updateView, so a point near the edge ends at the margin.
void RnMainMap::setViewCentre(float x, float y) {
    cx_ = x;
    cy_ = y;
    updateView();
}

void RnMainMap::gotoPosition(DaxMapPositionI pos) { setViewCentre(static_cast<float>(pos.x), static_cast<float>(pos.y)); }

// Precondition: no demolition selection is armed. The old cost is dropped until the next preview.
void RnMainMap::selectBuildingType(int kind, int type_id) {
    DAX_ASSERT(!selection_.isValid());
    phantom_.setType(kind, type_id);
    cost_ = 0;
}

// Precondition: no building phantom is active.
void RnMainMap::startDemolition() {
    DAX_ASSERT(!phantom_.isValid());
    selection_.arm();
    cost_ = 0;
}

void RnMainMap::clearModes() {
    phantom_.clear();
    selection_.clear();
    cost_ = 0;
}

// Map axes run diagonally on screen. Screen-up ('8' or Up) therefore lowers both x and y by s/2,
// while the corner keys such as '7' move along a single axis. Returns false for any other key so
// the caller can handle it.
bool RnMainMap::scrollByKey(const gcn::KeyEvent& event) {
    const float s = grn_config.cursor_scroll_width_;
    float dx = 0.0f;
    float dy = 0.0f;
    switch (event.getKey().getValue()) {
    case '7':
        dx = -s;
        break;
    case '8':
    case gcn::Key::Up:
        dx = -s / 2;
        dy = -s / 2;
        break;
    case '9':
        dy = -s;
        break;
    case '4':
    case gcn::Key::Left:
        dx = -s / 2;
        dy = s / 2;
        break;
    case '6':
    case gcn::Key::Right:
        dx = s / 2;
        dy = -s / 2;
        break;
    case '1':
        dy = s;
        break;
    case '2':
    case gcn::Key::Down:
        dx = s / 2;
        dy = s / 2;
        break;
    case '3':
        dx = s;
        break;
    default:
        return false;
    }
    cx_ += dx;
    cy_ += dy;
    updateView();
    return true;
}

// Always yields four points: the widget corners top-left, bottom-left, bottom-right and top-right,
// in map coordinates.
void RnMainMap::visibleCorners(std::vector<std::pair<float, float>>& corners) const {
    corners.resize(4);
    const int points[4][2] = {{0, 0}, {0, view_h_}, {view_w_, view_h_}, {view_w_, 0}};
    for (int i = 0; i < 4; ++i) screenToMap(corners[i].first, corners[i].second, points[i][0], points[i][1]);
}

// The negative test comes before truncation because static_cast<int>(-0.5f) is 0 and would
// otherwise pass as tile 0.
bool RnMainMap::mouseTile(int& x, int& y) const {
    if (mx_ < 0.0f || my_ < 0.0f) return false;
    x = static_cast<int>(mx_);
    y = static_cast<int>(my_);
    return grn_map.isOnMap(x, y);
}

// Reports false when Allegro or its keyboard is not installed.
bool RnMainMap::keyHeld(int allegro_key) const {
    if (!al_is_system_installed() || !al_is_keyboard_installed()) return false;
    ALLEGRO_KEYBOARD_STATE state;
    al_get_keyboard_state(&state);
    return al_key_down(&state, allegro_key);
}

// Writes at most size−1 characters plus a terminator and returns the count. Returns 0 and leaves
// the buffer untouched when size is not positive or the mouse is off the map. For example, 100
// characters of text with size 64 copies 63.
int RnMainMap::overlayText(char* buffer, int size) {
    int x = 0;
    int y = 0;
    if (size <= 0 || !mouseTile(x, y)) return 0;
    const RnMapTile& tile = grn_map.tile(x, y);
    std::string text;
    if (keyHeld(ALLEGRO_KEY_LSHIFT)) {
        if (cost_ >= 1 && (isBuildMode() || isDemolitionMode())) {
            // The same text heads the cost in the info texts ("%s %d"), so
            // it may bring its own colon.
            std::string label = rnMsg(2102);
            // Drops a trailing colon so that, for example, "Cost:" becomes "Cost: 25".
            if (!label.empty() && label.back() == ':') label.pop_back();
            rnAppendf(text, "%s: %d\n", label.c_str(), cost_);
        }
        const size_t before = text.size();
        rnTileInfo(text, tile, true);
        // The newline is added only if rnTileInfo actually appended something.
        if (text.size() > before) text += '\n';
    }
    rnTileDebugInfo(text, x, y, tile);
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

void RnMainMap::setMouse(const gcn::MouseEvent& event) { screenToMap(mx_, my_, event.getX(), event.getY()); }

// Stores the cost returned by the game. The release handler refuses to act when this value is
// negative or exceeds the money.
void RnMainMap::preview(int x0, int y0, int x1, int y1) {
    if (isBuildMode()) {
        cost_ = grn_game.addPhantom(phantom_, x0, y0, x1, y1);
    } else if (isDemolitionMode()) {
        cost_ = grn_game.selectBuildingsInRect(selection_, x0, y0, x1, y1);
    }
}

// During a drag the mouse position is left to the drag handlers.
void RnMainMap::mouseEntered(gcn::MouseEvent& event) {
    if (!dragging_) setMouse(event);
}

void RnMainMap::mouseExited(gcn::MouseEvent& /*event*/) {
    mx_ = -1.0f;
    my_ = -1.0f;
}

// Records the press pixel as the reference for the 2-pixel drag threshold and the rectangle's
// anchor.
void RnMainMap::mousePressed(gcn::MouseEvent& event) {
    setMouse(event);
    last_x_ = event.getX();
    last_y_ = event.getY();
    if (event.getButton() == gcn::MouseEvent::Right) event.consume();
}

// A right-button move of more than 2 pixels starts dragging. Otherwise the reference pixel follows
// the mouse. The preview then covers the single tile under the mouse.
void RnMainMap::mouseMoved(gcn::MouseEvent& event) {
    setMouse(event);
    if (event.getButton() == gcn::MouseEvent::Right &&
        (std::abs(event.getX() - last_x_) > 2 || std::abs(event.getY() - last_y_) > 2)) {
        dragging_ = true;
    } else {
        last_x_ = event.getX();
        last_y_ = event.getY();
    }
    const int x = static_cast<int>(mx_);
    const int y = static_cast<int>(my_);
    preview(x, y, x, y);
}

// A right drag pans the view. The pixel motion is converted like screenToMap and scaled by the
// sensitivity: with hw_ 32, a move of 32 pixels right at sensitivity 1 adds 0.5 to cx_ and
// subtracts 0.5 from cy_.
void RnMainMap::mouseDragged(gcn::MouseEvent& event) {
    setMouse(event);
    if (event.getButton() == gcn::MouseEvent::Right) {
        const int dx = event.getX() - last_x_;
        const int dy = event.getY() - last_y_;
        if (std::abs(dx) > 2 || std::abs(dy) > 2) dragging_ = true;
        if (dragging_) {
            const float s = grn_config.mouse_sensitivity_;
            const float a = static_cast<float>(dx) / static_cast<float>(hw_);
            const float b = static_cast<float>(dy) / static_cast<float>(hh_);
            cx_ += (a + b) * 0.5f * s;
            cy_ += (b - a) * 0.5f * s;
            updateView();
            last_x_ = event.getX();
            last_y_ = event.getY();
            // Resets the anchor to the new pixel so the map point stays under the mouse.
            screenToMap(anchor_x_, anchor_y_, last_x_, last_y_);
            event.consume();
        }
        return;
    }
    if (event.getButton() != gcn::MouseEvent::Left) return;
    // A left drag previews the rectangle between the anchor and the current mouse tile. The event
    // is consumed only in build or demolition mode.
    if (!dragging_) {
        // The rectangle starts where the button went down.
        dragging_ = true;
        screenToMap(anchor_x_, anchor_y_, last_x_, last_y_);
    }
    if (isBuildMode() || isDemolitionMode()) {
        event.consume();
        preview(static_cast<int>(anchor_x_), static_cast<int>(anchor_y_), static_cast<int>(mx_), static_cast<int>(my_));
    }
}

void RnMainMap::mouseReleased(gcn::MouseEvent& event) {
    setMouse(event);
    int x = 0;
    int y = 0;
    const bool on_map = mouseTile(x, y);
    if (event.getButton() == gcn::MouseEvent::Right) {
        // Right release ends a pan. Otherwise it leaves build mode, or opens the dialog of the
        // road or building under the mouse. The game loop takes the dialog, or it is deleted if
        // nothing takes it.
        if (dragging_) {
            event.consume();
            dragging_ = false;
        } else if (isBuildMode()) {
            // Not consumed: the run screen's own handler ends its modes too.
            clearModes();
        } else if (on_map && grn_map.tile(x, y).oid_.isRoadOrBuilding()) {
            DaxDialogIfc* dialog = grn_game.buildingByOid(grn_map.tile(x, y).oid_).createDialog();
            if (dialog && dax_game_loop) {
                dax_game_loop->pushDialog(dialog);
            } else {
                delete dialog;
            }
        }
        return;
    }
    if (event.getButton() != gcn::MouseEvent::Left) return;
    event.consume();
    dragging_ = false;
    // dragging_ is already cleared, so a refused click still ends the drag.
    if (cost_ < 0 || cost_ > grn_game.money_) return;
    if (isBuildMode()) {
        // The position is tested before the tile is read.
        if (!on_map || !grn_map.tile(x, y).isTileFree()) return;
        grn_game.placeBuildings(phantom_, x, y);
        // A new preview refreshes the cost for the changed map.
        preview(x, y, x, y);
    } else if (isDemolitionMode()) {
        grn_game.demolishSelection(selection_);
        // After demolition the preview is refreshed only while the mouse is on the map.
        if (on_map) preview(x, y, x, y);
    }
}
