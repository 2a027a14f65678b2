// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

namespace vostry {

// Where a window's frame goes within the room of its screen (the screen's
// available area): no wider and no higher than the room, and moved just so
// far as to lie within it.
QRect FitFrame(const QRect& room, const QRect& frame);

// The margins the window system puts around a window's client area: its
// own where it has been framed (as the window system reports them now),
// else those of a framed window of the program (its owner's first), which
// it will be framed as.
QMargins FrameMarginsOf(const QWidget* window);
// A window's frame on the screen, with those margins.
QRect FrameGeometryOf(const QWidget* window);
// Moves a window so that its frame's top left corner comes to that point.
void MoveFrameTo(QWidget* window, const QPoint& frameTopLeft);

// Every window and dialog of the program opens within the screen it opens
// on, down to the smallest: as it is shown it is made no larger than the
// screen's available area, and as the window system reports it (exposed,
// moved, sized, activated) until it has framed it, it is moved onto that
// area, title bar included. A window the player moves or sizes later is
// his. Called once, by the main window; calling it again does nothing.
void KeepWindowsOnScreen();

} // namespace vostry
