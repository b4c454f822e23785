#pragma once

#include <QColor>

namespace tamora {

// The theme colours the pet stage draws with (the light scheme of the app's seed colour).
struct PetStagePalette {
    QColor primary{0x8B, 0x4A, 0x63};
    QColor secondary{0x73, 0x57, 0x60};
    QColor tertiary{0x7D, 0x56, 0x36};
    QColor error{0xBA, 0x1A, 0x1A};
    QColor surface{0xFF, 0xF8, 0xF8};
    QColor onSurface{0x22, 0x19, 0x1C};
    QColor onSurfaceVariant{0x51, 0x43, 0x47};
    QColor surfaceContainerHighest{0xEE, 0xDF, 0xE2};
    QColor outlineVariant{0xD5, 0xC2, 0xC6};
    bool dark = false;
};

inline const PetStagePalette& petStagePalette() {
    static const PetStagePalette palette;
    return palette;
}

} // namespace tamora
