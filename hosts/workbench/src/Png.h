// PNG encoding of the images the page shows: the plug-in's strips and the pane's thumbnails.
#pragma once

#include "platform/framework.h"

#include <string>

namespace workbench {

// The image as the bytes of a PNG file; empty when it has no pixels. With a key colour given
// (0xRRGGBB), pixels of that colour become transparent, as the strips' background is meant.
std::string EncodePng(const platform::Bitmap& image, long keyColour = -1);

// The image scaled down (never up) to fit a square of size pixels, keeping its proportions.
platform::Bitmap ScaledDown(const platform::Bitmap& image, int size);

} // namespace workbench
