/*
 * A movable container with a title bar above a children area that is inset by the padding on the
 * left, right and bottom. A press on the window itself raises it and records the grab point.
 * Dragging moves the window only when that press landed in the title bar and the window is
 * movable. Drawing fills the frame, outlines the children area, draws the children and then the
 * caption clipped to the title bar.
 */
#include "gcn/widgets/window.hpp"

#include "gcn/exception.hpp"
#include "gcn/font.hpp"
#include "gcn/graphics.hpp"
#include "gcn/style.hpp"

namespace gcn {

// A null caption becomes empty.
Window::Window(const char* caption) : caption_(caption ? caption : "") {
    setFrameSize(Style::getCurrent()->windowFrameSize());
    addMouseListener(this);
    setOpaque(true);
}

void Window::setCaption(const char* caption) {
    caption_ = caption ? caption : "";
}

Rectangle Window::getChildrenArea() {
    const int p = static_cast<int>(padding_);
    const int t = static_cast<int>(title_bar_height_);
    // With padding 4, a title bar of 20 and a 200 by 150 window, the area is (4, 20), 192 by 126.
    return Rectangle(p, t, getWidth() - 2 * p, getHeight() - p - t);
}

void Window::resizeToContent() {
    BasicContainer::resizeToContent();
    const int p = static_cast<int>(padding_);
    const int t = static_cast<int>(title_bar_height_);
    // The base sizes the window to its children, and the frame is then added around them: 100 by
    // 80 of children gives 108 by 104.
    setSize(getWidth() + 2 * p, getHeight() + p + t);
}

void Window::mousePressed(MouseEvent& event) {
    // Presses on child widgets are ignored.
    if (event.getSource() != this) {
        return;
    }
    // A window that is a gui's top widget (a dialog's) has no parent to
    // reorder it; requestMoveToTop then does nothing.
    requestMoveToTop();
    drag_offset_x_ = event.getX();
    drag_offset_y_ = event.getY();
    moved_ = event.getY() <= static_cast<int>(title_bar_height_);
}

void Window::mouseReleased(MouseEvent&) {
    moved_ = false;
}

void Window::mouseDragged(MouseEvent& event) {
    if (event.isConsumed() || event.getSource() != this) {
        return;
    }
    if (movable_ && moved_) {
        // The grab offset keeps the same point under the pointer: a window at x 50 pressed at 10
        // and dragged to event x 15 moves to 55.
        setPosition(getX() + event.getX() - drag_offset_x_, getY() + event.getY() - drag_offset_y_);
    }
    event.consume();
}

void Window::draw(Graphics* graphics) {
    const Style* style = Style::getCurrent();
    const Color& base = getBaseColor();
    const Color highlight = style->highlightColor(base);
    const Color shadow = style->shadowColor(base);
    const int w = getWidth();
    const int h = getHeight();
    Rectangle d = getChildrenArea();

    graphics->setColor(base);
    // Four strips fill the frame around the children area, leaving a one-pixel ring for the border
    // drawn below.
    graphics->fillRectangle(Rectangle(0, 0, w, d.y - 1));
    graphics->fillRectangle(Rectangle(0, d.y - 1, d.x - 1, h - d.y + 1));
    graphics->fillRectangle(Rectangle(d.x + d.width + 1, d.y - 1, w - d.x - d.width - 1, h - d.y + 1));
    graphics->fillRectangle(Rectangle(d.x - 1, d.y + d.height + 1, d.width + 2, h - d.height - d.y - 1));
    if (opaque_) {
        graphics->fillRectangle(d);
    }

    d.x -= 1;
    d.y -= 1;
    d.width += 2;
    d.height += 2;
    graphics->setColor(shadow);
    graphics->drawLine(d.x, d.y, d.x + d.width - 2, d.y);
    graphics->drawLine(d.x, d.y + 1, d.x, d.y + d.height - 1);
    graphics->setColor(highlight);
    graphics->drawLine(d.x + d.width - 1, d.y, d.x + d.width - 1, d.y + d.height - 2);
    graphics->drawLine(d.x + 1, d.y + d.height - 1, d.x + d.width - 1, d.y + d.height - 1);

    drawChildren(graphics);

    Font* font = getFont();
    // Centres the caption vertically in the title bar.
    const int text_y = (static_cast<int>(title_bar_height_) - font->getHeight()) / 2;
    int text_x = 0;
    switch (alignment_) {
    case Graphics::Left:
        text_x = 4;
        break;
    case Graphics::Center:
        text_x = w / 2;
        break;
    case Graphics::Right:
        text_x = w - 4;
        break;
    default:
        throw Exception("Unknown alignment.", "gcn::Window::draw", "gcn/widgets/window", 233);
    }
    graphics->setColor(getForegroundColor());
    graphics->setFont(font);
    graphics->pushClipArea(Rectangle(0, 0, w, static_cast<int>(title_bar_height_) - 1));
    graphics->drawText(caption_, text_x, text_y, alignment_);
    graphics->popClipArea();
}

}  // namespace gcn
