// Text box and text field: rows from appended and wrapped text, caret
// movement and editing keys (UTF-8 aware), boxes without rows, paging,
// scrolling the caret into view, and the caret and text drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gcn/exception.hpp"
#include "gcn/focushandler.hpp"
#include "gcn/key.hpp"
#include "gcn/widgets/scrollarea.hpp"
#include "gcn/widgets/textbox.hpp"
#include "gcn/widgets/textfield.hpp"
#include "gcn_fakes.hpp"
#include "w_helpers.hpp"

namespace {

using gcn::Color;
using gcn::Key;
using gcn::MouseEvent;
using gcntest::ActionRecorder;
using gcntest::PixelGraphics;
using wtest::drawAlone;
using wtest::mouseEvent;
using wtest::pressKey;

using Rows = std::vector<std::string>;

// Collects every row in order through getNumberOfRows and getTextRow, so a test can compare the
// whole layout with one Rows literal; a box with no rows gives an empty vector.
Rows rowsOf(const gcn::TextBox& box) {
    Rows rows;
    for (int i = 0; i < box.getNumberOfRows(); ++i) {
        rows.push_back(box.getTextRow(i));
    }
    return rows;
}

// Two bytes for one character, so caret columns and positions in the tables below step by 2 over
// it, while key value 233 inserts exactly these two bytes.
const std::string kEAcute = "\xC3\xA9";  // U+00E9, typed as key value 233

// ---------------------------------------------------------------------------
// Text box: rows

TEST(TextBoxTest, AppendAndSetText) {
    // A new box has no rows at all. The sizes below fit a width of the widest row's glyphs at 8
    // pixels plus one (41 for "three", 17 for "ab") and a height of 8 per row (32 for four rows).
    gcn::TextBox box;
    EXPECT_EQ(box.getNumberOfRows(), 0);
    EXPECT_EQ(box.getWidth(), 1);
    EXPECT_EQ(box.getHeight(), 0);

    // Appending splits on newlines, and a trailing newline opens an empty last row, so the two
    // calls give four rows.
    box.appendText("one\ntwo");
    box.appendText(std::string("three\n"));
    EXPECT_EQ(rowsOf(box), (Rows{"one", "two", "three", ""}));
    EXPECT_EQ(box.getWidth(), 41);
    EXPECT_EQ(box.getHeight(), 32);
    // Null and empty appends add nothing. getText joins the rows back with newlines, which keeps
    // the trailing one.
    box.appendText(nullptr);
    box.appendText("");
    EXPECT_EQ(box.getNumberOfRows(), 4);
    EXPECT_EQ(box.getText(), "one\ntwo\nthree\n");

    // Appending puts the caret back at row 0, column 0, wherever it was placed before.
    box.setCaretRowColumn(1, 2);
    box.appendText("x");
    EXPECT_EQ(box.getCaretRow(), 0);
    EXPECT_EQ(box.getCaretColumn(), 0);

    // Setting empty text leaves no rows at all, unlike setTextWrapped with empty or null text,
    // which gives one empty row.
    box.setText("");
    EXPECT_EQ(box.getNumberOfRows(), 0);
    gcn::TextBox made("ab\ncd");
    EXPECT_EQ(rowsOf(made), (Rows{"ab", "cd"}));
    EXPECT_EQ(made.getWidth(), 17);
}

// Wrapping breaks only at spaces. A line grows word by word until its text up to a space is at
// least the width, and it breaks there. So a word wider than the width, such as "abcdefgh" (64) at
// 16, stays whole on its own row.
TEST(TextBoxTest, WrapsAtTheFirstSpaceThatReachesTheWidth) {
    struct Case {
        const char* text;
        int width;
        Rows rows;
    };
    // Newlines in the text always break, whatever the width, and a trailing newline adds an empty
    // row, as for unwrapped text.
    const Case cases[] = {
        // "aa" (16) is below 40, "aa bb" (40) reaches it.
        {"aa bb cc", 40, {"aa bb", "cc"}},
        {"aa bb cc", 41, {"aa bb cc"}},
        {"abcdefgh ij", 16, {"abcdefgh", "ij"}},
        {"a\nb c", 100, {"a", "b c"}},
        {"", 100, {""}},
        {nullptr, 100, {""}},
        {"end\n", 100, {"end", ""}},
    };
    for (const Case& c : cases) {
        // Each case starts from a box that already has a row and a caret at column 3. This shows
        // that wrapping replaces the old rows and puts the caret column back to 0.
        gcn::TextBox box("old rows");
        box.setCaretRowColumn(0, 3);
        box.setTextWrapped(c.text, c.width);
        // A null text is printed as "(null)" because streaming a null char pointer is undefined.
        EXPECT_EQ(rowsOf(box), c.rows) << (c.text ? c.text : "(null)") << " / " << c.width;
        EXPECT_EQ(box.getCaretColumn(), 0);
    }
}

// setCaretRow clamps the row to the existing rows and then clamps the column to that row's length.
// From (0, 4), row 5 becomes row 1 and column 4 becomes 2, the length of "ab".
TEST(TextBoxTest, CaretSettersClampAndRowChecks) {
    gcn::TextBox box("abcd\nab");
    box.setCaretRowColumn(0, 4);
    box.setCaretRow(5);
    EXPECT_EQ(box.getCaretRow(), 1);
    EXPECT_EQ(box.getCaretColumn(), 2);
    box.setCaretRow(-3);
    EXPECT_EQ(box.getCaretRow(), 0);

    // Replacing the row under the caret shortens it, so column 2 clamps to 1. The width is
    // recomputed from the rows, and "abcd" stays widest: 4 x 8 + 1 = 33.
    box.setCaretRowColumn(1, 2);
    box.setTextRow(1, "a");
    EXPECT_EQ(box.getCaretColumn(), 1);
    EXPECT_EQ(box.getWidth(), 33);
    // Only existing rows can be replaced; 2 and -1 lie outside the two rows and throw.
    EXPECT_THROW(box.setTextRow(2, "x"), gcn::Exception);
    EXPECT_THROW(box.setTextRow(-1, "x"), gcn::Exception);
}

// ---------------------------------------------------------------------------
// Text box: keys

struct KeyCase {
    const char* name;
    Rows before;
    int row;
    int column;
    // Either a Key constant or a character code point; the box stores code points as UTF-8.
    int key;
    Rows after;
    int caret_row;
    int caret_column;
};

// Puts a newline between rows and none after the last, so {"ab", "cd"} becomes "ab\ncd" and the
// constructor rebuilds exactly the before rows.
std::string joined(const Rows& rows) {
    std::string s;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        s += (i ? "\n" : "") + rows[i];
    }
    return s;
}

TEST(TextBoxTest, KeysMoveAndEdit) {
    // Columns count bytes. The euro sign (0x20AC) adds three bytes after "ab", giving column 5.
    // Tab inserts four spaces. Code 150 and the lone surrogate 0xD800 insert nothing. Backspace at
    // column 0 joins onto the previous row, leaving the caret at that row's old end, and Delete at
    // a row's end pulls the next row up.
    const KeyCase cases[] = {
        {"left", {"ab", "cd"}, 1, 1, Key::Left, {"ab", "cd"}, 1, 0},
        {"left wraps up", {"ab", "cd"}, 1, 0, Key::Left, {"ab", "cd"}, 0, 2},
        {"left at start", {"ab"}, 0, 0, Key::Left, {"ab"}, 0, 0},
        {"right wraps down", {"ab", "cd"}, 0, 2, Key::Right, {"ab", "cd"}, 1, 0},
        {"right at end", {"ab", "cd"}, 1, 2, Key::Right, {"ab", "cd"}, 1, 2},
        {"down clamps", {"abcd", "a"}, 0, 3, Key::Down, {"abcd", "a"}, 1, 1},
        {"up on first", {"abcd", "a"}, 0, 3, Key::Up, {"abcd", "a"}, 0, 3},
        {"home", {"abc"}, 0, 2, Key::Home, {"abc"}, 0, 0},
        {"end", {"abc"}, 0, 1, Key::End, {"abc"}, 0, 3},
        {"enter splits", {"abc"}, 0, 1, Key::Enter, {"a", "bc"}, 1, 0},
        {"backspace", {"abc"}, 0, 2, Key::Backspace, {"ac"}, 0, 1},
        {"backspace joins", {"ab", "cd"}, 1, 0, Key::Backspace, {"abcd"}, 0, 2},
        {"backspace at start", {"ab"}, 0, 0, Key::Backspace, {"ab"}, 0, 0},
        {"delete", {"abc"}, 0, 1, Key::Delete, {"ac"}, 0, 1},
        {"delete joins", {"ab", "cd"}, 0, 2, Key::Delete, {"abcd"}, 0, 2},
        {"delete at end", {"ab"}, 0, 2, Key::Delete, {"ab"}, 0, 2},
        {"tab", {"ab"}, 0, 1, Key::Tab, {"a    b"}, 0, 5},
        {"character", {"ab"}, 0, 1, 'x', {"axb"}, 0, 2},
        {"latin-1 as utf-8", {"ab"}, 0, 1, 233, {"a" + kEAcute + "b"}, 0, 3},
        {"euro sign as utf-8", {"ab"}, 0, 2, 0x20AC, {"ab\xE2\x82\xAC"}, 0, 5},
        {"control range ignored", {"ab"}, 0, 1, 150, {"ab"}, 0, 1},
        {"surrogate ignored", {"ab"}, 0, 1, 0xD800, {"ab"}, 0, 1},
        {"left over utf-8", {"a" + kEAcute}, 0, 3, Key::Left, {"a" + kEAcute}, 0, 1},
        {"right over utf-8", {kEAcute + "b"}, 0, 0, Key::Right, {kEAcute + "b"}, 0, 2},
        {"backspace utf-8", {"a" + kEAcute}, 0, 3, Key::Backspace, {"a"}, 0, 1},
        {"delete utf-8", {kEAcute + "b"}, 0, 0, Key::Delete, {"b"}, 0, 0},
        {"other key", {"ab"}, 0, 1, Key::F1, {"ab"}, 0, 1},
    };
    for (const KeyCase& c : cases) {
        gcn::TextBox box(joined(c.before).c_str());
        box.setCaretRowColumn(c.row, c.column);
        // Every key in the table counts as consumed, even those that change nothing, such as F1 or
        // Left at the start.
        EXPECT_TRUE(pressKey(&box, c.key)) << c.name;
        EXPECT_EQ(rowsOf(box), c.after) << c.name;
        EXPECT_EQ(box.getCaretRow(), c.caret_row) << c.name;
        EXPECT_EQ(box.getCaretColumn(), c.caret_column) << c.name;
    }
}

// With editing off, typing, Enter, Tab, Backspace and Delete are still consumed but leave the rows
// as they were. Left still moves the caret and wraps from (1, 0) to the end of row 0.
TEST(TextBoxTest, ReadOnlyBoxMovesTheCaretButKeepsItsText) {
    gcn::TextBox box("ab\ncd");
    box.setEditable(false);
    box.setCaretRowColumn(1, 0);
    for (int key : {static_cast<int>('x'), static_cast<int>(Key::Enter), static_cast<int>(Key::Tab),
                    static_cast<int>(Key::Backspace), static_cast<int>(Key::Delete)}) {
        EXPECT_TRUE(pressKey(&box, key));
    }
    EXPECT_EQ(rowsOf(box), (Rows{"ab", "cd"}));
    pressKey(&box, Key::Left);
    EXPECT_EQ(box.getCaretRow(), 0);
    EXPECT_EQ(box.getCaretColumn(), 2);
}

TEST(TextBoxTest, BoxWithoutRowsWorksOnAnEmptyRow) {
    // Navigation and erasing keep the box empty; typing gives it its row.
    for (int key : {Key::Left, Key::Right, Key::Up, Key::Down, Key::Home, Key::End, Key::Backspace, Key::Delete,
                    Key::PageUp, Key::PageDown}) {
        // Each key gets a fresh box, so no key's effect carries into the next one.
        gcn::TextBox box;
        EXPECT_TRUE(pressKey(&box, key)) << key;
        EXPECT_EQ(box.getNumberOfRows(), 0) << key;
        EXPECT_EQ(box.getCaretRow(), 0);
        EXPECT_EQ(box.getCaretColumn(), 0);
    }
    // setText("") also leaves no rows, yet typing works on an implied empty row and creates it:
    // 'a' gives one row with the caret at column 1.
    gcn::TextBox typed;
    typed.setText("");
    pressKey(&typed, 'a');
    EXPECT_EQ(rowsOf(typed), (Rows{"a"}));
    EXPECT_EQ(typed.getCaretColumn(), 1);

    // Enter splits that implied empty row into two empty rows, with the caret on the second.
    gcn::TextBox entered;
    pressKey(&entered, Key::Enter);
    EXPECT_EQ(rowsOf(entered), (Rows{"", ""}));
    EXPECT_EQ(entered.getCaretRow(), 1);

    // A press anywhere on a box without rows keeps it without rows, with the caret at the origin.
    gcn::TextBox clicked;
    MouseEvent press = mouseEvent(&clicked, MouseEvent::Pressed, 30, 20);
    clicked.mousePressed(press);
    EXPECT_EQ(clicked.getNumberOfRows(), 0);
    EXPECT_EQ(clicked.getCaretRow(), 0);
    EXPECT_EQ(clicked.getCaretColumn(), 0);

    // Drawing an empty focused box draws its caret at the origin.
    wtest::SteadyStyleScope style;
    // The box is tied to a FocusHandler and focused, because the caret is drawn only for the
    // focused box.
    gcn::FocusHandler fh;
    gcn::TextBox shown;
    shown.setSize(10, 10);
    shown._setFocusHandler(&fh);
    fh.requestFocus(&shown);
    PixelGraphics g(10, 10);
    drawAlone(shown, g);
    // The caret of row 0 covers column 0 from y 0 to 8, as the row-1 drawing test below shows one
    // row lower, so (0, 4) is on it.
    EXPECT_EQ(g.at(0, 4), Color(0, 0, 0));
}

TEST(TextBoxTest, PageKeysMoveByTheParentsVisibleRowsAndClampTheColumn) {
    // Ten rows in a scroll area 24 pixels high: a page is three rows.
    gcn::TextBox box("a long first row\nb\nc\nd\ne\nf\ng\nh\ni\nj");
    // The vertical bar is always shown and the horizontal one never, so the visible height stays
    // 24 and a page is 24 / 8 rows.
    gcn::ScrollArea area(&box, gcn::ScrollArea::ShowNever, gcn::ScrollArea::ShowAlways);
    area.setSize(200, 24);
    // Column 10 fits only in the long first row, so after PageDown the caret on "d" clamps to that
    // row's length, 1.
    box.setCaretRowColumn(0, 10);

    pressKey(&box, Key::PageDown);
    EXPECT_EQ(box.getCaretRow(), 3);
    EXPECT_EQ(box.getCaretColumn(), 1);
    // Three more pages would reach row 12, but the caret stops at the last row, 9.
    pressKey(&box, Key::PageDown);
    pressKey(&box, Key::PageDown);
    pressKey(&box, Key::PageDown);
    EXPECT_EQ(box.getCaretRow(), 9);
    // PageUp from 9 gives 6, and the next pages stop at row 0 instead of going negative.
    pressKey(&box, Key::PageUp);
    EXPECT_EQ(box.getCaretRow(), 6);
    for (int i = 0; i < 4; ++i) {
        pressKey(&box, Key::PageUp);
    }
    EXPECT_EQ(box.getCaretRow(), 0);

    // Without a parent the page keys do nothing.
    gcn::TextBox alone("a\nb\nc\nd");
    alone.setCaretRowColumn(1, 1);
    pressKey(&alone, Key::PageDown);
    EXPECT_EQ(alone.getCaretRow(), 1);
}

TEST(TextBoxTest, KeysScrollTheCaretIntoView) {
    // Twenty "row" lines plus "last" make 21 rows, with "last" at index 20.
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text += "row\n";
    }
    text += "last";
    gcn::TextBox box(text.c_str());
    gcn::ScrollArea area(&box, gcn::ScrollArea::ShowNever, gcn::ScrollArea::ShowAlways);
    // The scroll is capped by the content: 168 - 40 = 128 is the largest amount, although the
    // caret rectangle reaches 170.
    area.setSize(100, 40);
    box.setCaretRow(20);
    pressKey(&box, Key::End);
    // The caret rectangle ends at 20 x 8 + 10; the content is 168 high.
    EXPECT_EQ(area.getVerticalScrollAmount(), 128);
    // Home on the last row stays scrolled. Moving the caret to row 0 and pressing Home brings the
    // view back to the top.
    pressKey(&box, Key::Home);
    box.setCaretRow(0);
    pressKey(&box, Key::Home);
    EXPECT_EQ(area.getVerticalScrollAmount(), 0);
}

TEST(TextBoxTest, PressPlacesTheCaret) {
    gcn::TextBox box("abcd\nef");
    struct Case {
        int x, y, button, row, column;
    };
    // A press at x 9 on row 0 gives column 1. y 100 below the last row picks the last row, and x
    // 20 past "ef" clamps to its length 2. A right-button press leaves the caret where the
    // previous press put it, (0, 4).
    for (const Case& c : {Case{9, 3, MouseEvent::Left, 0, 1}, Case{20, 100, MouseEvent::Left, 1, 2},
                          Case{100, 0, MouseEvent::Left, 0, 4}, Case{0, 0, MouseEvent::Right, 0, 4}}) {
        MouseEvent press = mouseEvent(&box, MouseEvent::Pressed, c.x, c.y, c.button);
        box.mousePressed(press);
        EXPECT_EQ(box.getCaretRow(), c.row) << c.x << "," << c.y;
        EXPECT_EQ(box.getCaretColumn(), c.column) << c.x << "," << c.y;
    }
}

TEST(TextBoxTest, DrawsRowsAndACaretOnlyWhenFocusedEditableAndNotBlinking) {
    wtest::SteadyStyleScope style;
    const Color black(0, 0, 0);
    const Color white(255, 255, 255);
    struct Case {
        bool editable;
        bool blink;
        bool caret;
    };
    // A caret is drawn only for an editable box with the style's blink off; turning editing off or
    // blink on leaves its pixel white.
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        style.style.blink = c.blink;
        gcn::FocusHandler fh;
        gcn::TextBox box("ab\ncd");
        box.setEditable(c.editable);
        box._setFocusHandler(&fh);
        fh.requestFocus(&box);
        box.setCaretRowColumn(1, 0);
        box.setSize(40, 24);
        PixelGraphics g(40, 24);
        drawAlone(box, g);
        // Rows at x 1: "a" from (1, 0), "c" from (1, 8).
        EXPECT_EQ(g.at(1, 0), black);
        EXPECT_EQ(g.at(1, 8), black);
        // Far from the glyphs the opaque box shows its white background.
        EXPECT_EQ(g.at(20, 20), white);
        // The caret runs from (0, 16) up to (0, 8), left of the text.
        EXPECT_EQ(g.at(0, 12), c.caret ? black : white) << c.editable << c.blink;
        // (0, 4) lies on row 0, above the caret on row 1, so it is white in every case.
        EXPECT_EQ(g.at(0, 4), white);
    }
    // A box that is not opaque draws no background, so a pixel without a glyph keeps the fake
    // graphics' unset colour.
    gcn::TextBox clear("a");
    clear.setOpaque(false);
    PixelGraphics g(10, 8);
    drawAlone(clear, g);
    EXPECT_EQ(g.at(0, 0), gcntest::kUnset);
}

// ---------------------------------------------------------------------------
// Text field

struct FieldCase {
    const char* name;
    std::string before;
    // A byte offset into before, unsigned to match getCaretPosition.
    unsigned caret;
    int key;
    std::string after;
    unsigned caret_after;
};

TEST(TextFieldTest, KeysMoveAndEdit) {
    // As in the text box, positions are bytes. Left over kEAcute goes from 3 to 1, the euro sign
    // adds 3 bytes, and Backspace removes all 3. Backspace at 1 removes the character before the
    // caret, giving "bc" with the caret at 0.
    const FieldCase cases[] = {
        {"left", "abc", 2, Key::Left, "abc", 1},
        {"left at start", "abc", 0, Key::Left, "abc", 0},
        {"right", "abc", 1, Key::Right, "abc", 2},
        {"right at end", "abc", 3, Key::Right, "abc", 3},
        {"delete", "abc", 1, Key::Delete, "ac", 1},
        {"delete at end", "abc", 3, Key::Delete, "abc", 3},
        {"backspace", "abc", 1, Key::Backspace, "bc", 0},
        {"home", "abc", 2, Key::Home, "abc", 0},
        {"end", "abc", 1, Key::End, "abc", 3},
        {"character", "ac", 1, 'b', "abc", 2},
        {"latin-1 as utf-8", "ab", 1, 233, "a" + kEAcute + "b", 3},
        {"left over utf-8", "a" + kEAcute, 3, Key::Left, "a" + kEAcute, 1},
        {"euro sign as utf-8", "a", 1, 0x20AC, "a\xE2\x82\xAC", 4},
        {"backspace over a 3-byte character", "a\xE2\x82\xAC", 4, Key::Backspace, "a", 1},
        {"backspace utf-8", kEAcute + "b", 2, Key::Backspace, "b", 0},
        {"delete utf-8", "a" + kEAcute, 1, Key::Delete, "a", 1},
    };
    for (const FieldCase& c : cases) {
        gcn::TextField field(c.before);
        field.setCaretPosition(c.caret);
        EXPECT_TRUE(pressKey(&field, c.key)) << c.name;
        EXPECT_EQ(field.getText(), c.after) << c.name;
        EXPECT_EQ(field.getCaretPosition(), c.caret_after) << c.name;
    }
}

TEST(TextFieldTest, TabPassesThroughAndEnterFiresEvenReadOnly) {
    gcn::TextField field("ab");
    ActionRecorder actions;
    field.addActionListener(&actions);
    field.setCaretPosition(1);
    // Tab returns false, so the event is left for other handlers and the text is unchanged.
    EXPECT_FALSE(pressKey(&field, Key::Tab));
    EXPECT_EQ(field.getText(), "ab");

    field.setEditable(false);
    EXPECT_TRUE(pressKey(&field, Key::Enter));
    // One recorded source means the read-only Enter sent exactly one action.
    EXPECT_EQ(actions.sources.size(), 1u);
    // Typing and Backspace are consumed on a read-only field but change nothing.
    EXPECT_TRUE(pressKey(&field, 'x'));
    EXPECT_TRUE(pressKey(&field, Key::Backspace));
    EXPECT_EQ(field.getText(), "ab");
    // Moving still works.
    pressKey(&field, Key::Right);
    EXPECT_EQ(field.getCaretPosition(), 2u);
}

// The listener deletes the field while Enter's action is being sent. The test therefore needs
// keyPressed to leave the field alone after sending the action. The event itself is local and
// still reports that it was consumed.
TEST(TextFieldTest, EnterMayDestroyTheField) {
    auto* field = new gcn::TextField("ab");
    struct Closer : gcn::ActionListener {
        void action(const gcn::ActionEvent& e) override { delete e.getSource(); }
    } closer;
    field->addActionListener(&closer);
    gcn::KeyEvent e = wtest::keyEvent(field, Key::Enter);
    field->keyPressed(e);
    EXPECT_TRUE(e.isConsumed());
}

TEST(TextFieldTest, ScrollKeepsTheCaretInside) {
    gcn::FocusHandler fh;
    gcn::TextField field;
    field.setSize(40, 12);
    field._setFocusHandler(&fh);
    fh.requestFocus(&field);
    // Ten 8-pixel glyphs put the caret at 80. The scroll of 44 is 80 - 40 + 4.
    for (int i = 0; i < 10; ++i) {
        pressKey(&field, 'a');
    }
    // The caret (at 80) stays 4 pixels inside the right edge.
    EXPECT_EQ(field.getScroll(), 44);
    // Home scrolls fully back to 0, and End returns to the same 44.
    pressKey(&field, Key::Home);
    EXPECT_EQ(field.getScroll(), 0);
    pressKey(&field, Key::End);
    EXPECT_EQ(field.getScroll(), 44);

    // A press maps through the scroll.
    MouseEvent press = mouseEvent(&field, MouseEvent::Pressed, 4, 5);
    // x 4 plus the scroll of 44 gives text x 48, nearest to the boundary after six glyphs.
    field.mousePressed(press);
    EXPECT_EQ(field.getCaretPosition(), 6u);

    // Without the focus nothing scrolls.
    gcn::TextField unfocused;
    // The caret at 80 lies right of the 40-wide view, yet the unfocused field keeps a scroll of 0.
    unfocused.setSize(40, 12);
    unfocused.setText("aaaaaaaaaa");
    unfocused.setCaretPosition(10);
    EXPECT_EQ(unfocused.getScroll(), 0);

    // A text set while another widget has the focus is shown: the view
    // scrolled for the long text comes back onto the short one (a save
    // picked from a list after a long name was typed).
    fh.focusNone();
    field.setText("aaaaaaa");  // 56 pixels: its end shows 4 pixels inside
    // 56 - 40 + 4 = 20, the same right-edge margin as for a typed caret.
    EXPECT_EQ(field.getScroll(), 20);
    // Without focus, each setText here only lowers the scroll: from 44 to 20, then to 0 for "aa",
    // which fits. The longer text then leaves 0 as it is.
    field.setText("aa");
    EXPECT_EQ(field.getScroll(), 0);
    field.setText("aaaaaaaaaa");  // longer again: the view stays
    EXPECT_EQ(field.getScroll(), 0);
}

TEST(TextFieldTest, CaretLeftOfTheViewScrollsItToTheMiddle) {
    gcn::FocusHandler fh;
    gcn::TextField field("aaaaaaaaaa");
    field.setSize(40, 12);
    field._setFocusHandler(&fh);
    fh.requestFocus(&field);
    pressKey(&field, Key::End);
    ASSERT_EQ(field.getScroll(), 44);
    // The caret at 40 is left of the view (starting at 44): half a width
    // before it becomes the view's start.
    field.setCaretPosition(5);
    // The caret at 5 x 8 = 40 is left of 44, so the scroll becomes 40 - 40 / 2 = 20.
    EXPECT_EQ(field.getScroll(), 20);
    // Inside the view nothing moves.
    pressKey(&field, Key::Left);
    // Left moves the caret to 32, which is inside the view from 20 to 60.
    EXPECT_EQ(field.getScroll(), 20);
    // Near the start the view stops at the text's beginning.
    field.setCaretPosition(1);
    // The caret at 8 would give 8 - 20, which is below 0, so the scroll stops at 0.
    EXPECT_EQ(field.getScroll(), 0);
}

TEST(TextFieldTest, AlignmentShiftsTheTextAndThePressMapping) {
    struct Case {
        int alignment;
        int text_x;  // where "ab" (16 wide) starts in a field 40 wide
    };
    // Offsets 0, 12 and 24 past the 2-pixel inset are none, half and all of the 24 pixels that the
    // 16-wide text leaves in a width of 40.
    for (const Case& c : {Case{0, 2}, Case{1, 2 + 12}, Case{2, 2 + 24}}) {
        gcn::TextField field("ab");
        field.setSize(40, 12);
        field.setAlignment(c.alignment);
        field.fixScroll();
        PixelGraphics g(40, 12);
        drawAlone(field, g);
        EXPECT_EQ(g.at(c.text_x, 2), Color(0, 0, 0)) << c.alignment;
        // The pixel just before the text start is background, which pins the exact start.
        EXPECT_EQ(g.at(c.text_x - 1, 2), Color(255, 255, 255)) << c.alignment;
        // A press on the second glyph puts the caret before it.
        MouseEvent press = mouseEvent(&field, MouseEvent::Pressed, c.text_x + 8, 5);
        field.mousePressed(press);
        EXPECT_EQ(field.getCaretPosition(), 1u) << c.alignment;
    }
}

TEST(TextFieldTest, SizesAndSetText) {
    gcn::TextField field("abc");
    // Construction sizes the field from its text, 30 by 12 for three glyphs.
    EXPECT_EQ(field.getWidth(), 30);
    EXPECT_EQ(field.getHeight(), 12);
    field.setCaretPosition(3);
    // setText clamps the caret to the new length (3 to 1), and a longer text keeps it at 1.
    field.setText("a");
    EXPECT_EQ(field.getCaretPosition(), 1u);
    field.setText("abcdef");
    EXPECT_EQ(field.getCaretPosition(), 1u);
    field.setWidth(100);
    field.setHeight(3);
    // adjustHeight restores the height of 12 from 3 and leaves the width set by setWidth.
    field.adjustHeight();
    EXPECT_EQ(field.getWidth(), 100);
    EXPECT_EQ(field.getHeight(), 12);
    // A caret that would fall inside a character moves to its start.
    field.setText(kEAcute);
    field.setCaretPosition(1);
    EXPECT_EQ(field.getCaretPosition(), 0u);
}

TEST(TextFieldTest, DrawsBevelSelectionOutlineCaretAndText) {
    wtest::SteadyStyleScope style;
    const Color black(0, 0, 0);
    gcn::FocusHandler fh;
    gcn::TextField field("a");
    field.setSize(30, 14);
    field._setFocusHandler(&fh);
    fh.requestFocus(&field);
    field.setCaretPosition(1);
    PixelGraphics g(30, 14);
    drawAlone(field, g);
    // The bevel is dark on the top-left corner and light on the bottom-right.
    EXPECT_EQ(g.at(0, 0), Color(89, 89, 89));
    EXPECT_EQ(g.at(29, 13), Color(166, 166, 166));
    // With focus, the area inside the bevel is filled with the selection colour.
    EXPECT_EQ(g.at(1, 1), field.getSelectionColor());
    EXPECT_EQ(g.at(2, 2), black);  // the glyph at (1, 1) inside the clip area
    // The caret at x 8 inside the clip area, from y 1 to clip height - 2.
    EXPECT_EQ(g.at(10, 11), black);
    // The pixel just below the caret's end shows the selection fill again.
    EXPECT_EQ(g.at(10, 12), field.getSelectionColor());

    // Without focus, the inside is white and no caret is drawn.
    fh.focusNone();
    PixelGraphics plain(30, 14);
    drawAlone(field, plain);
    EXPECT_EQ(plain.at(1, 1), Color(255, 255, 255));
    EXPECT_EQ(plain.at(10, 11), Color(255, 255, 255));
}

}  // namespace
