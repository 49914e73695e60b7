// Thumbnails of the screen browser's entries: a bitmap's own image scaled down; for any other
// file (a screen file) a drawn page showing the file's type and name.
#pragma once

#include "platform/framework.h"

#include <string>

namespace workbench {

// The picture of the file, at most size pixels wide and high.
platform::Bitmap ThumbnailImage(const std::string& path, const std::string& name, int size);
// The same as a PNG file's bytes.
std::string ThumbnailPng(const std::string& path, const std::string& name, int size);

} // namespace workbench
