// Small canvas text in the engine's default 1280x720 window, where the
// 1920x1080 canvas is drawn at two thirds: the HUD's information line and a
// button label are captured from a real swap chain and read back by OCR
// (tesseract), which misreads a word as soon as one of its strokes is lost
// ("ne_tral", "He_rt", "De ete").
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/ui/draw_list.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/label.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/engine_process.h"
#include "tests/ui/canvas_capture.h"

namespace kavo::test {
namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr float kCanvasToWindow = 1280.0f / 1920.0f;
const std::filesystem::path kTesseract = "/usr/bin/tesseract";

// A canvas rectangle of the capture made ready for OCR: grey levels
// stretched to dark text on white, enlarged twice (bilinear), since the
// reader is trained on print larger than ten-pixel screen text.
RgbaImage CropForOcr(const RgbaImage& capture, float x, float y, float w, float h) {
    const int x0 = std::max(0, static_cast<int>(x * kCanvasToWindow));
    const int y0 = std::max(0, static_cast<int>(y * kCanvasToWindow));
    const int x1 = std::min(capture.width, static_cast<int>(std::ceil((x + w) * kCanvasToWindow)));
    const int y1 = std::min(capture.height, static_cast<int>(std::ceil((y + h) * kCanvasToWindow)));
    const int cw = std::max(0, x1 - x0);
    const int ch = std::max(0, y1 - y0);
    std::vector<float> grey(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch));
    float lo = 255.0f;
    float hi = 0.0f;
    for (int j = 0; j < ch; ++j) {
        for (int i = 0; i < cw; ++i) {
            const std::uint8_t* p =
                &capture.pixels[(static_cast<std::size_t>(y0 + j) * static_cast<std::size_t>(capture.width) +
                                 static_cast<std::size_t>(x0 + i)) *
                                4];
            const float v = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
            grey[static_cast<std::size_t>(j) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(i)] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    constexpr int kZoom = 2;
    constexpr int kMargin = 16;  // white border, as on a page
    RgbaImage out;
    out.width = cw * kZoom + 2 * kMargin;
    out.height = ch * kZoom + 2 * kMargin;
    out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4, 255);
    const float range = std::max(hi - lo, 1.0f);
    auto at = [&](int i, int j) {
        i = std::clamp(i, 0, cw - 1);
        j = std::clamp(j, 0, ch - 1);
        return grey[static_cast<std::size_t>(j) * static_cast<std::size_t>(cw) + static_cast<std::size_t>(i)];
    };
    for (int j = 0; j < ch * kZoom; ++j) {
        for (int i = 0; i < cw * kZoom; ++i) {
            // Whole pixels enlarged as they are: blending neighbours blurs the
            // one-pixel gaps that tell small glyphs apart.
            const float v = at(i / kZoom, j / kZoom);
            // Light text on a dark ground becomes dark text on white.
            const auto ink = static_cast<std::uint8_t>(std::clamp(255.0f * (hi - v) / range, 0.0f, 255.0f));
            std::uint8_t* q = &out.pixels[(static_cast<std::size_t>(j + kMargin) * static_cast<std::size_t>(out.width) +
                                           static_cast<std::size_t>(i + kMargin)) *
                                          4];
            q[0] = q[1] = q[2] = ink;
        }
    }
    return out;
}

// The letters and digits of a text: what a lost stroke changes. Spaces and
// punctuation between words are left to the reader's judgement.
std::string Letters(const std::string& text) {
    std::string letters;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            letters += c;
        }
    }
    return letters;
}

// The single line tesseract reads from the image, with runs of spaces
// folded to one and the ends trimmed.
std::string ReadLine(const std::filesystem::path& png) {
    ProcessOptions options;
    options.extraEnv = {"OMP_THREAD_LIMIT=1"};  // one core: the machine is shared
    options.timeoutMs = 120000;
    const ProcessResult run = RunProcess(kTesseract, {png.string(), "stdout", "-l", "eng", "--psm", "7"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string text;
    for (const char c : run.out) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
        if (space) {
            if (!text.empty() && text.back() != ' ') {
                text += ' ';
            }
        } else {
            text += c;
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

TEST(SmallTextReadback, InformationLineAndButtonReadWholeAtTheDefaultWindowSize) {
    if (!std::filesystem::exists(kTesseract)) {
        KAVO_SKIP_UNLESS_CI("tesseract is not installed (Debian's tesseract-ocr)");
    }
    // The HUD as a match shows it, with the information line at its own size
    // and place, and a button as the save/load and dialogue screens draw them.
    screens::HUDScreen hud;
    hud.OnEnter();
    ASSERT_NE(hud.cooldownText, nullptr);
    const std::string info = "West: neutral    Heart: Amber    East: Azure    Pulse recharging";
    hud.cooldownText->text = info;
    ui::Button button("DeleteButton", "Delete");
    button.rect = {860.0f, 700.0f, 200.0f, 50.0f};

    ui::DrawList list;
    hud.Draw(list);
    button.Draw(list);
    TempDir dir;
    CaptureCanvas(list.commands, dir / "small_text.png", kWindowWidth, kWindowHeight);
    const RgbaImage capture = LoadPng(dir / "small_text.png");
    ASSERT_EQ(capture.width, kWindowWidth);
    ASSERT_EQ(capture.height, kWindowHeight);

    const core::DrawRect line = hud.cooldownText->rect;
    const float lineHeight = hud.cooldownText->size * 1.4f;
    ASSERT_TRUE(WritePng(dir / "info.png", CropForOcr(capture, line.x - 4.0f, line.y - 2.0f, 1000.0f, lineHeight)));
    const std::string infoRead = ReadLine(dir / "info.png");
    EXPECT_EQ(Letters(infoRead), Letters(info)) << "read: " << infoRead;

    // The label's whole line, wherever in the button it sits.
    ASSERT_TRUE(WritePng(dir / "button.png", CropForOcr(capture, button.rect.x + 40.0f, button.rect.y + 3.0f,
                                                        button.rect.w - 80.0f, button.rect.h - 6.0f)));
    const std::string buttonRead = ReadLine(dir / "button.png");
    EXPECT_EQ(Letters(buttonRead), "Delete") << "read: " << buttonRead;
    if (HasFailure()) {
        // Keep the pictures of a failure for a look.
        const std::filesystem::path kept = std::filesystem::temp_directory_path() / "kavo_small_text_readback";
        std::error_code error;
        std::filesystem::create_directories(kept, error);
        for (const char* name : {"small_text.png", "info.png", "button.png"}) {
            std::filesystem::copy_file(dir.Path() / name, kept / name,
                                       std::filesystem::copy_options::overwrite_existing, error);
        }
        ADD_FAILURE() << "pictures kept in " << kept;
    }
}

}  // namespace
}  // namespace kavo::test
