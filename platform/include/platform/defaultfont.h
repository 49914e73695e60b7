// The platform's default user-interface font, the stand-in for the stock DEFAULT_GUI_FONT.
#pragma once

#include "platform/export.h"
#include "platform/logfont.h"

namespace platform {

// Fills the five fields from fontconfig's default sans-serif face: face name (cut to 31 bytes
// at a character boundary), height as a negative pixel height at 96 dpi, weight on the 100-900
// scale, italic 0 or 1, character set (1, DEFAULT_CHARSET). Fields it cannot learn keep a
// documented fallback ("Sans", -12, 400, 0, 1). Other fields are left as the caller had them.
// [any thread]
DOVPLATFORM_API void GetDefaultGuiFont(LOGFONTA& font);
DOVPLATFORM_API void GetDefaultGuiFont(LOGFONTW& font);

} // namespace platform
