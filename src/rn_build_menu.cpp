// The build menu the data model fills.
#include "rn_build_menu.h"

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_msg.h"
#include "rn_bld_generic.h"
#include "rn_game.h"

RnBuildMenu grn_build_menu;

// The vector holds kMenuCount (12) records so that menu numbers 1..11 index it directly; record 0
// is never filled.
RnBuildMenu::RnBuildMenu() : menus_(kMenuCount) {}

void RnBuildMenu::clear() {
    // Each entry's charge is given back before the entries are dropped; otherwise the scripts'
    // budget would stay charged for names that no longer exist.
    for (const RnBuildMenuEntry& e : menus_) DaxLuaBudget::release(e.kept_);
    // Swapping with a fresh vector of kMenuCount default entries resets every field and keeps the
    // size at 12.
    std::vector<RnBuildMenuEntry>(kMenuCount).swap(menus_);
    if (observer_) observer_->buildMenuCleared();
}

void RnBuildMenu::checkMenu(int menu) {
    // Both 0 and 12 are refused; for example, setEntry(12, ...) raises before menus_ is indexed.
    if (menu < kFirstMenu || menu > kLastMenu) {
        daxRaiseError("index for build menu %d out of range 1..%d", menu, kLastMenu);
    }
}

void RnBuildMenu::setEntry(int menu, const std::string& image, int32_t text_id, lua_State* L) {
    checkMenu(menu);
    RnBuildMenuEntry& e = menus_[static_cast<size_t>(menu)];
    // The old name's charge is counted out before the new name is charged,
    // so renaming an entry near the limit is measured by what it adds.
    e.kept_ = DaxLuaBudget::keep(L, image.size(), e.kept_);
    e.image_ = image;
    e.text_id_ = text_id;
    char where[kDaxMsgBufSize];
    // where_ is empty when there is no Lua state or the script position cannot be found, and the
    // warnings then print no position prefix.
    e.where_ = L != nullptr && daxLuaScriptPosition(L, where, sizeof where) ? where : "";
    if (observer_) observer_->buildMenuEntryChanged(menu);
}

void RnBuildMenu::warnEntries() const {
    // Starts at kFirstMenu, so unused record 0 is never warned about.
    for (size_t menu = kFirstMenu; menu < menus_.size(); ++menu) {
        const RnBuildMenuEntry& e = menus_[menu];
        // A menu's button shows only while the menu offers a type.
        if (!e.buttons_.empty() && e.image_.empty()) {
            const std::string& where = e.first_offer_where_;
            daxLogMessage(1, 1,
                          "%s%sbuild menu %d offers %s but has no define_menu_entry: its button shows neither an "
                          "image nor a name; add define_menu_entry(%d, image, text) to the data model",
                          where.c_str(), where.empty() ? "" : " ", static_cast<int>(menu), e.buttons_[0].name_.c_str(),
                          static_cast<int>(menu));
            // A menu without an image gets only this warning; the size and text checks below are
            // skipped for it.
            continue;
        }
        if (!e.buttons_.empty()) {
            // The image was registered before define_menu_entry named it,
            // unless the icons that register it failed.
            const DaxBitmapIndex id = dax_bitmaps.findVariant(e.image_, 0);
            // A negative index means the bitmap is not registered, and no size warning follows.
            if (id >= 0) {
                const DaxBitmapEntry& image = dax_bitmaps.entry(id);
                // With a 48 x 24 image, both sides differ from 32, so the warning is logged; since
                // 48 > 32 it ends with "cut to the button".
                if (image.width_ != kRnBuildMenuButtonSize || image.height_ != kRnBuildMenuButtonSize) {
                    daxLogMessage(1, 1,
                                  "%s%simage %s of build menu %d is %d x %d pixels: the menu's button is %d x %d "
                                  "and shows it at its own size, centred%s",
                                  e.where_.c_str(), e.where_.empty() ? "" : " ", e.image_.c_str(),
                                  static_cast<int>(menu), image.width_, image.height_, kRnBuildMenuButtonSize,
                                  kRnBuildMenuButtonSize,
                                  image.width_ > kRnBuildMenuButtonSize || image.height_ > kRnBuildMenuButtonSize
                                      ? ", cut to the button"
                                      : "");
                }
            }
        }
        // A text id of 0 or below means no text, so it is never looked up.
        if (e.text_id_ > 0 && !dax_strings.hasString(e.text_id_)) {
            const std::string what = "the name of build menu " + std::to_string(menu);
            daxWarnUndefinedText(e.where_, e.text_id_, what.c_str());
        }
    }
}

bool RnBuildMenu::hasButtonNamed(int menu, const std::string& name) const {
    checkMenu(menu);
    for (const RnBuildMenuButton& b : menus_[static_cast<size_t>(menu)].buttons_) {
        if (b.name_ == name) return true;
    }
    return false;
}

void RnBuildMenu::addButton(int16_t kind, int menu, int32_t type_id, bool disabled) {
    checkMenu(menu);
    const RnGenericBuildingType* type = grn_game.findBuildingType(kind, type_id);
    if (!type) {
        daxRaiseError("building type %d, %d not found", kind, type_id);
    }
    // Repeats are found by display name, so two types with the same name are refused in one menu,
    // while one type may be offered in several menus.
    if (hasButtonNamed(menu, type->name_)) {
        daxRaiseError("build menu button for %s already registered", type->name_.c_str());
    }
    RnBuildMenuEntry& entry = menus_[static_cast<size_t>(menu)];
    // Only the first button records the caller's position; warnEntries reports a menu without an
    // entry there.
    if (entry.buttons_.empty()) {
        std::string chunk;
        int line = 0;
        entry.first_offer_where_ = daxErrorCaller(chunk, line) ? chunk + ":" + std::to_string(line) + ":" : "";
    }
    RnBuildMenuButton b;
    b.kind_ = kind;
    b.type_id_ = type_id;
    b.name_ = type->name_;
    b.disabled_ = disabled;
    entry.buttons_.push_back(b);
    if (observer_) observer_->buildMenuButtonAdded(menu, b);
}

const RnBuildMenuEntry& RnBuildMenu::entry(int menu) const {
    // Unlike checkMenu, this accepts 0 and returns the empty record 0.
    if (menu < 0 || menu > kLastMenu) {
        daxRaiseError("index for build menu %d out of range 1..%d", menu, kLastMenu);
    }
    return menus_[static_cast<size_t>(menu)];
}

int RnBuildMenu::buttonCount() const {
    int n = 0;
    // Record 0 adds nothing, since addButton refuses menu 0.
    for (const RnBuildMenuEntry& e : menus_) n += static_cast<int>(e.buttons_.size());
    return n;
}
