// SPDX-License-Identifier: MIT
#pragma once

// Walkthroughs of whole adventures: read from their text form and played
// through the real main window, checking every response.

#include "interpreter/engine.h"
#include "interpreter/window_harness.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace vostry::test {

// One step of a walkthrough: the line typed (none for the first turn after
// loading), the texts its visible response must and must not hold, and
// the engine state after it.
struct Step {
    int lineNumber = 0;
    QString typed;
    bool isFirstTurn = true;
    QStringList shown;
    QStringList absent;
    std::vector<std::pair<int, int>> flags;
    std::vector<std::pair<int, int>> objects;
    bool ended = false;
};

struct Walkthrough {
    std::vector<Step> steps;
    int finalScore = -1;
    int finalTurns = -1;
};

// "\n" in a walkthrough text is one line break of the output (CR LF).
inline QString outputText(const QString& text) {
    return QString(text).replace(QLatin1String("\\n"), QLatin1String("\r\n"));
}

inline Walkthrough ReadWalkthrough(const QString& path) {
    Walkthrough w;
    w.steps.emplace_back();
    const QStringList lines = QString::fromUtf8(test::ReadAllBytes(path)).split(QLatin1Char('\n'));
    static const QRegularExpression state(QStringLiteral("^@ (flag|object) (\\d+) = (\\d+)$"));
    static const QRegularExpression final(QStringLiteral("^final (score|turns) = (\\d+)$"));
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = QString(lines[n]).remove(QLatin1Char('\r'));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        Step& step = w.steps.back();
        if (line.startsWith(QLatin1String("> "))) {
            Step next;
            next.lineNumber = n + 1;
            next.typed = line.mid(2);
            next.isFirstTurn = false;
            w.steps.push_back(next);
        } else if (line.startsWith(QLatin1String("= "))) {
            step.shown << outputText(line.mid(2));
        } else if (line.startsWith(QLatin1String("! "))) {
            step.absent << outputText(line.mid(2));
        } else if (line == QLatin1String("@ ended = yes")) {
            step.ended = true;
        } else if (auto m = state.match(line); m.hasMatch()) {
            auto& list = m.captured(1) == QLatin1String("flag") ? step.flags : step.objects;
            list.emplace_back(m.captured(2).toInt(), m.captured(3).toInt());
        } else if (auto f = final.match(line); f.hasMatch()) {
            (f.captured(1) == QLatin1String("score") ? w.finalScore : w.finalTurns) =
                f.captured(2).toInt();
        } else {
            ADD_FAILURE() << "unreadable walkthrough line " << n + 1 << ": " << line.toStdString();
        }
    }
    return w;
}

// Plays every step through the window and checks its response and the
// engine state after it, then the final score and turns.
inline void PlayWalkthrough(WindowHarness& h, const Walkthrough& walk) {
    for (const Step& step : walk.steps) {
        QString response;
        if (step.isFirstTurn) {
            response = h.Text();
            h.Since();
        } else {
            ASSERT_FALSE(h.window().engine().GameOver())
                << "the game ended before line " << step.lineNumber;
            h.Type(step.typed);
            response = h.Since();
        }
        const std::string where = step.isFirstTurn ? std::string("the first turn")
                                                   : "line " + std::to_string(step.lineNumber) +
                                                         " (" + step.typed.toStdString() + ")";
        for (const QString& text : step.shown)
            EXPECT_TRUE(response.contains(text)) << where << ": expected\n"
                                                 << text.toStdString() << "\nin the response\n"
                                                 << response.toStdString();
        // The response's visible part: text cleared by a description
        // during the response is not seen here.
        for (const QString& text : step.absent)
            EXPECT_FALSE(response.contains(text)) << where << ": did not expect\n"
                                                  << text.toStdString() << "\nin the response\n"
                                                  << response.toStdString();
        for (const auto& [flag, value] : step.flags)
            EXPECT_EQ(h.ctx().state.Flag(flag), value) << where << ": flag " << flag;
        for (const auto& [object, location] : step.objects)
            EXPECT_EQ(h.ctx().state.ObjectLocation(object), location)
                << where << ": object " << object;
        if (step.ended) {
            EXPECT_TRUE(h.window().engine().GameOver()) << where;
        }
    }
    EXPECT_EQ(h.ctx().state.Flag(30), walk.finalScore);
    EXPECT_EQ(h.ctx().state.Flag(32) * 256 + h.ctx().state.Flag(31), walk.finalTurns);
}

} // namespace vostry::test
