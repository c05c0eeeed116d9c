#pragma once

#include <QIcon>

class QPaintDevice;

namespace orvi {

// The side, in pixels, the icon is drawn for: its shapes are placed on this grid.
constexpr int AppIconSide = 48;

// Draws Orvi's icon, a framed landscape with a sun, over the whole of a Side x Side device. The
// window's icon and the installed icon files are all drawn by this one function, so they cannot
// come apart.
void PaintAppIcon(QPaintDevice& Device, int Side);

// Orvi's own 48 x 48, 32-bit icon.
QIcon AppIcon();

}  // namespace orvi
