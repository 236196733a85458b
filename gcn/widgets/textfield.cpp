/*
 * Edits a single line of UTF-8 text, where the caret is a byte index that every write snaps onto a
 * character boundary through the utf8 helpers. Text is drawn shifted left by align_offset_ plus
 * x_scroll_, so the same two values turn mouse x into text pixels and caret pixels back into field
 * x. Every change to the text, the caret, the size or the font ends in fixScroll, which recomputes
 * both. Key presses move the caret or edit, and Enter sends the action event.
 */
#include "gcn/widgets/textfield.hpp"

#include <algorithm>

#include "gcn/font.hpp"
#include "gcn/graphics.hpp"
#include "gcn/key.hpp"
#include "gcn/style.hpp"
#include "gcn/widgets/utf8text.hpp"

namespace gcn {

TextField::TextField() {
    setFocusable(true);
    addMouseListener(this);
    addKeyListener(this);
}

TextField::TextField(const std::string& text) : TextField() {
    text_ = text;
    adjustSize();
}

void TextField::setText(const std::string& text) {
    // The old caret is clamped to the new length and then snapped, since it may fall inside a
    // multibyte character of the new text.
    if (text.size() < caret_position_) {
        caret_position_ = static_cast<unsigned>(text.size());
    }
    text_ = text;
    caret_position_ = static_cast<unsigned>(utf8::snap(text_, static_cast<int>(caret_position_)));
    fixScroll();
}

void TextField::setCaretPosition(unsigned position) {
    const int p = position > text_.size() ? static_cast<int>(text_.size()) : static_cast<int>(position);
    caret_position_ = static_cast<unsigned>(utf8::snap(text_, p));
    fixScroll();
}

void TextField::adjustSize() {
    Font* font = getFont();
    // Adds room for the border and the one-pixel text inset; fixScroll follows because the width
    // has changed.
    setSize(font->getWidth(text_) + 6, font->getHeight() + 4);
    fixScroll();
}

void TextField::adjustHeight() {
    setHeight(getFont()->getHeight() + 4);
}

int TextField::caretX() const {
    return getFont()->getWidth(text_.substr(0, caret_position_));
}

void TextField::fixScroll() {
    const int text_width = getFont()->getWidth(text_);
    const int w = getWidth();
    switch (alignment_) {
    // Centred text 100 wide in a 60-wide field gives offset 20; text 40 wide gives -10, and the
    // negative value shifts the text right.
    case 1:
        align_offset_ = static_cast<int16_t>((text_width - w) / 2);
        break;
    case 2:
        align_offset_ = static_cast<int16_t>(text_width - w);
        break;
    default:
        align_offset_ = 0;
        break;
    }
    if (!isFocused()) {
        // The caret is not followed, but a text set from outside must not
        // stay scrolled out of sight by what the field held before: the
        // view never starts past where the whole text would end in it.
        const int last = std::max(-static_cast<int>(align_offset_), text_width - align_offset_ - w + 4);
        if (x_scroll_ > last) x_scroll_ = static_cast<int16_t>(last);
        return;
    }
    const int cx = caretX();
    const int d = cx - align_offset_ - x_scroll_;
    // Example with width 100 and offset 0: a caret at 250 with scroll 100 is at d 150, past 96, so
    // scroll becomes 154; moving the caret back to 120 gives d -34, and the caret is re-centred
    // with scroll 70.
    if (d >= w - 4) {
        x_scroll_ = static_cast<int16_t>(cx - align_offset_ - w + 4);
    } else if (d <= 0) {
        int s = cx - w / 2 - align_offset_;
        // Never scrolls to the left of the text's start.
        if (s < -align_offset_) {
            s = -align_offset_;
        }
        x_scroll_ = static_cast<int16_t>(s);
    }
}

void TextField::draw(Graphics* graphics) {
    const Style* style = Style::getCurrent();
    const int w = getWidth();
    const int h = getHeight();
    const Color& base = getBaseColor();
    graphics->setColor(style->shadowColor(base));
    graphics->drawLine(0, 0, w - 1, 0);
    graphics->drawLine(0, 1, 0, h - 2);
    graphics->setColor(style->highlightColor(base));
    graphics->drawLine(w - 1, 1, w - 1, h - 1);
    graphics->drawLine(0, h - 1, w - 1, h - 1);

    // Everything inside is clipped one pixel in from the sunken border, which is shadow on top and
    // left and highlight on right and bottom.
    graphics->pushClipArea(Rectangle(1, 1, w - 2, h - 2));
    graphics->setColor(getBackgroundColor());
    graphics->fillRectangle(Rectangle(0, 0, w, h));
    if (isFocused()) {
        graphics->setColor(getSelectionColor());
        graphics->drawRectangle(Rectangle(0, 0, w - 2, h - 2));
        graphics->drawRectangle(Rectangle(1, 1, w - 4, h - 4));
    }
    if (isFocused() && editable_) {
        // The caret is drawn before the text, so the glyphs paint over it.
        drawCaret(graphics, caretX() - align_offset_ - x_scroll_);
    }
    Font* font = getFont();
    graphics->setColor(getForegroundColor());
    graphics->setFont(font);
    graphics->drawText(text_, 1 - align_offset_ - x_scroll_, 1);
    graphics->popClipArea();
}

void TextField::drawCaret(Graphics* graphics, int x) {
    const Style* style = Style::getCurrent();
    // Nothing is drawn in the blink's off phase; otherwise caretWidth columns run the height of
    // the clip area.
    if (style->blinkPhase()) {
        return;
    }
    const int clip_height = graphics->getCurrentClipArea().height;
    graphics->setColor(getForegroundColor());
    for (int i = 0; i < style->caretWidth(); ++i) {
        graphics->drawLine(x + i, clip_height - 2, x + i, 1);
    }
}

void TextField::mousePressed(MouseEvent& event) {
    if (event.getButton() != MouseEvent::Left) {
        return;
    }
    // Click x is turned into text pixels by undoing the scroll and the alignment offset.
    const int i = getFont()->getStringIndexAt(text_, event.getX() + x_scroll_ + align_offset_);
    caret_position_ = static_cast<unsigned>(utf8::snap(text_, i));
    fixScroll();
}

void TextField::mouseDragged(MouseEvent& event) {
    // Consumed so that a parent checking consumption, as Window::mouseDragged does, ignores a drag
    // that starts in the field.
    event.consume();
}

void TextField::keyPressed(KeyEvent& event) {
    const Key& key = event.getKey();
    const int v = key.getValue();
    const int caret = static_cast<int>(caret_position_);
    const int len = static_cast<int>(text_.size());

    // Left and Right step over one whole UTF-8 character, and Backspace and Delete remove one,
    // which can be several bytes.
    if (v == Key::Left && caret > 0) {
        caret_position_ = static_cast<unsigned>(utf8::previous(text_, caret));
    } else if (v == Key::Right && caret < len) {
        caret_position_ = static_cast<unsigned>(utf8::next(text_, caret));
    } else if (v == Key::Delete && caret < len && editable_) {
        text_.erase(caret, utf8::next(text_, caret) - caret);
    } else if (v == Key::Backspace && caret > 0 && editable_) {
        const int from = utf8::previous(text_, caret);
        text_.erase(from, caret - from);
        caret_position_ = static_cast<unsigned>(from);
    } else if (v == Key::Enter) {
        // Consumed before the action: a listener may close the dialog and
        // destroy this field.
        event.consume();
        distributeActionEvent();
        if (!Widget::widgetExists(this)) {
            return;
        }
        fixScroll();
        return;
    } else if (v == Key::Home) {
        caret_position_ = 0;
    } else if (v == Key::End) {
        caret_position_ = static_cast<unsigned>(len);
    } else if (utf8::isTypedCharacter(v) && editable_) {
        // The caret moves by the encoded byte count, for example 2 for a two-byte character.
        const std::string bytes = utf8::encode(v);
        text_.insert(caret, bytes);
        caret_position_ += static_cast<unsigned>(bytes.size());
    }

    // Tab stays unconsumed so focus traversal still receives it; every other key is consumed even
    // when it changed nothing.
    if (v != Key::Tab) {
        event.consume();
    }
    fixScroll();
}

}  // namespace gcn
