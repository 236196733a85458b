/*
 * Shows a row of tabs above a page area, where only the page paired with the selected tab is
 * visible. Two inner containers split the work: one holds every tab, and the other holds just the
 * current page, which setSelectedTab swaps in and out. Each TabEntry pairs a tab with an optional
 * page and keeps the tab's address as a plain Widget pointer, so the tab can still be matched once
 * it has started dying. Tab actions, left clicks on the tab strip and the Left/Right keys all
 * change the selection. Death events from tabs and pages drop or clear their entries, and tabs
 * made from a caption are owned and deleted by the area.
 */
#include "gcn/widgets/tabbedarea.hpp"

#include <algorithm>

#include "gcn/exception.hpp"
#include "gcn/graphics.hpp"
#include "gcn/key.hpp"
#include "gcn/style.hpp"
#include "gcn/widgets/tab.hpp"

namespace gcn {

namespace {

const char* const kFile = "gcn/widgets/tabbedarea";
const char* const kNoSuchTab = "No such tab index.";

// Linear search of direct children only; callers check it before removing, so remove is never
// asked for a widget the container does not hold.
bool hasChild(const BasicContainer* c, const Widget* w) {
    const BasicContainer::Widgets& children = c->getChildren();
    return std::find(children.begin(), children.end(), w) != children.end();
}

}  // namespace

TabbedArea::TabbedArea() : tab_container_(new Container()), widget_container_(new Container()) {
    setFocusable(true);
    addKeyListener(this);
    addMouseListener(this);
    tab_container_->setOpaque(false);
    add(tab_container_);
    add(widget_container_);
}

TabbedArea::~TabbedArea() {
    // Nothing that outlives the area may call back into it.
    for (auto& pair : tabs_) {
        // The tabs' owners may already have destroyed them, so every call on a tab or page is
        // guarded by widgetExists.
        if (Widget::widgetExists(pair.first)) {
            pair.first->removeActionListener(this);
            pair.first->removeDeathListener(this);
            pair.first->setTabbedArea(nullptr);
        }
        if (pair.second && Widget::widgetExists(pair.second)) {
            pair.second->removeDeathListener(this);
        }
    }
    tabs_.clear();
    selected_tab_ = nullptr;
    remove(tab_container_);
    remove(widget_container_);
    delete tab_container_;
    delete widget_container_;
    // Only tabs built by the caption overload are in this list; tabs passed in by pointer are
    // never deleted here.
    for (Tab* tab : tabs_to_delete_) {
        delete tab;
    }
}

void TabbedArea::addTab(Tab* tab, Widget* widget) {
    if (tab == nullptr) {
        throw GCN_EXCEPTION("Trying to add a null tab.", "gcn::TabbedArea::addTab");
    }
    tab->setTabbedArea(this);
    tab->addActionListener(this);
    tab_container_->add(tab);
    // After the tab container: its own death handling runs first.
    tab->addDeathListener(this);
    if (widget) {
        widget->addDeathListener(this);
    }
    // The third field repeats the tab as a Widget pointer, which is the key used by
    // removeTabInternal and death.
    tabs_.push_back(TabEntry{tab, widget, tab});
    // The first tab added becomes the selected one, so a non-empty area always shows a page unless
    // its selected tab is removed.
    if (selected_tab_ == nullptr) {
        setSelectedTab(tab);
    }
    adjustTabPositions();
    adjustSize();
}

void TabbedArea::addTab(const char* caption, Widget* widget) {
    Tab* tab = new Tab();
    tab->setCaption(caption);
    tabs_to_delete_.push_back(tab);
    addTab(tab, widget);
}

void TabbedArea::removeTab(Tab* tab) {
    removeTabInternal(tab, false);
}

void TabbedArea::removeTabInternal(const Widget* which, bool dying) {
    // Matches by Widget address, so a tab already inside its destructor is still found.
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [which](const TabEntry& e) { return e.as_widget == which; });
    if (it == tabs_.end()) {
        return;
    }
    Tab* tab = it->first;
    const int k = static_cast<int>(it - tabs_.begin());
    const int n = static_cast<int>(tabs_.size());
    // -2 keeps the selection, -1 clears it.
    int to_select = -2;
    if (tab == selected_tab_) {
        // Example with three tabs: removing the selected last tab (k 2) selects index 1; removing
        // the selected first tab (k 0) keeps index 0, which after the erase is the former second
        // tab.
        if (k == n - 1 && n >= 2) {
            to_select = k - 1;
        } else if (n == 1) {
            to_select = -1;
        } else {
            to_select = k;
        }
    }

    Widget* page = it->second;
    tabs_.erase(it);
    // The page may already be freed, so its listener is dropped only if it still exists.
    if (page && Widget::widgetExists(page)) {
        page->removeDeathListenerOnce(this);
    }
    // A dying tab is half destroyed: the tab container drops it through its
    // own death handling, and it must not be touched here.
    if (!dying) {
        if (hasChild(tab_container_, tab)) {
            tab_container_->remove(tab);
        }
        tab->removeActionListener(this);
        tab->removeDeathListenerOnce(this);
        tab->setTabbedArea(nullptr);
    }
    // An owned tab that is dying leaves the ownership list but is not deleted again.
    auto owned = std::find(tabs_to_delete_.begin(), tabs_to_delete_.end(), tab);
    if (owned != tabs_to_delete_.end()) {
        tabs_to_delete_.erase(owned);
        if (!dying) {
            delete tab;
        }
    }

    if (to_select != -2) {
        // The removed tab's page goes too; its pair is gone, so selecting
        // another tab would not find it.
        widget_container_->clear();
        selected_tab_ = nullptr;
        if (to_select >= 0) {
            setSelectedTab(to_select);
        }
    }
    adjustSize();
    adjustTabPositions();
}

Tab* TabbedArea::getTab(int index) const {
    if (index < 0 || index >= getNumberOfTabs()) {
        throw Exception(kNoSuchTab, "gcn::TabbedArea::getTab", kFile, 205);
    }
    return tabs_[index].first;
}

void TabbedArea::setSelectedTab(int index) {
    if (index < 0 || index >= getNumberOfTabs()) {
        throw Exception(kNoSuchTab, "gcn::TabbedArea::setSelectedTab", kFile, 251);
    }
    setSelectedTab(tabs_[index].first);
}

// First drops the current page from the page container, then adds the new tab's page; a tab
// without a page leaves the page area empty.
void TabbedArea::setSelectedTab(Tab* tab) {
    for (auto& pair : tabs_) {
        if (pair.first == selected_tab_ && pair.second && hasChild(widget_container_, pair.second)) {
            widget_container_->remove(pair.second);
        }
    }
    for (auto& pair : tabs_) {
        if (pair.first == tab) {
            selected_tab_ = tab;
            if (pair.second) {
                widget_container_->add(pair.second);
            }
        }
    }
}

// Returns -1 when nothing is selected.
int TabbedArea::getSelectedTabIndex() const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].first == selected_tab_) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// 0 with no tabs; both layout methods use this as the strip height.
int TabbedArea::tallestTab() const {
    int t = 0;
    for (const auto& pair : tabs_) {
        t = std::max(t, pair.first->getHeight());
    }
    return t;
}

// Leaves a one-pixel frame on each side: for a 200 by 150 area with tallest tab 20, the strip is
// 198 by 20 and the page area sits at (1, 21), 198 by 128.
void TabbedArea::adjustSize() {
    const int t = tallestTab();
    tab_container_->setSize(getWidth() - 2, t);
    widget_container_->setPosition(1, t + 1);
    widget_container_->setSize(getWidth() - 2, getHeight() - t - 2);
}

// Tabs sit side by side with their bottoms aligned: heights 20 and 16 give y 0 and 4.
void TabbedArea::adjustTabPositions() {
    const int t = tallestTab();
    int x = 0;
    for (auto& pair : tabs_) {
        Tab* tab = pair.first;
        tab->setPosition(x, t - tab->getHeight());
        x += tab->getWidth();
    }
}

// Sized to the largest page plus the strip height, with no frame added.
void TabbedArea::resizeToContent() {
    int w = 0;
    int h = 0;
    for (const auto& pair : tabs_) {
        if (pair.second) {
            w = std::max(w, pair.second->getWidth());
            h = std::max(h, pair.second->getHeight());
        }
    }
    setWidth(w);
    setHeight(h + tallestTab());
}

// adjustSize reads the size from dimension_, so the new rectangle is put there just long enough to
// size the inner containers, then the old one is restored before the base call applies the change.
void TabbedArea::setDimension(const Rectangle& dimension) {
    const Rectangle old = dimension_;
    dimension_ = dimension;
    adjustSize();
    dimension_ = old;
    BasicContainer::setDimension(dimension);
}

void TabbedArea::setBaseColor(const Color& color) {
    BasicContainer::setBaseColor(color);
    widget_container_->setBaseColor(color);
    tab_container_->setBaseColor(color);
}

void TabbedArea::action(const ActionEvent& event) {
    Tab* tab = dynamic_cast<Tab*>(event.getSource());
    if (tab == nullptr) {
        // Only tabs are registered for actions in addTab, so any other source throws.
        throw Exception("Received an action from a widget that's not a tab!", "gcn::TabbedArea::action", kFile,
                        536);
    }
    setSelectedTab(tab);
}

void TabbedArea::death(const Event& event) {
    Widget* source = event.getSource();
    // Compared by address: inside its destructor the widget is no longer
    // a Tab to a dynamic cast.
    const bool is_tab =
        std::any_of(tabs_.begin(), tabs_.end(), [source](const TabEntry& e) { return e.as_widget == source; });
    if (is_tab) {
        removeTabInternal(source, true);
        return;
    }
    // A dying page only clears its entry's page; the tab stays. Deaths that are neither, such as
    // the inner containers', go to the base container.
    bool was_page = false;
    for (auto& pair : tabs_) {
        if (pair.second == source) {
            pair.second = nullptr;
            was_page = true;
        }
    }
    if (!was_page) {
        BasicContainer::death(event);
    }
}

void TabbedArea::keyPressed(KeyEvent& event) {
    if (event.isConsumed() || !isFocused()) {
        return;
    }
    const int v = event.getKey().getValue();
    const int index = getSelectedTabIndex();
    // At either end the key is left unconsumed; with no selection, Right selects the first tab.
    if (v == Key::Left) {
        if (index - 1 >= 0) {
            setSelectedTab(index - 1);
            event.consume();
        }
    } else if (v == Key::Right) {
        if (index + 1 < getNumberOfTabs()) {
            setSelectedTab(index + 1);
            event.consume();
        }
    }
}

void TabbedArea::mousePressed(MouseEvent& event) {
    if (event.isConsumed()) {
        return;
    }
    if (event.getButton() == MouseEvent::Left) {
        // Event coordinates are relative to the area, so the strip's position is subtracted before
        // the hit test.
        Widget* w = tab_container_->getWidgetAt(event.getX() - tab_container_->getX(),
                                                event.getY() - tab_container_->getY());
        if (Tab* tab = dynamic_cast<Tab*>(w)) {
            setSelectedTab(tab);
        }
    }
    Widget* source = event.getSource();
    // Clicking a non-focusable child gives the area focus so the arrow keys work; this needs the
    // area to be attached to a focus handler.
    if (source && !source->isFocusable() && _getFocusHandler()) {
        requestFocus();
    }
}

void TabbedArea::draw(Graphics* graphics) {
    const Style* style = Style::getCurrent();
    const Color& base = getBaseColor();
    const Color highlight = style->highlightColor(base);
    const Color shadow = style->shadowColor(base);
    const int w = getWidth();
    const int h = getHeight();
    const int t = tab_container_->getHeight();

    graphics->setColor(highlight);
    // Highlight on the left and shadow on the right and bottom draw a raised frame around the page
    // area.
    graphics->drawLine(0, t, 0, h - 2);
    graphics->setColor(shadow);
    graphics->drawLine(w - 1, t + 1, w - 1, h - 1);
    graphics->drawLine(1, h - 1, w - 1, h - 1);
    if (opaque_) {
        graphics->setColor(base);
        graphics->fillRectangle(Rectangle(1, 1, w - 2, h - 2));
    }
    graphics->setColor(highlight);
    graphics->drawLine(1, t, w - 1, t);
    if (selected_tab_) {
        const Rectangle& sel = selected_tab_->getDimension();
        graphics->setColor(base);
        // A base-coloured gap in the line under the selected tab makes it look joined to its page:
        // x 40 and width 30 clear pixels 41 to 68.
        graphics->drawLine(sel.x + 1, t, sel.x + sel.width - 2, t);
    }
    drawChildren(graphics);
}

}  // namespace gcn
