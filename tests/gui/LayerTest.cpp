// The drawing layer measured in pixels: bitmap draws, clipping, inclusive rectangles and lines,
// text, offscreen copies, frame painting and mouse routing, option menus and bitmap buttons.
#include "platform/gui/Bitmap.h"
#include "platform/gui/CutText.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"
#include "platform/gui/ToolbarViews.h"
#include "platform/gui/TooltipSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace obel::gui {
namespace {

// Colours as 0xRRGGBB values, the form pixelAt results are compared against; kKey is the odd pixel
// makeStrip plants in frame 0, and kGrey is the background every canvas() starts from.
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kKey = 0xff00ff, kGrey = 0x404040;

// A 2 x 4 filmstrip of two 2 x 2 frames: frame 0 red with one key pixel, frame 1 blue.
Bitmap makeStrip() {
    // Listed row by row at two pixels a row: rows 0 and 1 make frame 0 (red, with kKey at x 1, y
    // 0) and rows 2 and 3 make frame 1 (all blue), so a source offset of y 2 selects frame 1.
    static const uint32_t pixels[] = {kRed, kKey, kRed, kRed, kBlue, kBlue, kBlue, kBlue};
    return Bitmap(2, 4, pixels);
}

// Every test that counts grey relies on this fill: an 8 x 8 canvas starts as 64 grey pixels.
std::unique_ptr<OffscreenContext> canvas(int w = 8, int h = 8) {
    return OffscreenContext::create(w, h, Colour::fromRgb(kGrey));
}

// Scans every pixel, so on a default canvas the result runs from 0 to 64.
int countColour(const OffscreenContext& image, uint32_t rgb) {
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) count += image.pixelAt(x, y) == rgb ? 1 : 0;
    return count;
}

TEST(DrawingLayer, BitmapDrawsOpaqueKeyedAndBlended) {
    Bitmap strip = makeStrip();
    struct Case {
        const char* name;
        // 0 selects draw and any other value drawTransparent.
        int mode;
        // The point in the bitmap that the destination's top-left corner takes its pixels from.
        Point offset;
        uint32_t atKeyPixel;
        uint32_t atOther;
    };
    const Case cases[] = {
        {"opaque draw copies the key colour", 0, {0, 0}, kKey, kRed},
        {"keyed draw leaves the key out", 1, {0, 0}, kGrey, kRed},
        {"source offset picks frame 1", 1, {0, 2}, kBlue, kBlue},
    };
    for (const Case& c : cases) {
        auto image = canvas();
        // The checks treat the right and bottom edges as exclusive here: pixels 3 and 4 are drawn
        // and 5 is not, so source (0,0) lands at (3,3) and the key pixel at source (1,0) lands at
        // (4,3).
        const Rect dest{3, 3, 5, 5};
        if (c.mode == 0)
            strip.draw(*image, dest, c.offset);
        else
            strip.drawTransparent(*image, dest, c.offset);
        // With offset {0, 2} the key position reads row 2 of the strip, so it is blue like the
        // rest of frame 1.
        EXPECT_EQ(image->pixelAt(4, 3), c.atKeyPixel) << c.name;
        EXPECT_EQ(image->pixelAt(3, 3), c.atOther) << c.name;
        EXPECT_EQ(image->pixelAt(5, 3), kGrey) << c.name << ": nothing right of the destination";
        EXPECT_EQ(image->pixelAt(3, 5), kGrey) << c.name << ": nothing below it";
    }
}

TEST(DrawingLayer, AlphaBlendMixesAndHonoursTheKeyOfATransparentBitmap) {
    Bitmap strip = makeStrip();
    auto opaque = canvas();
    // A level of 128 is about half of 255, so each channel ends near the average of the bitmap and
    // the grey beneath it.
    strip.drawAlphaBlend(*opaque, Rect{0, 0, 2, 2}, {0, 0}, 128);
    const uint32_t mixed = opaque->pixelAt(0, 0);  // red over grey at one half
    // Red channel: (0xff + 0x40) / 2 = 0x9f, that is 159, with 2 of slack for rounding.
    EXPECT_NEAR(static_cast<int>(mixed >> 16), (0xff + 0x40) / 2, 2);
    // Blue channel: red has none and grey has 0x40, so about 0x20, that is 32.
    EXPECT_NEAR(static_cast<int>(mixed & 0xff), 0x40 / 2, 2);
    EXPECT_NE(opaque->pixelAt(1, 0), kGrey) << "a bitmap not made transparent blends its key colour too";

    // From here on, pixels of this colour count as see-through when blended; the test expects the
    // one at (1, 0) to vanish.
    strip.setTransparentColour(kMagenta);
    auto keyed = canvas();
    strip.drawAlphaBlend(*keyed, Rect{0, 0, 2, 2}, {0, 0}, 128);
    EXPECT_EQ(keyed->pixelAt(1, 0), kGrey);
    // Setting a transparent colour changes only the keyed pixel; the red one blends exactly as
    // before.
    EXPECT_EQ(keyed->pixelAt(0, 0), mixed);
}

TEST(DrawingLayer, AnEmptyBitmapDrawsNothing) {
    // The id is one the test expects to find no resource for; the result is still an object to
    // call, not a null.
    const auto missing = Bitmap::fromResource(-12345);
    EXPECT_TRUE(missing->isEmpty());
    auto image = canvas();
    missing->draw(*image, Rect{0, 0, 8, 8});
    missing->drawTransparent(*image, Rect{0, 0, 8, 8});
    missing->drawAlphaBlend(*image, Rect{0, 0, 8, 8}, {0, 0}, 200);
    // None of the three draw calls touched the 8 x 8 canvas.
    EXPECT_EQ(countColour(*image, kGrey), 64);
}

TEST(DrawingLayer, RectanglesAndLinesIncludeTheirLastPixel) {
    auto image = canvas(12, 12);
    image->setFillColour(Colour::fromRgb(kRed));
    // Both corners are inclusive: 2..5 by 2..5 is 4 x 4 = 16 pixels, which differs from the
    // exclusive destination of Bitmap::draw.
    image->fillRect(Rect{2, 2, 5, 5});
    EXPECT_EQ(countColour(*image, kRed), 16) << "2..5 by 2..5";
    image->setFrameColour(Colour::fromRgb(kGreen));
    // A horizontal run from x 1 to x 6 with both ends drawn, so 6 pixels.
    image->drawLine({1, 9}, {6, 9});
    EXPECT_EQ(countColour(*image, kGreen), 6);
    EXPECT_EQ(image->pixelAt(6, 9), kGreen);
    image->setFrameColour(Colour::fromRgb(kBlue));
    // A 45-degree diagonal takes one pixel per step: (8,0), (9,1), (10,2), (11,3), so 4 pixels
    // with the end included.
    image->drawLine({8, 0}, {11, 3});
    EXPECT_EQ(countColour(*image, kBlue), 4);
    EXPECT_EQ(image->pixelAt(11, 3), kBlue);
    auto outline = canvas(12, 12);
    outline->setFrameColour(Colour::fromRgb(kGreen));
    // Columns 1..4 and rows 1..3 inclusive: two rows of 4 plus one middle row with 2 sides gives
    // 10.
    outline->drawRect(Rect{1, 1, 4, 3});
    EXPECT_EQ(countColour(*outline, kGreen), 10) << "a 4 x 3 outline";
}

TEST(DrawingLayer, ANewClipReplacesTheOldOne) {
    auto image = canvas();
    image->setFillColour(Colour::fromRgb(kRed));
    // The first clip alone would keep only (0,0)..(1,1).
    image->setClipRect(Rect{0, 0, 2, 2});
    image->setClipRect(Rect{4, 4, 8, 8});  // disjoint from the first: it still draws
    // The clip {4,4,8,8} leaves columns and rows 4..7, and the inclusive fill 0..7 overlaps it in
    // 4 x 4 = 16 pixels.
    image->fillRect(Rect{0, 0, 7, 7});
    EXPECT_EQ(image->pixelAt(1, 1), kGrey);
    EXPECT_EQ(image->pixelAt(5, 5), kRed);
    EXPECT_EQ(countColour(*image, kRed), 16);
    // With no clip, the zero-size-looking rectangle {0,0,0,0} still paints one pixel, because
    // fillRect includes its corner.
    image->resetClipRect();
    image->fillRect(Rect{0, 0, 0, 0});
    EXPECT_EQ(image->pixelAt(0, 0), kRed);
}

TEST(DrawingLayer, TextLandsInsideItsRectangleInBothFonts) {
    for (const FontKind kind : {FontKind::Normal, FontKind::Small}) {
        // A black canvas, so any non-zero pixel comes from the white text.
        auto image = OffscreenContext::create(80, 30, Colour::fromRgb(0));
        image->setFontColour(Colour::fromRgb(0xffffff));
        image->setFont(kind);
        image->drawString("Obel 8", Rect{10, 5, 70, 25});
        int inside = 0, outside = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x)
                if (image->pixelAt(x, y) != 0) (x >= 10 && x < 70 && y >= 5 && y < 25 ? inside : outside)++;
        EXPECT_GT(inside, 20);
        // Text is clipped to its rectangle, or laid out within it; either way nothing spills out.
        EXPECT_EQ(outside, 0);
        EXPECT_GT(image->getStringWidth("Obel 8"), 15);
    }
    // A static query that needs no context.
    EXPECT_LT(DrawContext::fontSize(FontKind::Small), DrawContext::fontSize(FontKind::Normal));
}

TEST(DrawingLayer, OffscreenCopiesAreOneToOne) {
    auto source = canvas(4, 4);
    source->setFillColour(Colour::fromRgb(kBlue));
    // Inclusive fill of 2..3 by 2..3: four blue pixels in the bottom-right corner of the 4 x 4
    // source.
    source->fillRect(Rect{2, 2, 3, 3});
    auto target = OffscreenContext::create(10, 10, Colour::fromRgb(0));
    // A 2 x 2 destination fed from source (2,2): (5,6) gets source (2,2) and (6,7) gets source
    // (3,3); four blue pixels means no scaling.
    source->copyTo(*target, Rect{5, 6, 7, 8}, {2, 2});
    EXPECT_EQ(countColour(*target, kBlue), 4);
    EXPECT_EQ(target->pixelAt(5, 6), kBlue);
    EXPECT_EQ(target->pixelAt(6, 7), kBlue);
}

// A view that fills itself and records the mouse events it gets.
class ProbeView : public View {
public:
    // By default it takes every press; tests set answer to make it decline.
    ProbeView(const Rect& size, uint32_t colour, MouseResult answer = MouseResult::Handled)
        : View(size), colour(colour), answer(answer) {}
    void draw(DrawContext& context) override {
        context.setFillColour(Colour::fromRgb(colour));
        // size holds exclusive right and bottom edges while fillRect includes its last pixel,
        // hence the minus one.
        context.fillRect(Rect{size.left, size.top, size.right - 1, size.bottom - 1});
    }
    // Records the press, then returns the configured answer so the frame can be seen passing a
    // declined press on.
    MouseResult onMouseDown(Point where, int32_t) override {
        events.push_back({'d', where});
        return answer;
    }
    // Moves and releases are always taken, so only presses can be declined.
    MouseResult onMouseMoved(Point where, int32_t) override {
        events.push_back({'m', where});
        return MouseResult::Handled;
    }
    MouseResult onMouseUp(Point where, int32_t) override {
        events.push_back({'u', where});
        return MouseResult::Handled;
    }
    struct Event {
        char kind;
        Point where;
    };
    // Kept in the order received; tests check both the count and the kind of each event.
    std::vector<Event> events;
    uint32_t colour;
    // Public and changeable between presses.
    MouseResult answer;
};

TEST(Frame, PaintsViewsInOrderAndRoutesTheMouseToTheTopmost) {
    Frame frame(20, 20);
    // Views are created with new and handed to addView; the test never deletes them itself.
    auto* below = new ProbeView(Rect{0, 0, 10, 10}, kRed);
    auto* above = new ProbeView(Rect{5, 5, 15, 15}, kBlue);
    auto* container = new ViewContainer(Rect{10, 0, 20, 10});
    // At frame coordinates this covers 12..15 by 2..5, since the container starts at x 10.
    auto* inner = new ProbeView(Rect{2, 2, 6, 6}, kGreen);  // container coordinates
    frame.addView(below);
    frame.addView(above);
    // Order of adding sets paint order and mouse priority: later views draw on top and get the
    // press first.
    frame.addView(container);
    container->addView(inner);

    const auto image = frame.render();
    // (2,2) lies only in below.
    EXPECT_EQ(image->pixelAt(2, 2), kRed);
    EXPECT_EQ(image->pixelAt(7, 7), kBlue) << "the later view is on top";
    EXPECT_EQ(image->pixelAt(13, 3), kGreen) << "children of a container sit in its coordinates";
    // Inside the container but outside inner: the container paints nothing of its own, so the
    // frame's black background shows.
    EXPECT_EQ(image->pixelAt(17, 3), 0u);

    // (7,7) lies in both below and above; above was added later, so it takes the press.
    frame.mouseDown({7, 7}, buttons::kLeft);
    frame.mouseMoved({30, 30}, buttons::kLeft);  // outside: the press's view keeps the drag
    frame.mouseUp({30, 30}, buttons::kLeft);
    // Press, move and release all reached the view that took the press, although the move and
    // release were at (30,30), off every view.
    ASSERT_EQ(above->events.size(), 3u);
    EXPECT_EQ(above->events[1].kind, 'm');
    EXPECT_TRUE(below->events.empty());

    // Frame point (13,4) minus the container origin (10,0) is (3,4), inside inner's 2..6
    // rectangle.
    frame.mouseDown({13, 4}, buttons::kLeft);
    ASSERT_EQ(inner->events.size(), 1u);
    EXPECT_EQ(inner->events[0].where, (Point{3, 4})) << "in the container's coordinates";
    frame.mouseUp({13, 4}, buttons::kLeft);

    // The next press at (7,7) is declined by above and falls through to below.
    above->answer = MouseResult::NotHandled;  // a view that declines passes the press below
    frame.mouseDown({7, 7}, buttons::kLeft);
    EXPECT_EQ(below->events.size(), 1u);
}

TEST(OptionMenu, BuildsColumnsSubmenusAndMapsTheChoiceBack) {
    struct Listener : ControlListener {
        void valueChanged(Control* control) override {
            int index = -1;
            // getLastResult returns the menu that owns the chosen entry and writes the entry's
            // index into its argument.
            holder = static_cast<OptionMenu*>(control)->getLastResult(index);
            chosen = index;
            ++calls;
        }
        OptionMenu* holder = nullptr;
        // -2 is a start value that no choice produces, since a cancelled choice gives -1.
        int chosen = -2;
        int calls = 0;
    } listener;
    // The last argument is the control's tag.
    OptionMenu menu(Rect{0, 0, 10, 10}, &listener, 7);
    // Thirty entries: number 3 is the only one built disabled and number 5 the only one ticked.
    for (int i = 0; i < 30; ++i) menu.addEntry("Item " + std::to_string(i), i != 3, i == 5);
    menu.addSeparator();
    auto sub = std::make_unique<OptionMenu>(Rect{}, nullptr, 0);
    // A raw pointer kept before the move so the submenu can be recognised as the holder of a
    // choice later.
    OptionMenu* subMenu = sub.get();
    sub->addEntry("Inner A");
    sub->addEntry("Inner B");
    menu.addEntry(std::move(sub), "More");

    const juce::PopupMenu built = menu.buildPopupMenu();
    int items = 0, separators = 0, columnBreaks = 0, submenus = 0, disabled = 0, ticked = 0;
    // The iterator walks the top level only, so the submenu's two entries are not counted as
    // items.
    for (juce::PopupMenu::MenuItemIterator it(built); it.next();) {
        const auto& item = it.getItem();
        if (item.isSeparator)
            ++separators;
        else if (item.subMenu != nullptr)
            ++submenus;
        else {
            ++items;
            disabled += item.isEnabled ? 0 : 1;
            ticked += item.isTicked ? 1 : 0;
        }
        // Counted on every kind of item, not just plain entries.
        columnBreaks += item.shouldBreakAfter ? 1 : 0;
    }
    EXPECT_EQ(items, 30);
    EXPECT_EQ(separators, 1);
    EXPECT_EQ(submenus, 1);
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(ticked, 1);
    // 30 entries plus the separator and the submenu make 32; at 24 to a column that is one break.
    EXPECT_EQ(columnBreaks, 1) << "24 entries per column";

    struct Choice {
        int itemId;
        OptionMenu* holder;
        int index;
    };
    // Ids start at 1 for entry 0, so 25 is entry 24; 33 maps to the submenu's second entry; 0,
    // which JUCE menus return when nothing is picked, gives a null holder and index -1.
    const Choice choices[] = {{1, &menu, 0}, {25, &menu, 24}, {33, subMenu, 1}, {0, nullptr, -1}};
    for (const Choice& c : choices) {
        menu.chooseItem(c.itemId);
        EXPECT_EQ(listener.holder, c.holder) << "item " << c.itemId;
        EXPECT_EQ(listener.chosen, c.index) << "item " << c.itemId;
    }
    // The listener is called for all four choices, the empty one included.
    EXPECT_EQ(listener.calls, 4);
    EXPECT_FALSE(menu.takeFocus()) << "no window to show it in";
}

// A text cut by count or by width keeps whole characters, however many bytes each takes, and marks
// the cut with an ellipsis in the room of one character.
TEST(CutText, CutsBetweenCharactersAndMarksTheCut) {
    // e takes two bytes, smile four and mark three; each counts as one character.
    const std::string e = "\xC3\xA9", smile = "\xF0\x9F\x99\x82", mark = "\xE2\x80\xA6";
    const auto times = [](const std::string& text, int n) {
        std::string repeated;
        for (int i = 0; i < n; ++i) repeated += text;
        return repeated;
    };
    const struct ByCount {
        std::string text;
        // The most characters allowed, mark included.
        std::size_t longest;
        std::string shown;
    } byCount[] = {
        {"", 31, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "ab" + mark},
        {std::string(29, 'x') + e + e, 31, std::string(29, 'x') + e + e},
        {std::string(29, 'x') + e + e + "y", 31, std::string(29, 'x') + e + mark},
        {times(e, 32), 31, times(e, 30) + mark},
        {times(smile, 5), 4, times(smile, 3) + mark},
    };
    for (const ByCount& c : byCount) {
        // Example: "abcd" with 3 allowed keeps "ab" and spends the third character on the mark; 29
        // x's plus two e's is exactly 31 and stays whole, while one more character forces a cut
        // after the first e, never inside its two bytes.
        EXPECT_EQ(cutToCharacters(c.text, c.longest), c.shown) << c.text << " to " << c.longest;
        // Holds for every case: the result never exceeds the limit in characters.
        EXPECT_LE(characterCount(cutToCharacters(c.text, c.longest)), c.longest) << c.text;
    }

    // One pixel a character, the mark included.
    const auto widthOf = [](const std::string& text) { return static_cast<int32_t>(characterCount(text)); };
    const struct ByWidth {
        std::string text;
        int32_t width;
        std::string shown;
    } byWidth[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "ab" + mark},
        {times(e, 4), 3, times(e, 2) + mark},
        {times(smile, 4), 2, smile + mark},
        {"abcd", 1, mark},
        {"abcd", 0, mark},
        {"", 0, ""},
    };
    // A width of 0 or 1 on "abcd" still yields the mark, so a non-empty text never comes back
    // empty; an empty text stays empty.
    for (const ByWidth& c : byWidth)
        EXPECT_EQ(cutToWidth(c.text, c.width, widthOf), c.shown) << c.text << " in " << c.width;
}

// Any bytes become UTF-8 that a text view reads safely: whole characters stay, each other byte (a
// Latin-1 letter, a character cut short, an overlong form, a surrogate, past U+10FFFF) shows as U+FFFD.
TEST(CutText, ShowsEveryByteThatIsNotUtf8AsAReplacementCharacter) {
    // bad is the three-byte replacement character that each unreadable byte turns into.
    const std::string e = "\xC3\xA9", smile = "\xF0\x9F\x99\x82", bad = "\xEF\xBF\xBD";
    const struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"Lead" + e + smile, "Lead" + e + smile},
        {"Caf\xE9", "Caf" + bad},
        {"Caf\xE9 au lait", "Caf" + bad + " au lait"},
        {std::string(30, 'x') + "\xC3", std::string(30, 'x') + bad},
        {"\xF0\x9F\x99", bad + bad + bad},
        {"\xC0\xAF", bad + bad},
        {"\xE0\x80\xAF", bad + bad + bad},
        {"\xED\xA0\x80", bad + bad + bad},
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"\x80x\xFF", bad + "x" + bad},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    // In each invalid case the number of marks equals the number of bytes left unread: a lead byte
    // whose sequence is cut short gives one mark per byte, not one for the run.
    for (const Case& c : cases) EXPECT_EQ(validUtf8(c.text), c.shown) << c.text;
}

// The forms of the Unicode standard's table of well-formed byte sequences at their edges, and bytes
// just past them; each byte that begins no character becomes one mark, and reading goes on at the
// next byte.
TEST(CutText, KeepsWholeCharactersAndMarksEachByteThatBeginsNone) {
    // The same mark as a named constant.
    const std::string m(kReplacementCharacter);
    const struct {
        const char* what;
        std::string bytes, shown;
    } cases[] = {
        {"nothing", "", ""},
        {"ASCII, DEL and a control byte", "a\x7F\x01", "a\x7F\x01"},
        {"two bytes at their edges", "\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},
        {"three bytes at their edges", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {"four bytes at their edges", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"Latin-1", "Caf\xE9!", "Caf" + m + "!"},
        {"a stray continuation byte", "a\x80z", "a" + m + "z"},
        {"overlong forms", "\xC0\x80\xC1\xBF\xE0\x9F\xBF\xF0\x8F\xBF\xBF", m + m + m + m + m + m + m + m + m + m + m},
        {"a surrogate", "\xED\xA0\x80", m + m + m},
        {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", m + m + m + m + m + m},
        {"bytes that begin nothing", "\xF8\xFE\xFF", m + m + m},
        {"cut short at the end", "ab\xE2\x82", "ab" + m + m},
        {"cut short before a character",
         "\xE2\x82"
         "A\xF0\x9F\x98"
         "\xC3\xA9",
         m + m + "A" + m + m + m + "\xC3\xA9"},
        {"the mark itself", std::string(kReplacementCharacter), std::string(kReplacementCharacter)},
    };
    for (const auto& c : cases) {
        // Labels any failure inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(validUtf8(c.bytes), c.shown);
    }
    // The bytes given are read up to their end and no further, a NUL included.
    const std::string withNul("a\0\xC3", 3);
    // The NUL is kept as a character and does not end the text; a view of two bytes stops before
    // the lead byte.
    EXPECT_EQ(validUtf8(std::string_view(withNul).substr(0, 2)), std::string("a\0", 2));
    // Read to its full length, the trailing lead byte becomes one mark.
    EXPECT_EQ(validUtf8(withNul), std::string("a\0", 2) + m);
}

// A text wrapped into a width keeps its lines and words, breaks a word wider than a line between
// characters (after its last '/' in the line's second half where there is one) and loses none of it.
TEST(CutText, WrapsIntoLinesAndBreaksAWordWiderThanALine) {
    const std::string e = "\xC3\xA9";
    // One pixel a character.
    const auto widthOf = [](const std::string& text) { return static_cast<int32_t>(characterCount(text)); };
    const struct Case {
        std::string text;
        int32_t width;
        std::string wrapped;
    } cases[] = {
        {"", 10, ""},
        {"short words", 20, "short words"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"kept\nlines", 20, "kept\nlines"},
        {"was not saved:\n\"/home/u/deep/folder/Obel V2/save/P1\"", 14,
         "was not saved:\n\"/home/u/deep/\nfolder/Obel\nV2/save/P1\""},
        {"abcdefghijklmnopqrstuvwxyz", 10, "abcdefghij\nklmnopqrst\nuvwxyz"},
        {"a/bcdefghijklmnop", 8, "a/bcdefg\nhijklmno\np"},
        {"abcdef/ghij/kl", 8, "abcdef/\nghij/kl"},
        {e + e + e + e + e, 2, e + e + "\n" + e + e + "\n" + e},
        {"x", 0, "x"},
    };
    for (const Case& c : cases) {
        // Example: "one two three four" in 9 keeps "one two" (7) and breaks before "three", since
        // adding it makes 13.
        const std::string wrapped = wrapToWidth(c.text, c.width, widthOf);
        EXPECT_EQ(wrapped, c.wrapped) << c.text << " in " << c.width;
        // Removing blanks and line ends from both sides checks that wrapping only changed those.
        std::string kept = c.text, joined = wrapped;
        for (std::string* text : {&kept, &joined})
            text->erase(std::remove_if(text->begin(), text->end(), [](char b) { return b == ' ' || b == '\n'; }),
                        text->end());
        EXPECT_EQ(joined, kept) << c.text << ": nothing but blanks and line ends differs";
    }
}

// A text too long for a box in lines or characters is shortened in its longest words, in their middle and
// marked there, as little as makes it fit: the words around them and the path's end stay. A text of short
// words only is cut at its end, marked.
TEST(CutText, FitsIntoABoxByShorteningItsLongestWordsInTheirMiddle) {
    // One pixel a character, so the character limits and widths agree.
    const auto widthOf = [](const std::string& text) { return static_cast<int32_t>(characterCount(text)); };
    // A single word of 306 characters, far too long for any box below.
    const std::string folder = "/home/" + std::string(300, 'd');
    const struct Case {
        std::string text;
        std::size_t lines, characters;
        std::string begins, ends;
    } cases[] = {
        {"kept as it is", 1, 13, "kept as it is", "kept as it is"},
        {"not saved: \"" + folder + "/save/P1/I0/Parametres\" could not be written.", 40, 120, "not saved: \"/home/ddd",
         "/save/P1/I0/Parametres\" could not be written."},
        {"not saved: \"" + folder + "/save/P1/I0/Parametres\" could not be written.", 4, 400, "not saved: \"/home/ddd",
         "/save/P1/I0/Parametres\" could not be written."},
        {"two " + folder + " and " + folder + " paths", 40, 100, "two /home/ddd", "ddd paths"},
        {"many short words here and there and more", 1, 100, "many short words", kCutMark.data()},
        {"many short words here and there and more", 9, 20, "many short words", kCutMark.data()},
    };
    for (const Case& c : cases) {
        // The same width of 30 is passed in every case; only the line and character limits change.
        const std::string fitted = fitToBox(c.text, 30, c.lines, c.characters, widthOf);
        SCOPED_TRACE(fitted);
        // The line count is one more than the number of line ends.
        EXPECT_LE(static_cast<std::size_t>(std::count(fitted.begin(), fitted.end(), '\n')) + 1, c.lines);
        EXPECT_LE(characterCount(fitted), c.characters);
        // Wherever the lines break.
        const auto words = [](std::string text) {
            text.erase(std::remove_if(text.begin(), text.end(), [](char b) { return b == ' ' || b == '\n'; }),
                       text.end());
            return text;
        };
        const std::string joined = words(fitted), begins = words(c.begins), ends = words(c.ends);
        // rfind at position 0 finds a match only at the start, making this a starts-with test.
        EXPECT_EQ(joined.rfind(begins, 0), 0u);
        // An ends-with test; std::min keeps substr in range when the fitted text is shorter than
        // the expected end.
        EXPECT_EQ(joined.substr(joined.size() - std::min(joined.size(), ends.size())), ends);
        if (fitted != c.text) {
            EXPECT_NE(fitted.find(kCutMark), std::string::npos) << "the cut is marked";
        }
    }
    // As little as makes it fit: one character more of the path would not.
    const std::string text = "not saved: \"" + folder + "/save/P1/I0/Parametres\" could not be written.";
    const std::string fitted = fitToBox(text, 30, 40, 120, widthOf);
    // The 120-character limit is met to within two characters, so the path was cut no more than
    // needed.
    EXPECT_GE(characterCount(fitted), 118u);
}

// An edit of a text in its one-line form (its line ends as a sign, its bytes that are not UTF-8 as U+FFFD)
// keeps the bytes the characters it left as they were stand for; what was typed is as typed.
TEST(CutText, AnEditOfTheOneLineFormChangesOnlyWhatWasTyped) {
    // sign stands for each line-end byte in the one-line form, and bad for each byte that is not
    // UTF-8.
    const std::string sign(kLineEndSign), bad(kReplacementCharacter);
    const struct Case {
        std::string text, shown, edited, result;
    } cases[] = {
        {"Line1\nLine2", "Line1" + sign + "Line2", "Line1" + sign + "Line2", "Line1\nLine2"},
        {"Line1\nLine2", "Line1" + sign + "Line2", "Line1" + sign + "Line2X", "Line1\nLine2X"},
        {"Line1\nLine2", "Line1" + sign + "Line2", "Line1Z", "Line1Z"},
        {"Line1\nLine2", "Line1" + sign + "Line2", "Line1Line2", "Line1Line2"},
        {"A\r\nB", "A" + sign + sign + "B", "XA" + sign + sign + "B", "XA\r\nB"},
        {"Caf\xE9", "Caf" + bad, "Caf" + bad + "s", "Caf\xE9s"},
        {"Caf\xE9", "Caf" + bad, "Cafe", "Cafe"},
        {"Pad\nOne", "Pad" + sign + "One", "New", "New"},
        {"Pad\nOne", "Pad" + sign + "One", "", ""},
    };
    for (const Case& c : cases) {
        // "A\r\nB" shows two signs, one for each line-end byte.
        EXPECT_EQ(oneLine(c.text), c.shown);
        // Untouched signs and marks map back to the bytes they stood for, such as "XA" + sign +
        // sign + "B" giving "XA\r\nB", while typed text is kept as typed and a deleted sign
        // removes its line end.
        EXPECT_EQ(editedText(c.text, c.edited), c.result) << c.edited;
    }
}

// A separator is made as one: an entry named "-" (or named like any other markup) is an item of its
// own, listed by its name and chosen like any other.
TEST(OptionMenu, AnEntryNamedLikeASeparatorIsAnItem) {
    struct Listener : ControlListener {
        void valueChanged(Control* control) override {
            int index = -1;
            holder = static_cast<OptionMenu*>(control)->getLastResult(index);
            chosen = index;
        }
        OptionMenu* holder = nullptr;
        int chosen = -2;
    } listener;
    OptionMenu menu(Rect{0, 0, 10, 10}, &listener, 7);
    // Entries whose names look like separator markup, placed around one real separator.
    menu.addEntry("-");
    menu.addSeparator();
    menu.addEntry("--");
    menu.addEntry("- -");

    std::vector<std::string> built;
    const juce::PopupMenu popup = menu.buildPopupMenu();
    for (juce::PopupMenu::MenuItemIterator it(popup); it.next();)
        built.push_back(it.getItem().isSeparator ? "(separator)" : it.getItem().text.toStdString());
    // Only the addSeparator call produced a separator; every name shows as its own item.
    EXPECT_EQ(built, (std::vector<std::string>{"-", "(separator)", "--", "- -"}));
    // In the dump the entry "-" is quoted, setting it apart from the separator line, which is a
    // bare "-".
    EXPECT_EQ(menu.dump(), "\"-\"\n-\n--\n- -\n");

    // Item id 1 maps to the entry named "-" at index 0.
    menu.chooseItem(1);
    EXPECT_EQ(listener.holder, &menu);
    EXPECT_EQ(listener.chosen, 0) << "the entry named \"-\"";
    // Item id 3 maps to index 2.
    menu.chooseItem(3);
    EXPECT_EQ(listener.chosen, 2);
}

TEST(ToolbarViews, KickOnOffAndMovieImages) {
    struct Counter : ControlListener {
        // Records the control's value at each notification, in order.
        void valueChanged(Control* control) override { values.push_back(control->getValue()); }
        std::vector<float> values;
    } listener;
    // Two 2 x 2 images: red, then blue.
    static const uint32_t pixels[] = {kRed, kRed, kRed, kRed, kBlue, kBlue, kBlue, kBlue};
    // Frame 0 red, frame 1 blue; all three views draw from the same strip.
    Bitmap strip(2, 4, pixels);
    Frame frame(6, 2);
    auto* kick = new KickButton(Rect{0, 0, 2, 2}, &listener, 1, 2, &strip);
    auto* onOff = new OnOffButton(Rect{2, 0, 4, 2}, &listener, 2, &strip);
    auto* movie = new MovieBitmap(Rect{4, 0, 6, 2}, 2, 2, &strip);
    frame.addView(kick);
    frame.addView(onOff);
    frame.addView(movie);

    // Pressing the kick button shows its blue frame.
    frame.mouseDown({1, 1}, buttons::kLeft);
    EXPECT_EQ(frame.render()->pixelAt(0, 0), kBlue) << "pressed";
    // The pointer left the button while pressed: it shows red again but keeps the drag.
    frame.mouseMoved({5, 5}, buttons::kLeft);
    EXPECT_EQ(frame.render()->pixelAt(0, 0), kRed) << "the pointer left it";
    frame.mouseMoved({1, 1}, buttons::kLeft);
    frame.mouseUp({1, 1}, buttons::kLeft);
    // Only the press (1) and the release (0) notified; leaving and re-entering added nothing.
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));

    // A click on the on/off button leaves it on.
    frame.mouseDown({3, 1}, buttons::kLeft);
    frame.mouseUp({3, 1}, buttons::kLeft);
    EXPECT_EQ(onOff->getValue(), 1.0f);
    // Value 1 selects the movie's second image, the blue one.
    movie->setValue(1.0f);
    const auto image = frame.render();
    EXPECT_EQ(image->pixelAt(2, 0), kBlue);
    EXPECT_EQ(image->pixelAt(4, 0), kBlue);
    // After release the kick button is back to its red frame.
    EXPECT_EQ(image->pixelAt(0, 0), kRed);
}

TEST(ToolbarViews, TextFieldShowsItsTextAndReportsAnEdit) {
    struct Counter : ControlListener {
        // Records the text at each notification.
        void valueChanged(Control* control) override { texts.push_back(static_cast<TextEdit*>(control)->getText()); }
        std::vector<std::string> texts;
    } listener;
    Frame frame(60, 16);
    auto* field = new TextEdit(Rect{0, 0, 60, 16}, &listener, 3, "");
    frame.addView(field);
    // The field draws no white when it holds no text, so white pixels later come only from the
    // text.
    EXPECT_EQ(countColour(*frame.render(), 0xffffff), 0);
    field->setText("Bank 1");
    EXPECT_GT(countColour(*frame.render(), 0xffffff), 5);
    frame.mouseDown({10, 8}, buttons::kLeft);
    // Without a window the press cannot open an editor.
    EXPECT_FALSE(field->isEditing()) << "no window to edit in";
    // Stands in for the end of an edit: it sets the text and notifies the listener once.
    field->commitEdit("Strings");
    EXPECT_EQ(field->getText(), "Strings");
    EXPECT_EQ(listener.texts, (std::vector<std::string>{"Strings"}));
}

// A mark shows before the field's text and is no part of it; bytes of the text that are not UTF-8 (a
// Latin-1 name, a name cut inside a character) show as U+FFFD does, its line ends as a sign on the one
// line, and the text keeps them.
TEST(ToolbarViews, ATextFieldShowsItsMarkApartAndAnyBytesSafely) {
    const std::string bad = "\xEF\xBF\xBD";
    const auto render = [](const std::string& text, const std::string& mark, std::string* kept = nullptr) {
        Frame frame(99, 17);
        auto* field = new TextEdit(Rect{0, 0, 99, 17}, nullptr, 1, text);
        field->setFont(FontKind::Small);
        field->setFontColour(Colour::fromRgb(kGreen));
        field->setMark(mark);
        frame.addView(field);
        // getText gives the text as stored; getShownText gives the mark followed by that text, as
        // the check below expects.
        if (kept != nullptr) *kept = field->getText() + "|" + field->getShownText();
        return frame.render();
    };
    // True only if every pixel matches; the images are the same size since render always builds a
    // 99 x 17 frame.
    const auto same = [](const OffscreenContext& a, const OffscreenContext& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.pixelAt(x, y) != b.pixelAt(x, y)) return false;
        return true;
    };
    const struct Case {
        std::string text, mark, shownAs;
    } cases[] = {
        {"Bright", "* ", "* Bright"},
        {"Caf\xE9", "", "Caf" + bad},
        {"Caf\xE9s", "* ", "* Caf" + bad + "s"},
        {"Lead\xC3", "", "Lead" + bad},
        {"\xF0\x9F\x99", "", bad + bad + bad},
        {"Line1\nLine2", "", "Line1\xC2\xB6Line2"},
        {"Pad\r\nOne", "* ", "* Pad\xC2\xB6\xC2\xB6One"},
    };
    for (const Case& c : cases) {
        std::string kept;
        const auto shown = render(c.text, c.mark, &kept);
        // Neither the mark nor the text's bytes are altered in what the field keeps.
        EXPECT_EQ(kept, c.text + "|" + c.mark + c.text) << c.shownAs;
        // The field must draw exactly like one holding the already-shown form with no mark, where
        // each line end and unreadable byte is spelled out.
        EXPECT_TRUE(same(*shown, *render(c.shownAs, ""))) << c.shownAs;
    }
}

// A text wider than its field shows as many of its first characters as fit, then an ellipsis where it
// is cut, never part of a character; the field keeps the whole text, which an edit starts from.
TEST(ToolbarViews, ATextFieldMarksWhereItCutsItsText) {
    const std::string mark = "\xE2\x80\xA6";
    // 99 - 4 = 95 pixels for the text.
    constexpr int kWidth = 99, kHeight = 17, kTextWidth = kWidth - 4;  // the text keeps 2 pixels each side
    const auto render = [&](const std::string& text, std::string* kept = nullptr) {
        Frame frame(kWidth, kHeight);
        auto* field = new TextEdit(Rect{0, 0, kWidth, kHeight}, nullptr, 1, text);
        field->setFont(FontKind::Small);
        field->setFontColour(Colour::fromRgb(kGreen));
        frame.addView(field);
        if (kept != nullptr) *kept = field->getText();
        return frame.render();
    };
    const auto same = [](const OffscreenContext& a, const OffscreenContext& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.pixelAt(x, y) != b.pixelAt(x, y)) return false;
        return true;
    };
    // The text's characters, each whole (UTF-8).
    const auto characters = [](const std::string& text) {
        std::vector<std::string> list;
        for (const char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !list.empty())
                list.back() += c;
            else
                list.emplace_back(1, c);
        return list;
    };
    // Measures strings in the same small font the field uses.
    auto measure = canvas(kWidth, kHeight);
    measure->setFont(FontKind::Small);

    const std::string e = "\xC3\xA9", smile = "\xF0\x9F\x99\x82";
    std::string accents, smiles;
    for (int i = 0; i < 40; ++i) {
        accents += e;
        smiles += smile;
    }
    // Each text is wider than 95 pixels in the small font, so each must be cut.
    for (const std::string& text : {std::string(40, 'x'), accents, smiles, "* " + std::string(30, 'W'),
                                    std::string("A bank whose name runs past the field")}) {
        std::string kept;
        const auto shown = render(text, &kept);
        EXPECT_EQ(kept, text);
        const std::vector<std::string> list = characters(text);
        bool marked = false;
        std::string prefix;
        // Tries prefixes of one, two and more characters, never the whole text, until one plus the
        // mark draws exactly like the field, or the prefix plus mark grows wider than 95.
        for (std::size_t n = 0; n + 1 < list.size() && !marked; ++n) {
            prefix += list[n];
            if (measure->getStringWidth(prefix + mark) > kTextWidth) break;
            marked = same(*render(prefix + mark), *shown);
        }
        EXPECT_TRUE(marked) << text << ": not its first characters and the mark";
    }
}

}  // namespace
}  // namespace obel::gui

namespace obel::gui {
namespace {

// The editor window's tooltips wait 500 ms and come from its own tooltip window; the process's
// shared one (JUCE's shorter delay, for the Sound MAP) leaves that window alone.
TEST(Tooltips, TheEditorWindowHasItsOwnSlowerTips) {
    // Two labels stand for the two windows; each has a tip.
    juce::Label editorWindow, browserWindow;
    editorWindow.setTooltip("Save");
    browserWindow.setTooltip("Zoom");
    {
        // Scoped, so the check after the block runs once support is destroyed.
        TooltipSupport support(editorWindow);
        EXPECT_TRUE(TooltipSupport::ownsTooltips(editorWindow));
        EXPECT_FALSE(TooltipSupport::ownsTooltips(browserWindow));
        // Asked for a window it does not hold, support returns an empty tip.
        EXPECT_TRUE(support.getTipFor(browserWindow).isEmpty()) << "not its window";
    }
    // Destroying support releases its window's tooltips.
    EXPECT_FALSE(TooltipSupport::ownsTooltips(editorWindow)) << "the shared window takes it back";
}

}  // namespace
}  // namespace obel::gui
