// The main window, the help and the output box as a screen reader meets
// them over the accessibility bus (see accessibility_main.cpp): what the
// keyboard reaches is named, the help is a window with its title, and the
// reader's pointer review reads the character under the pointer.

#include "bus_reader.h"
#include "interpreter/window_harness.h"
#include "platform/rich_text_box.h"
#include "windows/help_window.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <vector>

using namespace vostry;
using test::Object;
using test::Reader;

namespace {

// A reader on the accessibility bus, or nothing with the reason in *error.
std::optional<Reader> Connect(const QString& name, QString* error) {
    const std::optional<QDBusConnection> bus = test::ConnectToAccessibilityBus(name, error);
    if (!bus) return std::nullopt;
    return Reader(*bus);
}

// A reader's pointer review asks for the character at a point: the one
// the point lies on, in either half of it.
TEST(WindowOverTheBusTest, TheOffsetAtAPointIsTheCharacterUnderIt) {
    RichTextBox box;
    box.resize(400, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.SetText("Yard WMil\r\nA door\r\n");
    QCoreApplication::processEvents();
    struct Probe {
        int offset;
        int x, y; // a point in the character's left or right half
        int found = -2;
    };
    std::vector<Probe> probes;
    QString error;
    test::AskWhileAnswering([&] {
        std::optional<Reader> reader = Connect("point", &error);
        if (!reader) return;
        std::vector<Object> texts;
        for (const Object& window : reader->ProgramWindows())
            reader->FindAll(
                window,
                [&](const Object& o) {
                    return reader->HasText(o) && reader->HasState(o, test::kStateMultiLine);
                },
                texts);
        if (texts.empty()) {
            error = "no multi-line text";
            return;
        }
        const Object& text = texts.front();
        for (int offset = 0; offset < 9; ++offset) {
            const QDBusMessage extents = reader->Call(
                text, "org.a11y.atspi.Text", "GetCharacterExtents", {offset, test::kCoordsScreen});
            if (extents.arguments().size() < 4) {
                error = "no extents: " + extents.errorMessage();
                return;
            }
            const int x = extents.arguments()[0].toInt(), y = extents.arguments()[1].toInt();
            const int width = extents.arguments()[2].toInt();
            const int height = extents.arguments()[3].toInt();
            if (width < 4) continue;
            for (const int px : {x + 1, x + width - 2})
                probes.push_back({offset, px, y + height / 2});
        }
        for (Probe& p : probes) {
            const QDBusMessage at = reader->Call(text, "org.a11y.atspi.Text", "GetOffsetAtPoint",
                                                 {p.x, p.y, test::kCoordsScreen});
            p.found = at.arguments().isEmpty() ? -2 : at.arguments()[0].toInt();
        }
    });
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_GE(probes.size(), 12u);
    for (const Probe& p : probes)
        EXPECT_EQ(p.found, p.offset) << "at " << p.x << "," << p.y;
}

} // namespace
