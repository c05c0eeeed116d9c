#pragma once

#include <QIcon>

namespace orvi {

// Orvi's own 48 x 48, 32-bit icon: a framed landscape with a sun.
QIcon AppIcon();

}  // namespace orvi
