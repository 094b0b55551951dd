// smapart: draws every picture of the Sound MAP's bar, morph pad, cursor, zoom and filter buttons, and writes them as PNG
// files with a list of their names in embedding order (the build embeds them), or checks committed files against a
// fresh drawing.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Path;

const Colour kFrame(57, 57, 57);
const Colour kRed(159, 23, 23);
const Colour kInk(20, 20, 20);
const Colour kDarkInk(60, 60, 60);

enum class Glyph { star, left, right, target, lines, compass };

Path glyphPath(Glyph glyph, juce::Rectangle<float> box) {
    Path path;
    const auto c = box.getCentre();
    const float r = juce::jmin(box.getWidth(), box.getHeight()) * 0.5f;
    switch (glyph) {
        case Glyph::star: path.addStar(c, 5, r * 0.45f, r, 0.0f); break;
        case Glyph::left: path.addTriangle(c.x - r, c.y, c.x + r * 0.8f, c.y - r, c.x + r * 0.8f, c.y + r); break;
        case Glyph::right: path.addTriangle(c.x + r, c.y, c.x - r * 0.8f, c.y - r, c.x - r * 0.8f, c.y + r); break;
        case Glyph::target: {
            Path rings;
            rings.addEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
            rings.addEllipse(c.x - r * 0.5f, c.y - r * 0.5f, r, r);
            rings.addLineSegment({c.x - r - 1, c.y, c.x + r + 1, c.y}, 1.0f);
            rings.addLineSegment({c.x, c.y - r - 1, c.x, c.y + r + 1}, 1.0f);
            juce::PathStrokeType(1.2f).createStrokedPath(path, rings);
            break;
        }
        case Glyph::lines:
            for (int k = 0; k < 3; ++k)
                path.addRectangle(c.x - r * 1.2f, c.y - r + static_cast<float>(k) * r * 0.8f, r * 2.4f, r * 0.4f);
            break;
        case Glyph::compass:
            path.addStar(c, 4, r * 0.3f, r, 0.0f);
            path.addStar(c, 4, r * 0.2f, r * 0.6f, juce::MathConstants<float>::pi / 4.0f);
            break;
    }
    return path;
}

// A bar button: bevelled face in a dark frame, the label in capitals above its glyph.
Image barButton(const juce::String& label, Glyph glyph, bool pressed, bool redGlyph) {
    Image image(Image::RGB, 38, 23, true);
    Graphics g(image);
    g.fillAll(kFrame);
    const int top = pressed ? 173 : 214, bottom = pressed ? 140 : 181;
    g.setGradientFill(juce::ColourGradient(Colour::greyLevel(static_cast<float>(top) / 255.0f), 0, 1,
                                           Colour::greyLevel(static_cast<float>(bottom) / 255.0f), 0, 22, false));
    g.fillRect(1, 1, 36, 21);
    // Bevel: a light top-left edge, a dark bottom-right edge.
    g.setColour(Colour::greyLevel(pressed ? 0.55f : 0.9f));
    g.drawHorizontalLine(1, 1.0f, 37.0f);
    g.drawVerticalLine(1, 1.0f, 22.0f);
    g.setColour(Colour::greyLevel(pressed ? 0.45f : 0.6f));
    g.drawHorizontalLine(21, 1.0f, 37.0f);
    g.drawVerticalLine(36, 1.0f, 22.0f);

    const Colour ink = pressed ? kRed : kInk;
    g.setColour(ink);
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 7.5f, juce::Font::bold));
    g.drawFittedText(label, 2, 2, 34, 8, juce::Justification::centred, 1, 0.6f);
    g.setColour(pressed || redGlyph ? kRed : (glyph == Glyph::star ? kInk : kDarkInk));
    g.fillPath(glyphPath(glyph, {13.0f, 11.0f, 12.0f, 9.5f}));
    return image;
}

Image toolButton() {
    Image image(Image::ARGB, 24, 24, true);
    {
        Graphics g(image);
        g.setColour(Colour(109, 109, 109));
        g.fillEllipse(1.5f, 1.5f, 11.0f, 11.0f);
        g.drawLine(7.0f, 7.0f, 21.0f, 21.0f, 4.5f);
        g.fillEllipse(18.0f, 18.0f, 5.0f, 5.0f);
    }
    // The jaw: a square notch cut out of the head, open towards the top-left.
    image.clear({1, 1, 6, 6});
    return image;
}

Image barBackground() {
    Image image(Image::RGB, 640, 30, true);
    Graphics g(image);
    g.setGradientFill(juce::ColourGradient(Colour(178, 178, 178), 0, 0, Colour(118, 118, 118), 0, 30, false));
    g.fillAll();
    g.setColour(Colour(90, 90, 90));
    g.drawRect(86, 6, 140, 22, 1);
    g.setColour(Colour(8, 36, 12));
    g.fillRect(87, 7, 138, 20);
    g.setColour(Colour(16, 58, 22));
    for (int y = 8; y < 27; y += 2) g.drawHorizontalLine(y, 87.0f, 225.0f);
    g.setColour(Colour(205, 205, 205));
    g.drawHorizontalLine(0, 0.0f, 640.0f);
    return image;
}

Image morphPad() {
    Image image(Image::RGB, 512, 512, true);
    Graphics g(image);
    g.fillAll(Colour(41, 43, 42));
    g.setGradientFill(juce::ColourGradient(Colour(214, 216, 215), 256, 256, Colour(168, 170, 169), 256, 10, true));
    g.fillEllipse(30.0f, 30.0f, 452.0f, 452.0f);
    g.setColour(Colour(120, 122, 121));
    g.drawEllipse(30.0f, 30.0f, 452.0f, 452.0f, 2.0f);
    g.drawLine(30.0f, 256.0f, 482.0f, 256.0f, 1.5f);
    g.drawLine(256.0f, 30.0f, 256.0f, 482.0f, 1.5f);
    return image;
}

Image morphCursor() {
    Image image(Image::ARGB, 16, 16, true);
    Graphics g(image);
    g.setColour(Colour(30, 30, 30));
    // One arrowhead per quarter, its point in the corner.
    g.fillPath([] {
        Path p;
        p.addTriangle(0, 0, 6, 1, 1, 6);
        p.addTriangle(16, 0, 10, 1, 15, 6);
        p.addTriangle(0, 16, 6, 15, 1, 10);
        p.addTriangle(16, 16, 10, 15, 15, 10);
        return p;
    }());
    g.fillRect(7, 7, 2, 2);
    return image;
}

const Colour kPanelDark(41, 43, 42);
const Colour kPanelFrame(220, 224, 223);

// A magnifier: a ring with a handle to the lower right, a minus or plus inside, or none.
void drawMagnifier(Graphics& g, juce::Rectangle<float> box, int sign, Colour ring, Colour inside) {
    const float r = box.getHeight() * 0.34f;
    const auto c = box.getCentre().translated(-r * 0.3f, -r * 0.3f);
    g.setColour(ring);
    g.drawEllipse(c.x - r, c.y - r, 2 * r, 2 * r, 1.3f);
    g.drawLine(c.x + r * 0.7f, c.y + r * 0.7f, c.x + r * 1.8f, c.y + r * 1.8f, 2.0f);
    g.setColour(inside);
    if (sign != 0) g.drawLine(c.x - r * 0.55f, c.y, c.x + r * 0.55f, c.y, 1.2f);
    if (sign > 0) g.drawLine(c.x, c.y - r * 0.55f, c.x, c.y + r * 0.55f, 1.2f);
}

// A zoom button beside the map: its label over a magnifier, light grey and white on the dark
// colour in a light frame; red when pressed.
Image zoomButton(const juce::String& label, int sign, bool pressed) {
    Image image(Image::RGB, 34, 23, true);
    Graphics g(image);
    g.fillAll(kPanelFrame);
    g.setColour(kPanelDark);
    g.fillRect(1, 1, 32, 21);
    const Colour grey = pressed ? kRed : Colour(176, 180, 179);
    const Colour white = pressed ? kRed.brighter(0.4f) : juce::Colours::white;
    g.setColour(grey);
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 7.0f, juce::Font::bold));
    g.drawFittedText(label, 2, 2, 30, 8, juce::Justification::centred, 1, 0.55f);
    drawMagnifier(g, {10.0f, 10.0f, 14.0f, 12.0f}, sign, grey, white);
    return image;
}

// The category filter's all/none place: "ALL" over a square, on the dark colour in a light frame.
// filled: a square filled inside its frame; red: the pressed colours.
Image allNoneButton(bool filled, bool red) {
    Image image(Image::RGB, 38, 23, true);
    Graphics g(image);
    g.fillAll(kPanelFrame);
    g.setColour(kPanelDark);
    g.fillRect(1, 1, 36, 21);
    const Colour ink = red ? kRed : juce::Colours::white;
    g.setColour(red ? kRed : Colour(176, 180, 179));
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 8.0f, juce::Font::bold));
    g.drawText("ALL", 2, 2, 34, 9, juce::Justification::centred);
    g.setColour(ink);
    g.drawRect(14, 11, 10, 10, 1);
    if (filled) g.fillRect(16, 13, 6, 6);
    return image;
}

struct Named {
    std::string name;
    Image image;
};

std::vector<Named> allPictures() {
    std::vector<Named> pictures;
    pictures.push_back({"barBackground", barBackground()});
    for (int n = 1; n <= 4; ++n) {
        const juce::String label = "SNAP " + juce::String(n);
        pictures.push_back({"snapNormal" + std::to_string(n), barButton(label, Glyph::star, false, false)});
        pictures.push_back({"snapPressed" + std::to_string(n), barButton(label, Glyph::star, true, true)});
        pictures.push_back({"snapMarked" + std::to_string(n), barButton(label, Glyph::star, false, true)});
    }
    const struct {
        const char* name;
        const char* label;
        Glyph glyph;
    } views[] = {{"previous", "PREVIOUS", Glyph::left},
                 {"next", "NEXT", Glyph::right},
                 {"map", "MAP", Glyph::target},
                 {"list", "LIST", Glyph::lines},
                 {"compass", "COMPASS", Glyph::compass}};
    for (const auto& view : views) {
        pictures.push_back({std::string(view.name) + "Normal", barButton(view.label, view.glyph, false, false)});
        pictures.push_back({std::string(view.name) + "Pressed", barButton(view.label, view.glyph, true, true)});
    }
    pictures.push_back({"tool", toolButton()});
    pictures.push_back({"morphPad", morphPad()});
    pictures.push_back({"morphCursor", morphCursor()});
    const struct {
        const char* name;
        const char* label;
        int sign;
    } zooms[] = {
        {"zoomOut", "ZOOM -", -1}, {"zoomIn", "ZOOM +", 1}, {"zoomActual", "SCALE", 0}, {"zoomFit", "FIT ZOOM", 0}};
    for (const auto& zoom : zooms) {
        pictures.push_back({std::string(zoom.name) + "Normal", zoomButton(zoom.label, zoom.sign, false)});
        pictures.push_back({std::string(zoom.name) + "Pressed", zoomButton(zoom.label, zoom.sign, true)});
    }
    // "All" shows what a click gives (every category), "none" likewise (none).
    pictures.push_back({"allNormal", allNoneButton(false, false)});
    pictures.push_back({"allPressed", allNoneButton(true, true)});
    pictures.push_back({"noneNormal", allNoneButton(true, false)});
    pictures.push_back({"nonePressed", allNoneButton(false, true)});
    return pictures;
}

// The list the build reads: one picture name per line, in the order of MapImage.
const char* const kListName = "pictures.txt";

bool writePictures(const std::vector<Named>& pictures, const juce::File& folder) {
    if (!folder.createDirectory()) {
        std::fprintf(stderr, "smapart: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return false;
    }
    juce::String list = "# generated by tools/smapart: do not edit\n";
    for (const Named& picture : pictures) {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(picture.image, png);
        const juce::File file = folder.getChildFile(picture.name + ".png");
        if (!file.replaceWithData(png.getData(), png.getDataSize())) {
            std::fprintf(stderr, "smapart: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return false;
        }
        list += juce::String(picture.name) + "\n";
    }
    return folder.getChildFile(kListName).replaceWithText(list, false, false, "\n");
}

// Same size and the same colour in every pixel (alpha included); the PNG bytes themselves may differ.
bool samePixels(const Image& a, const Image& b) {
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB()) return false;
    return true;
}

// Fails when the folder's list or any committed picture is not what the drawings give now.
bool checkPictures(const std::vector<Named>& pictures, const juce::File& folder) {
    juce::String expectedList = "# generated by tools/smapart: do not edit\n";
    for (const Named& picture : pictures) expectedList += juce::String(picture.name) + "\n";
    bool same = folder.getChildFile(kListName).loadFileAsString() == expectedList;
    if (!same) std::printf("%s does not list the pictures smapart draws\n", kListName);
    for (const Named& picture : pictures) {
        const juce::File file = folder.getChildFile(picture.name + ".png");
        // Both sides go through PNG, so both are decoded the same way.
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(picture.image, png);
        const Image fresh = juce::PNGImageFormat::loadFrom(png.getData(), png.getDataSize());
        const Image committed = juce::PNGImageFormat::loadFrom(file);
        if (!committed.isValid() || !samePixels(committed, fresh)) {
            std::printf("%s differs from its drawing\n", file.getFileName().toRawUTF8());
            same = false;
        }
    }
    if (!same)
        std::printf("%s is not what tools/smapart draws; run tools/smapart/regenerate.sh\n",
                    folder.getFullPathName().toRawUTF8());
    else
        std::printf("%s matches tools/smapart (%zu pictures)\n", folder.getFullPathName().toRawUTF8(), pictures.size());
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: smapart PNG_FOLDER | smapart --check PNG_FOLDER\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    const auto pictures = allPictures();
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[argc - 1]);
    if (check) return checkPictures(pictures, folder) ? 0 : 1;
    if (!writePictures(pictures, folder)) return 1;
    std::printf("%zu pictures written\n", pictures.size());
    return 0;
}
