// The wall readable at every size: for the screens users run (1280 x 720,
// 1920 x 1080, 3840 x 2160) and every grid of 1, 4, 16 and 32 tiles, with
// long, accented and CJK names, running or not, fresh or stale, and figures
// that cannot be true. Checked as texts and their places, never as pixels:
// the name shows at least its first 10 characters and its notes whole, no
// two texts overlap, nothing leaves the tile, and text grows with the tile.
#include "tests/viewer/wall/PixelTestSupport.h"

#include "viewer/wall/LiveTile.h"
#include "viewer/wall/ScaleMath.h"
#include "viewer/wall/TileGrid.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Screen {
    const char* name;
    int width;
    int height;
};
constexpr Screen kScreens[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"4k", 3840, 2160}};
constexpr int kTileCounts[] = {1, 4, 16, 32};

// UTF-8 names as the measuring system sends them.
struct Name {
    const char* label;
    const char* utf8;
};
constexpr Name kNames[] = {
    {"Latin", "Regional Evening Programme for the North and the Islands"},
    {"Accented", "Service 14 & Co \xe2\x80\x93 Gr\xc3\xb6\xc3\x9f"
                 "e"},
    {"Cjk", "\xe6\x9d\xb1\xe4\xba\xac\xe6\x94\xbe\xe9\x80\x81 "
            "\xe7\xac\xac\xe4\xb8\x80\xe3\x83\x81\xe3\x83\xa3\xe3\x83\xb3\xe3\x83\x8d\xe3\x83\xab "
            "\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xb9"},
};

enum class State { Figures, HostileFigures, NotRunning, Stale };
constexpr State kStates[] = {State::Figures, State::HostileFigures, State::NotRunning,
                             State::Stale};

struct WallCase {
    Screen screen;
    int tiles;
    Name name;
    State state;
};

std::string caseName(const ::testing::TestParamInfo<WallCase>& info) {
    static const char* const states[] = {"Figures", "Hostile", "NotRunning", "Stale"};
    const WallCase& c = info.param;
    return std::string(c.screen.name) + "_" + std::to_string(c.tiles) + "_" + c.name.label + "_" +
           states[static_cast<int>(c.state)];
}

std::vector<WallCase> allCases() {
    std::vector<WallCase> cases;
    for (const Screen& s : kScreens)
        for (int n : kTileCounts)
            for (const Name& name : kNames)
                for (State state : kStates)
                    cases.push_back({s, n, name, state});
    return cases;
}

constexpr std::uint32_t kNow = 500000;

ServiceSlot slotFor(const WallCase& c) {
    ServiceSlot slot;
    slot.running = c.state != State::NotRunning;
    slot.statusReceived = true;
    slot.lastStatusTick = c.state == State::Stale ? kNow - 9000 : kNow;
    slot.serviceName = c.name.utf8;
    slot.channelCount = 8;
    slot.target = -23.0f;
    slot.integrated = -25.04f;
    slot.loudnessRange = 6.2f;
    slot.momentary = -24.0f;
    if (c.state == State::HostileFigures) {
        slot.integrated = 3.4e38f;
        slot.loudnessRange = 3.4e38f;
        slot.momentary = -3.4e38f;
        slot.target = -std::numeric_limits<float>::infinity();
    }
    slot.historyCount = ServiceSlot::kHistorySize;
    for (std::size_t i = 0; i < slot.history.size(); ++i)
        slot.history[i] = static_cast<std::uint16_t>(230 + (i * 37) % 60);
    return slot;
}

// The rectangle a text covers: horizontal texts from their top-left corner,
// upward texts (escapement 900) from their bottom-left.
PixelRect area(const DrawnText& t) {
    if (t.escapement == 900)
        return {t.x, t.y - t.extent.cx, t.x + t.extent.cy, t.y};
    return {t.x, t.y, t.x + t.extent.cx, t.y + t.extent.cy};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class WallReadability : public ::testing::TestWithParam<WallCase> {
  protected:
    void paintFirstTile() {
        const WallCase& c = GetParam();
        const tilegrid::Shape shape = *tilegrid::shapeFor(c.tiles);
        const TileRect t = tilegrid::tileRect({0, 0, c.screen.width, c.screen.height}, shape, 0);
        r = {0, 0, t.right - t.left, t.bottom - t.top};
        image = blankImage(r.width(), r.height());
        const ServiceSlot slot = slotFor(c);
        DrawContext dc(image);
        dc.recordTexts(&texts);
        (void)tile->Paint(dc, r, false, 1, false, slot, kNow, {true, 3000, 0, 1.0});
    }
    // The name: the text drawn at the title's left.
    const DrawnText* nameText() const {
        for (const DrawnText& t : texts)
            if (t.x == r.left + 10 && t.escapement == 0 && t.y < r.top + 12)
                return &t;
        return nullptr;
    }

    PixelRect r;
    QImage image;
    std::unique_ptr<LiveTile> tile = std::make_unique<LiveTile>();
    std::vector<DrawnText> texts;
};

TEST_P(WallReadability, NameKeepsTenCharactersAndItsNotesWhole) {
    paintFirstTile();
    const DrawnText* name = nameText();
    ASSERT_NE(name, nullptr) << "the name vanished";
    const QString full = QString::fromUtf8(GetParam().name.utf8);
    EXPECT_TRUE(name->text.startsWith(full.left(10))) << name->text.toStdString();
    // The note ends the name's line, or has the line below to itself.
    QString lines;
    for (const DrawnText& t : texts)
        if (t.x == r.left + 10 && t.escapement == 0 && t.y < name->y + 2 * name->extent.cy)
            lines += t.text + QLatin1Char('|');
    if (GetParam().state == State::NotRunning)
        EXPECT_TRUE(lines.contains(QStringLiteral("[Not Running...]|"))) << lines.toStdString();
    if (GetParam().state == State::Stale)
        EXPECT_TRUE(lines.contains(QStringLiteral("[No data for 9 s]|"))) << lines.toStdString();
}

TEST_P(WallReadability, NoTwoTextsOverlapAndAllStayInTheTile) {
    paintFirstTile();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const PixelRect a = area(texts[i]);
        EXPECT_TRUE(a.left >= r.left && a.right <= r.right && a.top >= r.top &&
                    a.bottom <= r.bottom)
            << texts[i].text.toStdString() << " leaves the tile";
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(overlap(a, area(texts[j])))
                << '"' << texts[i].text.toStdString() << "\" over \"" << texts[j].text.toStdString()
                << '"';
    }
}

TEST_P(WallReadability, FiguresThatCannotBeTrueShowNothing) {
    paintFirstTile();
    for (const DrawnText& t : texts) {
        const std::string text = t.text.toStdString();
        for (const char* bad : {"nan", "inf", "4296704", "2147483647", "340000", "1000000"})
            EXPECT_EQ(text.find(bad), std::string::npos) << text;
    }
    if (GetParam().state == State::HostileFigures)
        for (const DrawnText& t : texts)
            EXPECT_FALSE(t.text.startsWith(QStringLiteral("I:")) ||
                         t.text.startsWith(QStringLiteral("LRA")))
                << t.text.toStdString();
}

// The title text is at least the 12 px of the densest wall (a cell of 14 or
// 15 px, by the face) and at most 2.5 times that, whatever the tile.
TEST_P(WallReadability, TitleTextSizeStaysWithinBounds) {
    paintFirstTile();
    const DrawnText* name = nameText();
    ASSERT_NE(name, nullptr);
    EXPECT_GE(name->extent.cy, 14);
    EXPECT_LE(name->extent.cy, 38);
}

INSTANTIATE_TEST_SUITE_P(Walls, WallReadability, ::testing::ValuesIn(allCases()), caseName);

// Text grows with the tile: one tile on a 1080p screen and 32 tiles on a 4K
// screen get larger titles than 32 tiles on a 1080p screen.
TEST(WallTextScale, GrowsWithTheTileAndTheScreen) {
    struct Case {
        int width;
        int height;
        double dpiScale;
        double expected;
    };
    // Worked out by hand: min(w / 240, h / 270) * 3/4, within 1 to 2.5, times
    // the DPI factor (1 to 2), down to a quarter.
    for (const Case c :
         {Case{240, 270, 1.0, 1.0}, Case{160, 180, 1.0, 1.0}, Case{320, 180, 1.0, 1.0},
          Case{480, 540, 1.0, 1.5}, Case{960, 540, 1.0, 1.5}, Case{1920, 1080, 1.0, 2.5},
          Case{3840, 2160, 1.0, 2.5}, Case{240, 270, 1.5, 1.5}, Case{480, 540, 2.0, 3.0},
          Case{240, 270, 5.0, 2.0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(scale::textScale(c.width, c.height, c.dpiScale), c.expected);
    }
}

} // namespace
