// The root of the editor's widget tree: section panels, pages, background, cover and note lights.
#pragma once

#include "gui/editor/ObelGuiInterface.h"
#include "gui/widgets/APanel.h"
#include "gui/widgets/AParameterReceptor.h"

namespace obel {

// The sliding cover over the modulation section: seven positions of one filmstrip (0 shut, 6 open),
// with a half-transparent shadow below it while it moves.
class ObelVoicePanel;
class ObelKeyboardPanel;
class ObelModulationPanel;
class ObelPanelMulti;
class ObelAboutWindow;

class ObTrap : public AComponent {
public:
    static constexpr int kPositions = 7;
    static constexpr int kFrameHeight = 178;

    ObTrap();
    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void setCoverPosition(int position) { this->position = position; }
    int getCoverPosition() const { return position; }

private:
    Bitmap* cover;
    Bitmap* shadow;
    int position = 0;
};

// Holds every section of the window for one of two pages: the full page (1008 x 587 below the
// toolbar) and the compact keyboard-only page (1008 x 308). Paints the window background, steps
// the cover one position per idle towards what kModulationMatrixOnId asks, and forwards note lights.
// Message thread only.
class ObelPanel : public APanel, public ObelVoiceEditListener, public AParameterReceptor {
public:
    static constexpr int kFullPage = 0;
    static constexpr int kCompactPage = 1;
    static constexpr int kWidth = 1008;
    static constexpr int kFullHeight = 587;
    static constexpr int kCompactHeight = 308;
    // The background bitmaps cover the whole window; the toolbar strip takes their top rows.
    static constexpr int kToolbarHeight = 21;
    static constexpr int kLowestLitKey = 36;
    static constexpr int kHighestLitKey = 96;

    ObelPanel(AFrame* frame, InstrumentInterface* instrument, ObelGuiInterface* gui, int page);
    ~ObelPanel() override;

    void idle() override;
    void drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t alpha) override;

    void showPage(int page, bool deferred);
    int getPage() const { return page; }
    void showAboutWindow();
    void closeAboutWindow();
    bool isAboutOpen() const { return aboutOpen; }
    void noteOn(int note);
    void noteOff(int note);
    bool isKeyLit(int note) const;
    bool finishCoverMotion();

    void voiceSelectionChanged(bool multiple) override;
    void parameterChanged(int id, float value) override;

    int getCoverPosition() const { return coverPosition; }
    int getCoverMotion() const { return coverMotion; }
    const Bitmap* getCurrentBackground() const { return currentBackground; }
    ObelKeyboardPanel* getKeyboardPanel() const { return keyboardPanel; }
    ObelVoicePanel* getVoicePanel() const { return voicePanel; }
    ObelModulationPanel* getModulationPanel() const { return modulationPanel; }
    ObelPanelMulti* getMultiPanel() const { return multiPanel; }
    ObelAboutWindow* getAboutWindow() const { return aboutWindow; }
    AComponent* getCover() const { return cover; }

private:
    void updateBackground();

    AFrame* frameControl;
    ObelGuiInterface* obelGui;
    int page;
    int pendingPage = 0;
    bool pagePending = false;
    int coverPosition = 0;
    int coverMotion = 0;
    bool aboutOpen = false;
    Bitmap* backgroundA;
    Bitmap* backgroundB;
    Bitmap* compactBackground;
    Bitmap* coverBitmap;
    Bitmap* shadowBitmap;
    Bitmap* currentBackground = nullptr;
    ObelPanelMulti* multiPanel;
    ObelVoicePanel* voicePanel;
    ObelKeyboardPanel* keyboardPanel;
    ObelModulationPanel* modulationPanel;
    APanel* topStrip;
    ObelAboutWindow* aboutWindow;
    ObTrap* cover;
};

}  // namespace obel
